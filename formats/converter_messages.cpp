/*
 * Prints the converters' usage, path and success messages to standard output. Paths go through
 * fputs, not a printf format, so a percent sign in a file name comes out unchanged.
 */
#include "formats/converter_messages.h"

#include <cstdio>

namespace quarn {

void printConverterUsage(const char* title, const char* purpose, const char* invocation, const char* arguments,
                         const char* example) {
    std::fputs(title, stdout);
    std::fputs("Written by the Quarn tools developers\n", stdout);
    std::fputs(purpose, stdout);
    std::fputs("Proper Usage:\n", stdout);
    // fputs adds no blank or newline, so arguments and example must bring their own; both follow
    // invocation directly.
    std::fputs(invocation, stdout);
    std::fputs(arguments, stdout);
    std::fputs("eg: ", stdout);
    std::fputs(invocation, stdout);
    std::fputs(example, stdout);
}

void printWithPath(const char* text, const char* path) {
    std::fputs(text, stdout);
    std::fputs(path, stdout);
    std::fputc('\n', stdout);
}

void printConverted(const char* inputPath, const char* outputPath) {
    std::fputs("        Sucessfully converted ", stdout);
    std::fputs(inputPath, stdout);
    // printWithPath also ends the line.
    printWithPath(" to ", outputPath);
}

}  // namespace quarn
