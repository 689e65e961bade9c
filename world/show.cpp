// Quarnworld show FILE: an area file as text, for reading and for git's
// textconv. A Q16 file shows as its grid, 32 lines of 32 tile numbers; a
// Q32 file as its 16 lines of 16 block indices. Every number is right-aligned
// in five columns, one space apart, so that a changed cell changes only its
// own line and column. A file shorter than its format reads as the programs
// read it: a byte past the end is 0xFF.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/q16.h"
#include "formats/q32.h"
#include "system/platform.h"
#include "world/packed_world.h"

namespace quarn {

namespace {

constexpr std::size_t numberWidth = 6;  // a space and five digits

// True when path ends in extension (".q16"), in any case.
bool hasExtension(const char* path, const char* extension) {
    const std::size_t length = std::strlen(path);
    const std::size_t wanted = std::strlen(extension);
    if (length < wanted) return false;
    for (std::size_t i = 0; i < wanted; ++i) {
        const auto c = static_cast<unsigned char>(path[length - wanted + i]);
        if (std::tolower(c) != extension[i]) return false;
    }
    return true;
}

// Prints count rows of count numbers.
void printRows(const unsigned* numbers, std::size_t count) {
    char line[numberWidth * gridSide + 2];
    for (std::size_t row = 0; row < count; ++row) {
        std::size_t at = 0;
        for (std::size_t column = 0; column < count; ++column) {
            std::snprintf(line + at, sizeof line - at, "%*u",
                          static_cast<int>(column == 0 ? numberWidth - 1 : numberWidth), numbers[row * count + column]);
            at += column == 0 ? numberWidth - 1 : numberWidth;
        }
        line[at++] = '\n';
        std::fwrite(line, 1, at, stdout);
    }
}

}  // namespace

int showAreaFile(const char* path) {
    const bool q16 = hasExtension(path, ".q16");
    if (!q16 && !hasExtension(path, ".q32")) {
        std::printf("Not a Q16 or Q32 file: %s\n", path);
        return 1;
    }
    static std::uint8_t bytes[q32FileSize];
    std::memset(bytes, 0xFF, sizeof bytes);
    AreaBlocks blocks;
    InputOpen opened;
    std::FILE* file = openInputFile(path, "rb", opened);
    Q16Read read = Q16Read::failed;
    if (file != nullptr) {
        if (q16) {
            read = readQ16BlocksChecked(file, blocks);
        } else if (std::fread(bytes, 1, sizeof bytes, file), std::ferror(file) == 0) {
            read = Q16Read::ok;
        }
        std::fclose(file);
    }
    if (opened == InputOpen::notRegular) {
        std::printf("Not a regular file: %s\n", path);
        return 1;
    }
    if (read == Q16Read::tiledDocument) {
        std::printf("%s%s", path, tiledDocumentAdvice);
        return 1;
    }
    if (read != Q16Read::ok) {
        std::printf("Error Opening %s file %s\n", q16 ? "Q16" : "Q32", path);
        return 1;
    }

    static unsigned numbers[gridCells];
    if (q16) {
        const AreaGrid grid = blocksToGrid(blocks);
        for (std::size_t cell = 0; cell < gridCells; ++cell) numbers[cell] = grid[cell];
        printRows(numbers, gridSide);
    } else {
        Q32Bytes q32;
        std::memcpy(q32.data(), bytes, q32FileSize);
        const Q32Indices indices = decodeQ32Indices(q32);
        for (std::size_t k = 0; k < areaBlocks; ++k) numbers[k] = indices[k];
        printRows(numbers, 16);
    }
    // A textconv driver whose output did not go through must not pass for one that did.
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace quarn
