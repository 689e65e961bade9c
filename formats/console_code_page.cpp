#include "formats/console_code_page.h"

#ifdef _WIN32

#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quarn {

Utf8ConsoleOutput::Utf8ConsoleOutput() {
    if (GetACP() != CP_UTF8) return;  // no manifest in force: the bytes are in another code page
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return;  // not a console
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return;
    if (SetConsoleOutputCP(CP_UTF8) != 0) previous_ = current;
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
    if (previous_ == 0) return;
    // Whatever the C runtime still holds goes out in UTF-8 first.
    std::fflush(stdout);
    SetConsoleOutputCP(previous_);
}

}  // namespace quarn

#else

namespace quarn {

Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace quarn

#endif
