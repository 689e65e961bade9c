/*
 * Turns the CSV text of a map into tile numbers by walking byte offsets, along two paths. One
 * starts from a marker, found here or given by the caller, and keeps to a strict line layout. The
 * other starts at a given data offset, allows looser spacing and also tells apart tiles of other
 * tilesets and flipped ones. Both stop at the first bad cell, so the grid then has new values only
 * before that cell.
 */
#include "formats/tmx_reader.h"

#include "formats/tmx.h"

namespace quarn {

namespace {

constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t carriageReturn = 0x0D;

// The furthest a read can reach: a marker at 1024 (window 1024..1028, data
// from 1032), then 1024 values of 4 digits and a terminator, 32 line breaks
// of 2 bytes, and the 5-byte window of the last cell.
static_assert(csvMarkerLastOffset + csvDataAfterMarker + gridCells * 5 + 2 * gridSide + 5 < tmxReadLimit);

struct Bytes {
    const std::uint8_t* doc;
    std::size_t length;
    // A negative offset turns into a huge size_t and reads as 0xFF too. 0xFF is no digit, space,
    // comma or line break, so a scan that runs off the document ends in an error without a length
    // check of its own.
    std::uint8_t at(std::int32_t offset) const {
        const auto o = static_cast<std::size_t>(offset);
        return o < length ? doc[o] : 0xFF;
    }
};

bool isDigit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Offset of the first marker whose first byte lies at 0 to 1024, or -1.
std::int32_t findMarker(const Bytes& bytes) {
    for (std::int32_t o = 0; o <= static_cast<std::int32_t>(csvMarkerLastOffset); ++o) {
        std::int32_t matched = 0;
        while (matched < static_cast<std::int32_t>(csvMarkerSize) &&
               bytes.at(o + matched) == static_cast<std::uint8_t>(csvMarker[matched])) {
            ++matched;
        }
        if (matched == static_cast<std::int32_t>(csvMarkerSize)) return o;
    }
    return -1;
}

std::int32_t dataStartAfter(const Bytes& bytes, std::int32_t marker) {
    const std::int32_t after = marker + static_cast<std::int32_t>(csvDataAfterMarker);
    // With the marker at 1024, byte 1030 is the LF of a LF document, whose data starts at 1031, or
    // the CR of a CR LF one, whose data starts at 1032.
    return bytes.at(marker + 6) == lineFeed ? after - 1 : after;
}

TmxReadResult readCellsAt(const Bytes& bytes, std::int32_t offset, AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const bool last = cell + 1 == gridCells;
        const std::uint8_t first = bytes.at(offset);
        if (!isDigit(first)) return TmxReadResult{CellError::notDigit, offset, first, 0};
        int value = first - '0';
        std::int32_t digits = 0;
        // "3901," builds 3, 39, 390, 3901 and meets its comma at k = 4, which gives tile 3900. A
        // digit at k = 4 is a fifth one: it is left out of the value, and digits stays 0.
        for (std::int32_t k = 1; k <= 4; ++k) {
            const std::uint8_t byte = bytes.at(offset + k);
            if (byte == ',' || (last && (byte == carriageReturn || byte == lineFeed))) {
                digits = k;
                break;
            }
            if (!isDigit(byte)) return TmxReadResult{CellError::notDigit, offset, byte, 0};
            if (k < 4) value = 10 * value + (byte - '0');
        }
        if (digits == 0) return TmxReadResult{CellError::digitCount, offset, 0, 0};
        const int tile = value - static_cast<int>(tmxFirstGid);
        if (tile < 0 || tile > int{largestImportedTile}) return TmxReadResult{CellError::tileNumber, offset, 0, tile};
        grid[cell] = static_cast<TileNumber>(tile);
        offset += digits + 1;
        // The value's own comma is already passed, so only the line break after cells 31, 63 and
        // so on is left.
        if (cell % tmxCellsPerLine == tmxCellsPerLine - 1) offset += bytes.at(offset) == lineFeed ? 1 : 2;
    }
    return TmxReadResult{CellError::none, 0, 0, 0};
}

bool isSpace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == carriageReturn || byte == lineFeed; }

// The firstgid of the range of gids that holds gid, or 0 when none does.
std::uint32_t rangeOf(const TmxAreaGids& gids, std::uint64_t gid) {
    // The ranges are half-open and the first one wins. With both again bounds at 0 the second test
    // cannot hold. The 64-bit gid keeps a long value from being cut down into a range.
    if (gid >= gids.firstGid && gid < gids.end) return gids.firstGid;
    if (gid >= gids.againFirstGid && gid < gids.againEnd) return gids.againFirstGid;
    return 0;
}

