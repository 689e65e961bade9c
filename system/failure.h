// Saying why something failed, the one way every program does it: the
// message, formatted, then the system's reason for the failure (what
// noteFailure recorded, outputFailureReason) on a line of its own when one
// was recorded. The formats are checked by the compiler against their
// arguments, as printf's are.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>  // on MinGW: __MINGW_PRINTF_FORMAT, the printf that vprintf is

#if defined(__GNUC__) || defined(__clang__)
#if defined(__MINGW_PRINTF_FORMAT)
#define QUARN_PRINTF_FORMAT(formatAt, firstArgumentAt) __attribute__((format(__MINGW_PRINTF_FORMAT, formatAt, firstArgumentAt)))
#else
#define QUARN_PRINTF_FORMAT(formatAt, firstArgumentAt) __attribute__((format(printf, formatAt, firstArgumentAt)))
#endif
#else
#define QUARN_PRINTF_FORMAT(formatAt, firstArgumentAt)
#endif

namespace quarn {

// Formats the failure's message into text (cut to size bytes, always
// ended) and gives the system's reason for it: "" when none was recorded.
// For a program with a channel of its own (Quarnpack's log).
const char* formatFailure(char* text, std::size_t size, const char* format, std::va_list args);

// Prints the failure's message, formatted, to standard output, then the
// system's reason on a line of its own when one was recorded.
void printFailure(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

}  // namespace quarn
