/*
 * Reads and edits packed-world files by their byte layouts. cellOffset places a cell in a Q16
 * file, and both cellOf and setCell go through it, so reads and edits agree on the layout.
 * areaInRom runs the other way: indicesOf gives an area's block indices, each index picks one tile
 * from each of the four ROM tables, and the result becomes Q16 bytes to compare with a real file.
 * It needs a Q32 file of at least 256 indices.
 */
#include "tests/world/packed_world_fixture.h"

#include <cstdint>

#include "tests/model/model.h"

namespace quarn::packed {

namespace fs = std::filesystem;

std::string area(int n, const char* extension) {
    return test::areaName(n, extension);
}

std::size_t cellOffset(std::size_t row, std::size_t column) {
    return 8 * (16 * (row / 2) + column / 2) + 4 * (row % 2) + 2 * (column % 2);
}

unsigned cellOf(const Bytes& q16, std::size_t row, std::size_t column) {
    const std::size_t at = cellOffset(row, column);
    return static_cast<unsigned>(q16[at] << 8 | q16[at + 1]);
}

void setCell(const fs::path& q16, std::size_t row, std::size_t column, unsigned tile) {
    Bytes bytes = test::readFile(q16);
    bytes[cellOffset(row, column)] = static_cast<std::uint8_t>(tile >> 8);
    bytes[cellOffset(row, column) + 1] = static_cast<std::uint8_t>(tile & 0xFF);
    test::writeFile(q16, bytes);
}

std::vector<unsigned> indicesOf(const fs::path& q32) {
    const Bytes bytes = test::readFile(q32);
    std::vector<unsigned> indices;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) indices.push_back(bytes[k] | bytes[k + 1] << 8);
    return indices;
}

Bytes areaInRom(const Bytes& rom, const fs::path& q32) {
    const std::vector<unsigned> indices = indicesOf(q32);
    AreaBlocks blocks{};
    for (std::size_t k = 0; k < 256; ++k) {
        for (std::size_t q = 0; q < 4; ++q)
            blocks[k].tiles[q] = test::tileInQuadrantTable(rom.data() + tableAt[q], indices[k]);
    }
    return test::q16OfBlocks(blocks);
}

Overworld withHighBits() {
    Overworld areas = workspace::sampleOverworld();
    // Steps of 3 against k % 4 reach all four quadrants: k = 3 sets 0x8000 in tile 3, k = 6 sets
    // 0x4000 in tile 2.
    for (std::size_t k = 0; k < 256; k += 3) areas[3][k].tiles[k % 4] |= static_cast<TileNumber>(0x1000 << (k % 4));
    return areas;
}

}  // namespace quarn::packed
