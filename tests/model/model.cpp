/*
 * Turns tile grids and block lists into the bytes of a Q16 file and back, and builds the map text
 * and packed ROM that a right run yields. A grid goes by row and column, a block list by record
 * and quadrant; offsetOfCell maps the first to the second, and both grid functions go through it,
 * so they stay inverse. romAfterRun fills the four quadrant tables, and tileInQuadrantTable reads
 * one by the same arithmetic. No function keeps state between calls.
 */
#include "tests/model/model.h"

#include <algorithm>
#include <array>
#include <map>

namespace quarn::test {

std::string expectedDocument(const AreaGrid& grid, const std::string& lineEnd) {
    std::string doc;
    doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd;
    doc += "<map version=\"1.5\" tiledversion=\"2021.03.23\" orientation=\"orthogonal\" renderorder=\"right-down\" "
           "width=\"32\" height=\"32\" tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"2\" "
           "nextobjectid=\"1\">" + lineEnd;
    doc += " <tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>" + lineEnd;
    doc += " <layer id=\"1\" name=\"Tile Layer 1\" width=\"32\" height=\"32\">" + lineEnd;
    doc += "  <data encoding=\"csv\">" + lineEnd;
    for (std::size_t row = 0; row < 32; ++row) {
        for (std::size_t column = 0; column < 32; ++column) {
            doc += std::to_string(grid[32 * row + column] + 1);
            // Rows 0 to 30 end in a comma before their line end; only cell (31, 31) has none.
            if (row < 31 || column < 31) doc += ",";
        }
        doc += lineEnd;
    }
    doc += "</data>" + lineEnd + " </layer>" + lineEnd + "</map>" + lineEnd;
    return doc;
}

namespace {

// Offset of the high byte of cell (row, column) in a Q16 file.
std::size_t offsetOfCell(std::size_t row, std::size_t column) {
    // Cell (3, 5) lies in record 16 * 1 + 2 = 18, quadrant 2 * 1 + 1 = 3, so at offset 144 + 6 =
    // 150.
    const std::size_t record = 16 * (row / 2) + column / 2;
    return 8 * record + 2 * (2 * (row % 2) + column % 2);
}

}  // namespace

AreaGrid gridOfQ16(const Q16Bytes& bytes) {
    AreaGrid grid{};
    for (std::size_t row = 0; row < 32; ++row) {
        for (std::size_t column = 0; column < 32; ++column) {
            const std::size_t at = offsetOfCell(row, column);
            grid[32 * row + column] = static_cast<TileNumber>(bytes[at] << 8 | bytes[at + 1]);
        }
    }
    return grid;
}

std::vector<std::uint8_t> q16Of(const AreaGrid& grid) {
    std::vector<std::uint8_t> bytes(2048);
    for (std::size_t row = 0; row < 32; ++row) {
        for (std::size_t column = 0; column < 32; ++column) {
            const std::size_t at = offsetOfCell(row, column);
            const TileNumber tile = grid[32 * row + column];
            bytes[at] = static_cast<std::uint8_t>(tile >> 8);
            bytes[at + 1] = static_cast<std::uint8_t>(tile & 0xFF);
        }
    }
    return bytes;
}

AreaBlocks blocksOfQ16(const std::vector<std::uint8_t>& file) {
    AreaBlocks blocks{};
    // A file cut inside a tile number keeps the high byte it has: bytes 00 05 01 give the tiles 5
    // and 0x01FF.
    const auto at = [&](std::size_t i) -> unsigned { return i < file.size() ? file[i] : 0xFFu; };
    for (std::size_t n = 0; n < 256; ++n) {
        for (std::size_t q = 0; q < 4; ++q) {
            blocks[n].tiles[q] = static_cast<TileNumber>(at(8 * n + 2 * q) << 8 | at(8 * n + 2 * q + 1));
        }
    }
    return blocks;
}

std::vector<std::uint8_t> q16OfBlocks(const AreaBlocks& blocks) {
    std::vector<std::uint8_t> bytes;
    for (const BlockDef& block : blocks) {
        for (TileNumber tile : block.tiles) {
            bytes.push_back(static_cast<std::uint8_t>(tile >> 8));
            bytes.push_back(static_cast<std::uint8_t>(tile & 0xFF));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> romAfterRun(std::vector<std::uint8_t> rom, const std::vector<AreaBlocks>& areas) {
    const std::size_t tableAt[4] = {0x18000, 0x1B400, 0x20000, 0x23400};
    if (rom.size() < 0x26800) rom.resize(0x26800, 0);
    // Cleared before any block is stored, because the nibbles below are ORed in and would
    // otherwise mix with the ROM's old bits.
    for (std::size_t at : tableAt) std::fill_n(rom.begin() + static_cast<std::ptrdiff_t>(at), 0x3400, 0);
    std::map<std::array<TileNumber, 4>, std::size_t> seen;
    for (const AreaBlocks& area : areas) {
        for (const BlockDef& block : area) {
            // Taken before the insertion, so it is the number a new block gets; a block seen
            // before keeps its first number and is skipped. 0x3400 bytes make 2218 whole groups,
            // so the areas may hold at most 8872 distinct blocks.
            const std::size_t b = seen.size();
            if (!seen.try_emplace(block.tiles, b).second) continue;
            for (std::size_t q = 0; q < 4; ++q) {
                const std::size_t group = tableAt[q] + 6 * (b / 4);
                const TileNumber tile = block.tiles[q];
                rom[group + b % 4] = static_cast<std::uint8_t>(tile & 0xFF);
                const int shift = b % 2 == 0 ? 4 : 0;
                // Block 6 with tile 0x123 puts 0x23 at 6 + 2 = 8 and 1 in the high nibble of byte
                // 6 + 4 + 1 = 11; block 7 shares that byte. Bits 15-12 are dropped here, yet
                // blocks that differ only in them still count as two.
                rom[group + 4 + (b % 4) / 2] |= static_cast<std::uint8_t>(((tile >> 8) & 0x0F) << shift);
            }
        }
    }
    return rom;
}

TileNumber tileInQuadrantTable(const std::uint8_t* table, std::size_t b) {
    // For block 7 the low byte is at 9 and the nibble is the low one of byte 11: 0x45 and 0x12
    // give tile 0x245.
    const std::size_t group = 6 * (b / 4);
    const unsigned nibbles = table[group + 4 + (b % 4) / 2];
    const unsigned high = b % 2 == 0 ? nibbles >> 4 : nibbles & 0x0Fu;
    return static_cast<TileNumber>(table[group + b % 4] | high << 8);
}

}  // namespace quarn::test
