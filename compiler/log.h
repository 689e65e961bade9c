// Quarnpack's message channel: every message goes to standard output and, as
// one 512-byte record, to the compiler log "Quarnpack-log.txt".
#pragma once

#include <cstddef>
#include <cstdio>

#include "system/failure.h"

namespace quarn {

inline constexpr const char* compilerLogName = "Quarnpack-log.txt";
inline constexpr std::size_t logRecordSize = 512;
inline constexpr std::size_t maxMessageLength = logRecordSize - 1;  // 511

// A message being formatted; it always fits one log record.
using MessageText = char[logRecordSize];

inline constexpr const char* logWriteError = "\nError writing 'Quarnpack-log.txt'\n";

struct CompilerLog {
    std::FILE* file = nullptr;  // null: messages go to the console only
    bool failed = false;        // a record did not go through in full
};

// Appends one log record: the text, a zero byte, zero filler up to 512
// bytes. Text beyond 511 characters is not logged. A record that the stream
// does not take in full marks the log failed.
void writeLogRecord(CompilerLog& log, const char* text);

// Writes text to standard output unchanged, then writeLogRecord.
void reportMessage(CompilerLog& log, const char* text);

// Reports a failure (system/failure.h): the message, formatted (cut to fit
// a record), then the system's reason for it as a message of its own, on a
// line of its own, when one was recorded.
void reportFailure(CompilerLog& log, const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

// Flushes the log; false when this or any earlier record failed.
bool flushCompilerLog(CompilerLog& log);

// Flushes, checks and closes the log; false when any record, the flush or
// the close failed. Nothing happens when it is not open.
bool closeCompilerLog(CompilerLog& log);

// Formats before + name + after into out; when that exceeds 511 characters
// the name is cut so that the whole message still fits one record, before a
// whole UTF-8 character. The name is copied as text, never interpreted.
void formatNamedMessage(MessageText& out, const char* before, const char* name, const char* after);

}  // namespace quarn
