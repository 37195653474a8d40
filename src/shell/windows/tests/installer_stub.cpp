// Stands in for a downloaded installer: writes its arguments to "ran.txt"
// beside itself and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    wchar_t own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"ran.txt";
    std::FILE* file = _wfopen(path.c_str(), L"w");
    if (file == nullptr) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(file, i > 1 ? " %s" : "%s", argv[i]);
    }
    std::fclose(file);
    return 0;
}
