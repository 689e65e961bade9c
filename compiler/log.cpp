#include "compiler/log.h"

#include <array>
#include <cstring>

namespace quarn {

void reportMessage(CompilerLog& log, const char* text) {
    const std::size_t length = std::strlen(text);
    std::fwrite(text, 1, length, stdout);
    if (log.file == nullptr) return;
    std::array<char, logRecordSize> record{};
    std::memcpy(record.data(), text, length < maxMessageLength ? length : maxMessageLength);
    std::fwrite(record.data(), 1, record.size(), log.file);
}

void formatNamedMessage(MessageText& out, const char* before, const char* name, const char* after) {
    const std::size_t beforeLength = std::strlen(before);
    const std::size_t afterLength = std::strlen(after);
    const std::size_t room = maxMessageLength - beforeLength - afterLength;
    std::size_t nameLength = std::strlen(name);
    if (nameLength > room) {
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
