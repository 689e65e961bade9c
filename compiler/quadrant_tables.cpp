/*
 * Packs the block set into four byte tables in memory and, as a separate step, writes them to an
 * open ROM. insertBlockSet48 writes whatever the tables hold, so packing has to come first.
 */
#include "compiler/quadrant_tables.h"

namespace quarn {

void packBlockSet48(const BlockSet64& set, BlockSet48& packed) {
    for (QuadrantTable& table : packed.tables) table.fill(0);
    for (std::size_t g = 0; g < blockGroups; ++g) {
        const BlockDef* group = &set.entries[4 * g];
        for (std::size_t q = 0; q < 4; ++q) {
            std::uint8_t* entry = packed.tables[q].data() + groupEntrySize * g;
            const TileNumber t0 = group[0].tiles[q];
            const TileNumber t1 = group[1].tiles[q];
            const TileNumber t2 = group[2].tiles[q];
            const TileNumber t3 = group[3].tiles[q];
            entry[0] = static_cast<std::uint8_t>(t0 & 0xFF);
            entry[1] = static_cast<std::uint8_t>(t1 & 0xFF);
            entry[2] = static_cast<std::uint8_t>(t2 & 0xFF);
            entry[3] = static_cast<std::uint8_t>(t3 & 0xFF);
            // The low bytes lose bits 11-8, which are kept here in pairs: t0 = 0x123 and t1 =
            // 0x456 give low bytes 0x23 and 0x56, and this byte is 0x14.
            entry[4] = static_cast<std::uint8_t>(((t0 >> 8) & 0x0F) << 4 | ((t1 >> 8) & 0x0F));
            entry[5] = static_cast<std::uint8_t>(((t2 >> 8) & 0x0F) << 4 | ((t3 >> 8) & 0x0F));
        }
    }
}

void createBlockSet48(const BlockSet64& set, BlockSet48& packed, CompilerLog& log) {
    packBlockSet48(set, packed);
    reportMessage(log, "\nFinished BlockSet48 creation, inserting to rom.       ");
}

bool insertBlockSet48(std::FILE* rom, const BlockSet48& packed) {
    for (std::size_t q = 0; q < 4; ++q) {
        const QuadrantTable& table = packed.tables[q];
        // Each table needs its own seek: table 0 ends at 0x1B400, where table 1 starts, but table
        // 1 ends at 0x1E800 and table 2 starts at 0x20000.
        if (std::fseek(rom, quadrantTableOffsets[q], SEEK_SET) != 0 ||
            std::fwrite(table.data(), 1, table.size(), rom) != table.size()) {
            return false;
        }
    }
    // Buffered bytes can still fail on their way out, so success waits for the flush.
    return std::fflush(rom) == 0;
}

}  // namespace quarn
