// Starting a downloaded installer on Windows: a private copy in a new folder
// that only the user can open, started through the shell so that it may ask
// for elevation and outlives the program.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tawnlit::shell {

// What launch_private_installer made, for the caller's log and the tests.
struct LaunchedInstaller {
    std::filesystem::path folder;
    std::filesystem::path program;
};

// The access list of an installer's folder in the security descriptor
// language: full access for the current user alone, passed on to what the
// folder holds, nothing inherited from the folder above. The error is a
// lower-case clause. Any thread.
[[nodiscard]] std::expected<std::wstring, std::string> private_folder_sddl();

// Creates a folder with a fresh random name in `temp_root` whose access list
// grants the current user alone (inherited by what it holds, nothing
// inherited from above), writes the bytes there as "installer.exe" and starts
// it with `arguments`. The error is a lower-case clause naming what failed.
// Any thread.
[[nodiscard]] std::expected<LaunchedInstaller, std::string> launch_private_installer(
    const std::filesystem::path& temp_root, std::span<const std::uint8_t> installer,
    std::span<const std::string> arguments);

}  // namespace tawnlit::shell
