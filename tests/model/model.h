// What the files must hold, worked out here from the formats as they are
// laid out, apart from formats/ and compiler/: shared by the tests and the
// fuzz targets (so it needs no GoogleTest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/q16.h"

namespace quarn::test {

// The exporter's document for a grid: the 368-byte header, 32 lines of 32
// comma-separated values (tile number + 1, no comma after the last), the
// 28-byte footer, every line ending in lineEnd.
std::string expectedDocument(const AreaGrid& grid, const std::string& lineEnd = "\r\n");

// Cell (row, column) of an area lives in Q16 record 16 * (row / 2) +
// column / 2, as quadrant 2 * (row % 2) + column % 2, big-endian at offset
// 8 * record + 2 * quadrant.
// The grid a Q16 file holds.
AreaGrid gridOfQ16(const Q16Bytes& bytes);
// A Q16 file holding the grid: the inverse of gridOfQ16.
std::vector<std::uint8_t> q16Of(const AreaGrid& grid);

// The blocks of a Q16 file of any length: record n from offsets 8n to
// 8n + 7, four big-endian tile numbers; a byte past the end reads as 0xFF.
AreaBlocks blocksOfQ16(const std::vector<std::uint8_t>& file);
// A Q16 file holding the blocks: the inverse of blocksOfQ16.
std::vector<std::uint8_t> q16OfBlocks(const AreaBlocks& blocks);

// The ROM a complete Quarnpack run over these areas makes of rom: blocks
// numbered in order of first appearance; quadrant table q (at 0x18000,
// 0x1B400, 0x20000, 0x23400, 0x3400 bytes each) holds quadrant q of block b
// as its low byte at 6 * (b / 4) + b % 4 and bits 11-8 as a nibble of byte
// 6 * (b / 4) + 4 + (b % 4) / 2, high for even b % 4; the rest of a table
// is zero, every other byte stays, and a short ROM grows to 0x26800 with
// zeros.
std::vector<std::uint8_t> romAfterRun(std::vector<std::uint8_t> rom, const std::vector<AreaBlocks>& areas);

// The tile number that quadrant table `table` (13,312 bytes) holds for
// block b: in the 6-byte entry of group b / 4, the low byte at b % 4, and
// bits 11-8 in byte 4 (blocks 0 and 1 of the group) or 5 (blocks 2 and 3),
// the high nibble for the even block, the low one for the odd.
TileNumber tileInQuadrantTable(const std::uint8_t* table, std::size_t b);

}  // namespace quarn::test
