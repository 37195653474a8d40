#include <windows.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace tawnlit::testing {

// The folder's name holds the process id and a counter; a name that exists
// already (left by an earlier run) is skipped.
TempDir::TempDir() {
    static unsigned counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / ("tawnlit-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
        if (error) {
            throw std::runtime_error("create_directory: " + error.message());
        }
    }
    throw std::runtime_error("no free name for a temporary folder");
}

}  // namespace tawnlit::testing
