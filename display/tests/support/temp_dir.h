// A temporary folder for one test, and small file helpers.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace tawnlit::testing_support {

// Owns a folder from construction to destruction; declare it before objects that use the folder,
// so that they are destroyed first.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        // create_directories accepts a folder that already exists, so the two random numbers are
        // what keeps tests apart.
        path_ = std::filesystem::temp_directory_path() /
                ("tawnlit-display-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    // A copy would remove the same folder a second time, possibly while the other is in use.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Replaces earlier content. Binary mode keeps "\n" from becoming "\r\n" on Windows.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A missing file reads as an empty string, just like an empty one.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tawnlit::testing_support
