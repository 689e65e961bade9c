/*
 * Sends each message to the console unchanged and to the log as a zero-padded record of fixed
 * size. A failed log write only sets a flag that nothing here clears, so callers learn of it from
 * a later flush or close.
 */
#include "compiler/log.h"

#include <array>
#include <cstdarg>
#include <cstring>

#include "system/output_file.h"

namespace quarn {

void writeLogRecord(CompilerLog& log, const char* text) {
    if (log.file == nullptr) return;
    const std::size_t length = std::strlen(text);
    std::array<char, logRecordSize> record{};
    // Text past maxMessageLength bytes is dropped from the log, though reportMessage still prints
    // it whole.
    std::memcpy(record.data(), text, length < maxMessageLength ? length : maxMessageLength);
    if (std::fwrite(record.data(), 1, record.size(), log.file) != record.size()) log.failed = true;
}

void reportMessage(CompilerLog& log, const char* text) {
    std::fwrite(text, 1, std::strlen(text), stdout);
    writeLogRecord(log, text);
}

void reportFailure(CompilerLog& log, const char* format, ...) {
    MessageText text;
    std::va_list args;
    va_start(args, format);
    const char* reason = formatFailure(text, sizeof text, format, args);
    va_end(args);
    reportMessage(log, text);
    if (reason[0] == '\0') return;
    // This overwrites the buffer, so the first message has to be reported before it.
    formatNamedMessage(text, "", reason, "\n");
    reportMessage(log, text);
}

bool flushCompilerLog(CompilerLog& log) {
    if (log.file == nullptr) return false;
    if (std::fflush(log.file) != 0 || std::ferror(log.file) != 0) log.failed = true;
    return !log.failed;
}

bool closeCompilerLog(CompilerLog& log) {
    // With no file open, as after an earlier close, this repeats the recorded outcome, where
    // flushCompilerLog returns false.
    if (log.file == nullptr) return !log.failed;
    if (!closeWrittenFile(log.file)) log.failed = true;
    log.file = nullptr;
    return !log.failed;
}

void formatNamedMessage(MessageText& out, const char* before, const char* name, const char* after) {
    const std::size_t beforeLength = std::strlen(before);
    const std::size_t afterLength = std::strlen(after);
    // The lengths of before and after together must not exceed maxMessageLength, or this unsigned
    // subtraction wraps.
    const std::size_t room = maxMessageLength - beforeLength - afterLength;
    std::size_t nameLength = std::strlen(name);
    if (nameLength > room) {
        // With room 5, "abcdé" (6 bytes) is cut to 4: byte 5 continues the é and byte 4 starts it.
        nameLength = room;
        // A UTF-8 name is cut before a whole character, never inside one:
        // no continuation byte (10xxxxxx) right after the cut.
        while (nameLength > 0 && (static_cast<unsigned char>(name[nameLength]) & 0xC0) == 0x80) --nameLength;
    }
    std::memcpy(out, before, beforeLength);
    std::memcpy(out + beforeLength, name, nameLength);
    std::memcpy(out + beforeLength + nameLength, after, afterLength);
    out[beforeLength + nameLength + afterLength] = '\0';
}

}  // namespace quarn
