/*
 * Puts an installer's bytes into a new folder with an access list of its own and starts the
 * program from there. launch_private_installer runs the steps in a fixed order: the user's SID
 * becomes an access list, the list a security descriptor, the descriptor goes into the folder's
 * creation, and then the file is written, closed and started. The first step that fails ends the
 * run with its error. Nothing here deletes the folder, from which the started installer runs.
 */
#include "win32_installer.h"

#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <type_traits>

#include "command_line.h"
#include "win32_text.h"

namespace tawnlit::shell {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// Reads the calling thread's last error, so it has to come straight after the call that failed. In
// a return statement the text is built before local handles are closed, so closing them cannot
// change the code first.
std::unexpected<std::string> failure(const std::string& what) {
    return std::unexpected(what + ": " + last_error_text());
}

}  // namespace

std::expected<std::wstring, std::string> private_folder_sddl() {
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw) == FALSE) {
        return failure("could not read the user's identity");
    }
    Handle token(raw);
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it only asks for the size, since a SID's
    // length varies. If it fails for another reason, `size` stays 0 and the check below catches
    // it.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size == 0 || GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
        return failure("could not read the user's identity");
    }
    // The SID that TOKEN_USER points to lies inside `buffer`, which must therefore live until the
    // SID has been converted.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* sid_text = nullptr;
    if (ConvertSidToStringSidW(user->User.Sid, &sid_text) == FALSE) {
        return failure("could not read the user's identity");
    }
    std::unique_ptr<wchar_t, LocalFreer> sid(sid_text);
    // P blocks entries from the folder above, OICI passes this entry on to files and subfolders,
    // and FA is full access. Without OICI the installer's file would not take the entry over.
    return L"D:P(A;OICI;FA;;;" + std::wstring(sid.get()) + L")";
}

namespace {

std::expected<std::wstring, std::string> random_folder_name() {
    std::uint8_t bytes[12];
    // The result is an NTSTATUS, in which failures are negative.
    if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        return std::unexpected(std::string("could not make a folder name for the installer"));
    }
    constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = L"tawnlit-update-";
    // Each byte gives two digits, the high half first: 0xA7 adds "a7", so twelve bytes make 24
    // digits.
    for (const std::uint8_t b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
    // A new file only: nothing that was there before is reused.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, which is not null, so the Handle has
    // to let go of it or it would try to close it.
    if (file.get() == INVALID_HANDLE_VALUE) {
        (void)file.release();
        return failure("could not write the installer");
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile counts in a DWORD, so the bytes go out in pieces of at most 1 MiB: 2.5 MiB
        // take three writes. Adding `done` instead of `chunk` lets a short write go on where it
        // stopped.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD done = 0;
        if (WriteFile(file.get(), bytes.data() + written, chunk, &done, nullptr) == FALSE) {
            return failure("could not write the installer");
        }
        written += done;
    }
    if (FlushFileBuffers(file.get()) == FALSE) {
        return failure("could not write the installer");
    }
    return {};
}

}  // namespace

std::expected<LaunchedInstaller, std::string> launch_private_installer(
    const std::filesystem::path& temp_root, std::span<const std::uint8_t> installer,
    std::span<const std::string> arguments) {
    const auto sddl = private_folder_sddl();
    if (!sddl) {
        return std::unexpected(sddl.error());
    }
    PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl->c_str(), SDDL_REVISION_1,
                                                             &raw_descriptor, nullptr) == FALSE) {
        return failure("could not make a folder for the installer");
    }
    std::unique_ptr<void, LocalFreer> descriptor(raw_descriptor);
    const auto name = random_folder_name();
    if (!name) {
        return std::unexpected(name.error());
    }
    LaunchedInstaller launched;
    launched.folder = temp_root / *name;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // Fails when the name exists: a folder that someone else prepared is never used.
    if (CreateDirectoryW(launched.folder.c_str(), &attributes) == FALSE) {
        return failure("could not make a folder for the installer");
    }
    launched.program = launched.folder / L"installer.exe";
    // write_file has closed its handle when it returns. It opens the file without sharing, so a
    // handle still open would keep the installer from starting.
    if (auto written = write_file(launched.program, installer); !written) {
        return std::unexpected(written.error());
    }

    std::vector<std::wstring> wide_arguments;
    for (const std::string& argument : arguments) {
        wide_arguments.push_back(to_wide(argument));
    }
    const std::wstring parameters = join_arguments(wide_arguments);
    // `execute` holds bare pointers into these strings, so they must live until ShellExecuteExW
    // has returned.
    const std::wstring directory = launched.folder.wstring();
    const std::wstring program = launched.program.wstring();
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // NOASYNC makes the call finish its work before it returns, so the program may end right
    // afterwards. NO_UI leaves the reporting of errors to the caller, and NOCLOSEPROCESS makes the
    // process handle ours to close.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters.c_str();
    execute.lpDirectory = directory.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&execute) == FALSE) {
        return failure("could not start the installer");
    }
    // The handle may be null even on success, when the shell started no new process. Closing it
    // does not end the installer.
    if (execute.hProcess != nullptr) {
        CloseHandle(execute.hProcess);
    }
    return launched;
}

}  // namespace tawnlit::shell
