// hold_file FILE MILLISECONDS: holds FILE open as another program would (an
// indexer, a virus scanner) for MILLISECONDS: shared for reading only, so
// it can be neither replaced nor removed meanwhile. Makes FILE.held once it
// holds FILE, so that a test knows when to start. Windows only.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    const std::string marker = std::string(argv[1]) + ".held";
    const HANDLE made = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(made);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    CloseHandle(held);
    return 0;
}
