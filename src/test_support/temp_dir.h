// A temporary folder per test, shared by the engine, command and update tests.
#pragma once

#include <filesystem>

namespace tawnlit::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it on destruction. When it cannot be made, the constructor throws with the
// reason, which fails the test that asked for it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tawnlit::testing