TmxReadResult mapCellsAt(const Bytes& bytes, std::int32_t offset, const TmxAreaGids& gids, AreaGrid& grid) {
    constexpr std::int32_t longestValue = 10;  // 4294967295
    while (isSpace(bytes.at(offset))) ++offset;
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const bool last = cell + 1 == gridCells;
        const std::uint8_t first = bytes.at(offset);
        if (!isDigit(first)) return TmxReadResult{CellError::notDigit, offset, first, 0};
        // Ten digits can exceed 32 bits, so the value is built in 64.
        std::uint64_t value = first - '0';
        std::int32_t digits = 0;
        for (std::int32_t k = 1; k <= longestValue; ++k) {
            const std::uint8_t byte = bytes.at(offset + k);
            if (byte == ',' || (last && (byte == carriageReturn || byte == lineFeed || byte == '<'))) {
                digits = k;
                break;
            }
            if (!isDigit(byte)) {
                // Past four digits a stray byte no longer matters: digits stays 0 and the cell
                // ends as digitCount, as in readCellsAt.
                if (k <= 4) return TmxReadResult{CellError::notDigit, offset, byte, 0};
                break;
            }
            value = 10 * value + (byte - '0');
        }
        const auto cellAt = static_cast<std::int32_t>(cell);
        if (digits > 4 && value <= 0xFFFFFFFF) {
            // 2147483649 is 0x80000001, so its gid is 1: flipped when 1 is in a range, otherwise
            // of another tileset. A gid of 0, or one in range with no flag bit, falls through to
            // digitCount.
            const auto gid = static_cast<std::uint32_t>(value) & ~tmxFlipBits;
            if (gid != 0 && rangeOf(gids, gid) == 0) return TmxReadResult{CellError::otherTileset, offset, 0, 0, cellAt, gid};
            if (gid != 0 && (value & tmxFlipBits) != 0) return TmxReadResult{CellError::flipped, offset, 0, 0, cellAt, gid};
        }
        if (digits == 0 || digits > 4) return TmxReadResult{CellError::digitCount, offset, 0, 0};
        const std::uint32_t firstGid = rangeOf(gids, value);
        if (value != 0 && firstGid == 0) {
            return TmxReadResult{CellError::otherTileset, offset, 0, 0, cellAt, static_cast<std::uint32_t>(value)};
        }
        // With a firstgid of 101, value 105 is tile 4. An empty cell, 0, belongs to no range;
        // taking tmxFirstGid from it gives -1, so it is refused as a tileNumber.
        const int tile = static_cast<int>(value) - static_cast<int>(value == 0 ? tmxFirstGid : firstGid);
        if (tile < 0 || tile > int{largestImportedTile}) return TmxReadResult{CellError::tileNumber, offset, 0, tile};
        grid[cell] = static_cast<TileNumber>(tile);
        offset += digits + 1;
        if (cell % tmxCellsPerLine == tmxCellsPerLine - 1) {
            const std::uint8_t next = bytes.at(offset);
            // A digit here is already the next row's first value, so nothing may be skipped.
            offset += next == lineFeed ? 1 : isDigit(next) ? 0 : 2;
        }
    }
    return TmxReadResult{CellError::none, 0, 0, 0};
}

}  // namespace

std::int32_t findTmxDataStart(const std::uint8_t* doc, std::size_t length) {
    const Bytes bytes{doc, length};
    const std::int32_t marker = findMarker(bytes);
    // A missing marker is no error of its own: reading starts at 1025, and a document that ends
    // before that fails there as notDigit with byte 0xFF.
    return marker < 0 ? static_cast<std::int32_t>(csvMarkerLastOffset) + 1 : dataStartAfter(bytes, marker);
}

TmxReadResult readTmxCells(const std::uint8_t* doc, std::size_t length, AreaGrid& grid) {
    return readCellsAt(Bytes{doc, length}, findTmxDataStart(doc, length), grid);
}

TmxReadResult readTmxCellsFrom(const std::uint8_t* doc, std::size_t length, std::int32_t markerOffset, AreaGrid& grid) {
    const Bytes bytes{doc, length};
    return readCellsAt(bytes, dataStartAfter(bytes, markerOffset), grid);
}

TmxReadResult readTmxMapCells(const std::uint8_t* doc, std::size_t length, std::int32_t dataOffset,
                              const TmxAreaGids& gids, AreaGrid& grid) {
    return mapCellsAt(Bytes{doc, length}, dataOffset, gids, grid);
}

// A read error also shows only as a shorter length; the stream's error state tells the two apart.
void readTmxDocument(std::FILE* file, TmxDocument& doc) {
    // One byte more than the limit: a longer document shows as one.
    doc.length = std::fread(doc.bytes.data(), 1, doc.bytes.size(), file);
}

}  // namespace quarn
