/*
 * Reads, writes and removes values of the current user's Run key as text. UserRunKey keeps no key
 * open between calls: each method opens it with just the access it needs, and OpenKey closes it on
 * every way out. A missing key or value is a normal result: read gives none and remove succeeds.
 */
#include "win32_registry.h"

#include <windows.h>

#include <vector>

#include "win32_text.h"

namespace tawnlit::shell {
namespace {

constexpr const wchar_t* run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Owns one registry key for the length of a call. out() lets the opening function fill in the
// handle; it belongs on an empty object, since a handle already held would be overwritten without
// being closed.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    [[nodiscard]] HKEY get() const { return key_; }
    [[nodiscard]] HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// The registry functions return their error code and do not promise to set the thread's last
// error, so the status is passed in.
ShellError registry_error(const char* what, LSTATUS status) {
    return ShellError{std::string("Could not ") + what + " the Run key: " +
                      system_error_text(static_cast<std::uint32_t>(status))};
}

class UserRunKey final : public RegistryValues {
public:
    [[nodiscard]] ShellResult<std::optional<std::wstring>> read(const std::wstring& name) const override {
        OpenKey key;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, KEY_QUERY_VALUE, key.out());
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("open", status));
        }
        DWORD type = 0;
        DWORD bytes = 0;
        // Without a buffer this gives only the type and the size in bytes, so a value of another
        // type is turned away before its data is read.
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("read", status));
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return std::wstring();  // present, but no command of ours
        }
        // Registry text need not end in a NUL, so the buffer has one zeroed element more than the
        // value, and `size` leaves that one out: 10 bytes get 6 elements and a `size` of 10. A
        // value that has grown since the first query fails with an error instead of being cut.
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &size);
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("read", status));
        }
        return std::wstring(text.data());
    }

    [[nodiscard]] ShellResult<> write(const std::wstring& name, const std::wstring& text) override {
        OpenKey key;
        // This opens the key or creates it, so unlike in read and remove a missing key is no
        // special case.
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, run_key_path, 0, nullptr, 0, KEY_SET_VALUE,
                                         nullptr, key.out(), nullptr);
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("open", status));
        }
        // The size is in bytes and includes the closing NUL: 5 characters are stored as 12 bytes.
        status = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("write", status));
        }
        return {};
    }

    [[nodiscard]] ShellResult<> remove(const std::wstring& name) override {
        OpenKey key;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, KEY_SET_VALUE, key.out());
        if (status == ERROR_FILE_NOT_FOUND) {
            return {};
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(registry_error("open", status));
        }
        status = RegDeleteValueW(key.get(), name.c_str());
        // A value that is already gone counts as removed, so removing it twice succeeds both
        // times.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            return std::unexpected(registry_error("change", status));
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<RegistryValues> user_run_key() { return std::make_shared<UserRunKey>(); }

}  // namespace tawnlit::shell
