// Quarnworld check ROM: whether the Q32 files and the ROM's quadrant tables
// still give back the tiles of every area (12 bits of each, as the tables
// hold them). Writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "world/packed_world.h"
#include "world/world_areas.h"

namespace quarn {

namespace {

constexpr TileNumber tableBits = 0x0FFF;

// What one area's comparison found.
struct AreaDifference {
    int blocks = 0;         // records whose block the tables give otherwise
    std::size_t cell = 0;   // the first cell (row-major) that differs
    TileNumber inArea = 0;  // its tile number in the Q16 file
    TileNumber inRom = 0;   // and in the tables
};

// Every block of the tables, decoded once: an area's 256 records then cost
// a masked 64-bit comparison each.
BlockDef tableBlocks[quadrantTableBlocks];
constexpr std::uint64_t keyBits = 0x0FFF0FFF0FFF0FFFu;

AreaDifference compareArea(int area, const AreaBlocks& blocks) {
    AreaDifference difference;
    difference.cell = gridCells;
    const Q32Area& q32 = packedWorld.areas[area];
    for (std::size_t k = 0; k < areaBlocks; ++k) {
        const BlockDef& own = blocks[k];
        const BlockDef& packed = tableBlocks[q32.indices[k]];
        if ((blockKey(own) & keyBits) == blockKey(packed)) continue;
        ++difference.blocks;
        for (std::size_t q = 0; q < 4; ++q) {
            if ((own.tiles[q] & tableBits) == packed.tiles[q]) continue;
            const std::size_t cell = cellOfQuadrant(k, q);
            if (cell < difference.cell) {
                difference.cell = cell;
                difference.inArea = own.tiles[q];
                difference.inRom = packed.tiles[q];
            }
        }
    }
    return difference;
}

}  // namespace

int checkWorld(const char* romName) {
    if (!readPackedRom(romName)) return 1;
    readQ32Files();
    for (std::size_t b = 0; b < quadrantTableBlocks; ++b) tableBlocks[b] = unpackBlock(packedWorld.tables, b);
    if (!readQ16Areas()) return 1;
    static AreaDifference differences[areaCount];
    for (int area = 0; area < areaCount; ++area) {
        if (packedWorld.areas[area].result == Q32Read::ok) differences[area] = compareArea(area, areaBlocksRead[area]);
    }

    int differing = 0;
    for (int area = 0; area < areaCount; ++area) {
        if (packedWorld.areas[area].result != Q32Read::ok) {
            printQ32Problem(area);
            ++differing;
            continue;
        }
        const AreaDifference& difference = differences[area];
        if (difference.blocks == 0) continue;
        ++differing;
        std::printf(
            "OW%03d: %d of %zu blocks %s; the first cell at row %zu, column %zu: tile %u in the area, "
            "%u in the ROM\n",
            area, difference.blocks, areaBlocks, difference.blocks == 1 ? "differs" : "differ",
            difference.cell / gridSide, difference.cell % gridSide, static_cast<unsigned>(difference.inArea),
            static_cast<unsigned>(difference.inRom));
    }
    if (differing == 0) {
        std::printf("All %d areas match %s.\n", areaCount, romName);
        return 0;
    }
    std::printf("%d %s from %s: run Quarnpack\n", differing, differing == 1 ? "area differs" : "areas differ", romName);
    return 1;
}

}  // namespace quarn
