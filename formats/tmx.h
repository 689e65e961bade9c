// The TMX map document exchanged with the Tiled map editor: a fixed 368-byte
// header, a CSV body of 32 lines of 32 cell values (tile number + 1), and a
// fixed 28-byte footer. Every line ends with CR LF, whatever the platform,
// so documents are written in binary mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/q16.h"

namespace quarn {

inline constexpr char tmxHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<map version=\"1.5\" tiledversion=\"2021.03.23\" orientation=\"orthogonal\" renderorder=\"right-down\" "
    "width=\"32\" height=\"32\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" "
    "nextobjectid=\"1\">\r\n"
    " <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>\r\n"
    " <layer id=\"1\" name=\"Tile Layer 1\" width=\"32\" height=\"32\">\r\n"
    "  <data encoding=\"csv\">\r\n";
inline constexpr std::size_t tmxHeaderSize = sizeof tmxHeader - 1;
static_assert(tmxHeaderSize == 368);

inline constexpr char tmxFooter[] = "</data>\r\n </layer>\r\n</map>\r\n";
inline constexpr std::size_t tmxFooterSize = sizeof tmxFooter - 1;
static_assert(tmxFooterSize == 28);

// The value of the data element's encoding attribute, quotes included: the
// reader finds the cells from it. Its first byte must lie at offset 1024 or
// before; the first cell starts 8 bytes after that byte (past ">" CR LF).
inline constexpr char csvMarker[] = "\"csv\"";
inline constexpr std::size_t csvMarkerSize = sizeof csvMarker - 1;
inline constexpr std::size_t csvMarkerLastOffset = 1024;
inline constexpr std::size_t csvDataAfterMarker = 8;
inline constexpr std::size_t tmxCellsPerLine = gridSide;

// The value a cell holds: tile number + 1, the tileset's first global id.
inline constexpr std::uint32_t tmxFirstGid = 1;

// The tile-number limits, as tile numbers: the largest a document carries
// (cell value 3999, four digits) and the largest a cell may hold for its
// area to be imported.
inline constexpr TileNumber largestDocumentTile = 3998;
inline constexpr TileNumber largestImportedTile = 3900;

// A document with four-digit values throughout.
inline constexpr std::size_t tmxLargestDocumentSize = tmxHeaderSize + 4 * gridCells + (gridCells - 1) + 2 * gridSide + tmxFooterSize;
static_assert(tmxLargestDocumentSize == 5579);

// A whole document formatted into document: the 368 header bytes; each
// cell's value (tile number + 1) in decimal, then a comma except after cell
// 1023, then CR LF after every 32nd cell; the 28 footer bytes. Gives its
// length.
std::size_t formatTmxDocument(char (&document)[tmxLargestDocumentSize], const AreaGrid& grid);

// A whole document: the header, the 1024 cells of grid (tile number + 1),
// the footer. The caller has checked the grid (tile numbers 0 to 3998).
void writeTmxDocument(std::FILE* out, const AreaGrid& grid);

}  // namespace quarn
