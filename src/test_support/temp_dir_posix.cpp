/*
 * Creates the test's folder through mkdtemp, which picks an unused name.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "temp_dir.h"

namespace tawnlit::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tawnlit-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    path_ = pattern;
}

}  // namespace tawnlit::testing
