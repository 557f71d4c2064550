// stamp_keys EXE KEYS: replaces the PUBLIC_KEYS resource of a copy of the
// launcher with the bytes of the file KEYS, as a build with those keys in
// SYLVARAN_PUBLIC_KEYS would have written it. The end-to-end tests make
// their key at test time, so the launcher they run is stamped then.
// Exit code 0 on success, 1 on any failure.
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <string>

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) return 1;
    const std::wstring exe = argv[1], keysFile = argv[2];
    LocalFree(argv);
    std::ifstream in(keysFile.c_str(), std::ios::binary);
    std::string keys((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return 1;
    HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
    if (!update) return 1;
    // The launcher's .rc puts the resource in the neutral language: the same
    // name, type and language replace it rather than add a second one.
    const BOOL ok = UpdateResourceW(update, MAKEINTRESOURCEW(10), L"PUBLIC_KEYS",
                                    MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), &keys[0],
                                    static_cast<DWORD>(keys.size()));
    return EndUpdateResourceW(update, !ok) && ok ? 0 : 1;
}
