/*
 * Packs the low 12 bits of tile numbers into four tables, one per quadrant, and moves the tables
 * to and from a ROM. Four blocks form a group, which fills six bytes in each table: four low
 * bytes, then two bytes of high nibbles. Packed tables are either written over an open ROM by
 * insertBlockSet48 or merged into a copy by copyRomWithTables; readBlockSet48 loads them again,
 * and unpackBlock rebuilds a single block.
 */
#include "formats/quadrant_tables.h"

#include <cerrno>
#include <cstring>

namespace quarn {

void packQuadrantTables(const TableBlocks& blocks, QuadrantTables& packed) {
    for (QuadrantTable& table : packed.tables) table.fill(0);
    for (std::size_t g = 0; g < blockGroups; ++g) {
        const BlockDef* group = &blocks[4 * g];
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
            // The first block of a pair takes the high nibble: tiles 0x123 and 0x456 give 0x14.
            // Bits above the twelfth are dropped, so a tile number over 0xFFF does not come back
            // from unpackBlock.
            entry[4] = static_cast<std::uint8_t>(((t0 >> 8) & 0x0F) << 4 | ((t1 >> 8) & 0x0F));
            entry[5] = static_cast<std::uint8_t>(((t2 >> 8) & 0x0F) << 4 | ((t3 >> 8) & 0x0F));
        }
    }
}

bool insertBlockSet48(std::FILE* rom, const QuadrantTables& packed) {
    for (std::size_t q = 0; q < 4; ++q) {
        const QuadrantTable& table = packed.tables[q];
        if (std::fseek(rom, quadrantTableOffsets[q], SEEK_SET) != 0 ||
            std::fwrite(table.data(), 1, table.size(), rom) != table.size()) {
            return false;
        }
    }
    return std::fflush(rom) == 0 && std::ferror(rom) == 0;
}

bool copyRomWithTables(std::FILE* rom, long long romSize, std::FILE* out, const QuadrantTables& packed) {
    static std::uint8_t chunk[romCopyChunk];
    if (romSize < 0 || std::fseek(rom, 0, SEEK_SET) != 0) return false;
    constexpr auto tablesEnd = static_cast<std::uint64_t>(romTablesEnd);
    std::uint64_t at = 0;  // ROM offset of chunk[0]
    bool romEnded = false;
    for (;;) {
        std::size_t length = romEnded ? 0 : std::fread(chunk, 1, sizeof chunk, rom);
        if (length < sizeof chunk) {
            if (std::ferror(rom) != 0) return false;
            // A read that ends before romSize (a file cut short during the
            // run) fails the copy instead of cutting the new ROM short.
            if (at + length < static_cast<std::uint64_t>(romSize)) {
                errno = 0;  // no system error to report
                return false;
            }
            romEnded = true;
        }
        // Pads a ROM that ends before the tables do with zeros, at most one chunk per pass. A full
        // chunk is left as it is, since grown then equals length.
        if (at + length < tablesEnd) {
            const std::uint64_t toEnd = tablesEnd - at;
            const std::size_t grown = toEnd < sizeof chunk ? static_cast<std::size_t>(toEnd) : sizeof chunk;
            std::memset(chunk + length, 0, grown - length);
            length = grown;
        }
        // Happens when the ROM ended exactly with the chunk before and the tables are already
        // written.
        if (length == 0) return true;
        for (std::size_t q = 0; q < 4; ++q) {
            const auto start = static_cast<std::uint64_t>(quadrantTableOffsets[q]);
            const std::uint64_t end = start + quadrantTableSize;
            // The part of table q that lies in this chunk, as a table may span several. For a
            // chunk of 100 bytes at 200 and a table from 250 to 400, bytes 250 to 299 are copied
            // now, and the next chunk goes on at table byte 50.
            const std::uint64_t from = at > start ? at : start;
            const std::uint64_t to = at + length < end ? at + length : end;
            if (from < to) {
                std::memcpy(chunk + (from - at), packed.tables[q].data() + (from - start), static_cast<std::size_t>(to - from));
            }
        }
        if (std::fwrite(chunk, 1, length, out) != length) return false;
        at += length;
        if (romEnded && at >= tablesEnd) return true;
    }
}

bool romHasHeader(long long romSize) {
    // Judged by size alone: 0x100200, for example, leaves 512 when divided by 0x8000.
    return romSize > romTablesEnd && romSize % 0x8000 == 512;
}

TablesRead readBlockSet48(std::FILE* rom, QuadrantTables& packed) {
    for (std::size_t q = 0; q < 4; ++q) {
        QuadrantTable& table = packed.tables[q];
        if (std::fseek(rom, quadrantTableOffsets[q], SEEK_SET) != 0) return TablesRead::failed;
        if (std::fread(table.data(), 1, table.size(), rom) != table.size()) {
            // Tables read before the failure have already been overwritten in packed.
            return std::ferror(rom) != 0 ? TablesRead::failed : TablesRead::tooShort;
        }
    }
    return TablesRead::ok;
}

BlockDef unpackBlock(const QuadrantTables& packed, std::size_t block) {
    const std::size_t at = groupEntrySize * (block / 4);
    const std::size_t slot = block % 4;
    BlockDef def;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::uint8_t* entry = packed.tables[q].data() + at;
        // Block 6 is slot 2 of group 1: its low byte is entry[2] and its high bits are the upper
        // nibble of entry[5].
        const unsigned nibbles = entry[4 + slot / 2];
        const unsigned high = slot % 2 == 0 ? nibbles >> 4 : nibbles & 0x0Fu;
        def.tiles[q] = static_cast<TileNumber>(high << 8 | entry[slot]);
    }
    return def;
}

}  // namespace quarn
