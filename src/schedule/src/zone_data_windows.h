// The Windows zone data's folder check, apart so that it is tested on folders
// of the test's own.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tawnlit {

// The folder's name as the tz library opens it, when it holds every file of
// the IANA text data that the library reads; else the sentence for the log.
// Reads the folder only.
[[nodiscard]] std::expected<std::string, std::string> check_zone_data_folder(const std::filesystem::path& folder);

}  // namespace tawnlit
