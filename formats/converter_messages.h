// The console texts shared by the two converters, written to standard
// output. Paths are written as typed: as text, never as a format.
//
// The fixed texts here and in every program (usage, "Sucessfully
// converted", the compiler's messages with their trailing blanks) are the
// system's own, byte for byte: their spellings and blanks are kept on
// purpose, and the tests hold them.
#pragma once

namespace quarn {

// Prints a converter's usage text: title, authorship line, purpose,
// "Proper Usage:", the invocation name with the arguments, then an example.
void printConverterUsage(const char* title, const char* purpose, const char* invocation, const char* arguments,
                         const char* example);

// Prints text, then path, then a line feed.
void printWithPath(const char* text, const char* path);

// Prints the converters' success message.
void printConverted(const char* inputPath, const char* outputPath);

}  // namespace quarn
