#include "compiler/area_conversion.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/area_name.h"
#include "formats/q32.h"
#include "system/output_file.h"
#include "system/platform.h"

// The messages' spellings and trailing blanks are kept on purpose (see
// compiler/pack_run.cpp).
namespace quarn {

void closeAreaFiles(AreaFiles& files) {
    if (files.q16 != nullptr) std::fclose(files.q16);
    files.q16 = nullptr;
    // The run has failed already; the old Q32 file stays as it was.
    if (files.q32 != nullptr) abandonOutputFile(*files.q32);
    files.changed = false;
}

namespace {

// "\nCompleted Area %03d : Current Block Count = %d     " of area (0 to 159)
// and count, by hand as the area's file names are: the one message of
// every area.
void formatCompletedArea(MessageText& text, int area, unsigned count) {
    constexpr char before[] = "\nCompleted Area ";
    constexpr char middle[] = " : Current Block Count = ";
    constexpr char after[] = "     ";
    std::size_t at = 0;
    for (const char c : std::string_view(before)) text[at++] = c;
    writeAreaNumber(text + at, area);
    at += 3;
    for (const char c : std::string_view(middle)) text[at++] = c;
    char digits[12];
    std::size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    while (length > 0) text[at++] = digits[--length];
    for (const char c : std::string_view(after)) text[at++] = c;
    text[at] = '\0';
}

}  // namespace

bool convertArea(int area, BlockSet64& set, CompilerLog& log, AreaFiles& files) {
    AreaFileName q16Name;
    AreaFileName q32Name;
    areaFileName(q16Name, area, ".q16");
    areaFileName(q32Name, area, ".q32");
    MessageText text;
    files.changed = false;

    files.q16 = openFile(q16Name, q16ReadMode);
    if (files.q16 == nullptr) {
        std::snprintf(text, sizeof text, "\nError opening 'OW%03d.q16'     \n", area);
        reportMessage(log, text);
        return false;
    }
    // One read of the whole file, and it is looked at again before the commit.
    std::setvbuf(files.q16, nullptr, _IONBF, 0);
    std::uint8_t bytesRead[q16ReadSize];
    bool readFailed = false;
    const std::size_t length = readWatchedInput(q16Name, files.q16, bytesRead, sizeof bytesRead, readFailed);
    AreaBlocks blocks;
    const Q16Read read = readFailed ? Q16Read::failed : decodeQ16Read(bytesRead, length, blocks);
    if (read != Q16Read::ok) {
        std::snprintf(text, sizeof text, "\nError reading 'OW%03d.q16'     \n", area);
        reportMessage(log, text);
        if (read == Q16Read::tiledDocument) {
            std::snprintf(text, sizeof text, "%s%s", q16Name, tiledDocumentAdvice);
            reportMessage(log, text);
        }
        return false;
    }
    Q32Indices indices{};
    for (std::size_t k = 0; k < areaBlocks; ++k) {
        const int index = findOrAddBlock(set, blocks[k]);
        if (index == blockSetFull) {
            std::snprintf(text, sizeof text,
                          "\nERROR creating blockSet64 - TOO MANY UNIQUE TILES \n\nDuring conversion of OW%03d\n", area);
            reportMessage(log, text);
            return false;
        }
        indices[k] = static_cast<std::uint16_t>(index);
    }
    std::fclose(files.q16);
    files.q16 = nullptr;

    const Q32Bytes bytes = encodeQ32Indices(indices);
    const OutputOpen opened = files.q32 == nullptr ? OutputOpen::failed
                                                   : openChangedOutput(*files.q32, q32Name, bytes.data(), bytes.size());
    if (opened != OutputOpen::holds) {
        if (opened == OutputOpen::failed) {
            reportFailure(log, "\nError creating 'OW%03d.q32'     \n", area);
            return false;
        }
        // Flushed now, so that a failing write is this area's message.
        if (std::fwrite(bytes.data(), 1, bytes.size(), files.q32->file) != bytes.size() ||
            std::fflush(files.q32->file) != 0 || std::ferror(files.q32->file) != 0) {
            noteFailure();
            reportFailure(log, "\nError writing 'OW%03d.q32'     \n", area);
            return false;
        }
        files.changed = true;
    }

    formatCompletedArea(text, area, set.count);
    reportMessage(log, text);
    return true;
}

}  // namespace quarn
