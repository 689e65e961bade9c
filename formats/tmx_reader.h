// Reads the 1024 cell values of a TMX map document without parsing XML: the
// CSV data starts after a "csv" marker (the first among offsets 0 to 1024,
// or the one the document check found, formats/tmx_document.h), and the
// values follow at offsets given by their lengths and the line layout (32
// values to a line; CR LF or LF line ends).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/q16.h"
#include "formats/tmx_document.h"

namespace quarn {

// Every byte readTmxCells can examine lies below this offset; bytes at or
// past the end of a document read as 0xFF.
inline constexpr std::size_t tmxReadLimit = 8192;

// The longest document Quarnimport reads (whole): 1 MiB, far more than a
// one-layer 32 x 32 map with properties and an embedded tileset needs.
inline constexpr std::size_t tmxDocumentLimit = std::size_t{1} << 20;


enum class CellError {
    none,
    notDigit,      // TilemapError::badValue: a byte that is neither a digit nor the terminator
    digitCount,    // TilemapError::tooManyDigits: no terminator among the four bytes after the first
    tileNumber,    // TilemapError::badTileNumber: value - 1 outside 0..3900
    // In the data of a map's tile layer only:
    otherTileset,  // a tile of another tileset than the map's first: cell, gid
    flipped,       // a flipped or rotated tile: cell, gid
};

// The flag bits of a cell value: flipped horizontally, vertically,
// anti-diagonally, rotated by 120 degrees (hexagonal maps).
inline constexpr std::uint32_t tmxFlipBits = 0xF0000000;

struct TmxReadResult {
    CellError error;
    std::int32_t offset;  // of the failing cell's first byte
    std::uint8_t byte;    // notDigit: the byte, shown raw
    int tileNumber;       // tileNumber: value - 1
    std::int32_t cell = 0;  // otherTileset, flipped: the cell (row cell / 32, column cell % 32)
    std::uint32_t gid = 0;  // otherTileset, flipped: the value without its flag bits
};

// Offset of the first cell: 7 bytes past the marker's first byte when a LF
// ends its line, else 8; 1025 when no marker starts at offsets 0 to 1024.
std::int32_t findTmxDataStart(const std::uint8_t* doc, std::size_t length);

// Reads the 1024 cells into grid, or stops at the first bad cell.
TmxReadResult readTmxCells(const std::uint8_t* doc, std::size_t length, AreaGrid& grid);

// The same from the marker whose first byte is at markerOffset: the first
// cell is 8 bytes after it, 7 when a LF ends its line. For the marker that
// findTmxDataStart finds, the result is that of readTmxCells.
TmxReadResult readTmxCellsFrom(const std::uint8_t* doc, std::size_t length, std::int32_t markerOffset, AreaGrid& grid);

// The cells of a map's tile layer whose CSV text begins at dataOffset (just
// past the data start tag): spacing before the first value is skipped; the
// line layout is as above, except that a line end may be missing (the
// 32nd value's comma serves for it, as in Tiled's minimized output) and the
// last value may end at the '<' of the end tag. A value of five to ten
// digits is read too: with a flag bit, or outside the gids of the area's
// tileset (flag bits aside), it is refused as flipped or as of another
// tileset; otherwise it is Error-#1, as in readTmxCells. A value of one to
// four digits outside them is of another tileset. A cell's tile number is
// its value less the firstgid of the range that holds it (TmxAreaGids).
TmxReadResult readTmxMapCells(const std::uint8_t* doc, std::size_t length, std::int32_t dataOffset,
                              const TmxAreaGids& gids, AreaGrid& grid);

// A document of up to tmxDocumentLimit bytes, read in one request; length
// is tmxDocumentLimit + 1 for a longer one.
struct TmxDocument {
    std::array<std::uint8_t, tmxDocumentLimit + 1> bytes;
    std::size_t length;
};
void readTmxDocument(std::FILE* file, TmxDocument& doc);

}  // namespace quarn
