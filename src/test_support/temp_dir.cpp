/*
 * Deletes a test's folder, dropping a removal error instead of throwing.
 */
#include "temp_dir.h"

#include <system_error>

namespace tawnlit::testing {

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tawnlit::testing
