/*
 * Formats a failure's message and pairs it with the recorded system reason, returned or printed.
 */
#include "system/failure.h"

#include <cstdio>

#include "system/platform.h"

namespace quarn {

const char* formatFailure(char* text, std::size_t size, const char* format, std::va_list args) {
    // A negative result is a formatting error, not a cut message; with size 0 there is no byte to
    // clear.
    if (std::vsnprintf(text, size, format, args) < 0 && size > 0) text[0] = '\0';
    return outputFailureReason();
}

void printFailure(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    const char* reason = outputFailureReason();
    if (reason[0] != '\0') std::printf("%s\n", reason);
}

}  // namespace quarn
