// Quarnpack's message channel: every message goes to standard output and, as
// one 512-byte record, to the compiler log "Quarnpack-log.txt".
#pragma once

#include <cstddef>
#include <cstdio>

namespace quarn {

inline constexpr const char* compilerLogName = "Quarnpack-log.txt";
inline constexpr std::size_t logRecordSize = 512;
inline constexpr std::size_t maxMessageLength = logRecordSize - 1;  // 511

// A message being formatted; it always fits one log record.
using MessageText = char[logRecordSize];

struct CompilerLog {
    std::FILE* file = nullptr;  // null: messages go to the console only
};

// Writes text to standard output unchanged, then appends one log record:
// the text, a zero byte, zero filler up to 512 bytes. Text beyond 511
// characters is not logged.
void reportMessage(CompilerLog& log, const char* text);

// Formats before + name + after into out; when that exceeds 511 characters
// the name is cut so that the whole message still fits one record, before a
// whole UTF-8 character. The name is copied as text, never interpreted.
void formatNamedMessage(MessageText& out, const char* before, const char* name, const char* after);

}  // namespace quarn
