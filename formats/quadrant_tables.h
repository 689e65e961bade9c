// The ROM's four quadrant tables: a set of 8872 blocks packed to 12 bits per
// tile, at fixed offsets of the ROM file.
//
// Quadrant table q holds quadrant q of every block, in groups of four blocks
// of 6 bytes: the low bytes of the four tile numbers, then their bits 11-8
// as nibbles (t0 high, t1 low; t2 high, t3 low). Bits 15-12 are dropped.
// 2218 groups fill 13,308 bytes; the last 4 bytes of a table are zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/q16.h"

namespace quarn {

inline constexpr std::size_t quadrantTableBlocks = 8872;  // block indices 0 .. 8871
inline constexpr std::size_t blockGroups = quadrantTableBlocks / 4;  // 2218
inline constexpr std::size_t groupEntrySize = 6;
inline constexpr std::size_t quadrantTableSize = 0x3400;  // 13,312
static_assert(blockGroups * 4 == quadrantTableBlocks);
static_assert(blockGroups * groupEntrySize + 4 == quadrantTableSize);

// ROM file offset of quadrant table q.
inline constexpr std::array<long, 4> quadrantTableOffsets = {0x18000, 0x1B400, 0x20000, 0x23400};
// The end of the last table: a shorter ROM grows to this size.
inline constexpr long romTablesEnd = 0x26800;

using QuadrantTable = std::array<std::uint8_t, quadrantTableSize>;
// The blocks the tables hold, by block index.
using TableBlocks = std::array<BlockDef, quadrantTableBlocks>;

// The four quadrant tables, indexed by quadrant.
struct QuadrantTables {
    std::array<QuadrantTable, 4> tables;
};

// Packs all 8872 blocks (zero ones included).
void packQuadrantTables(const TableBlocks& blocks, QuadrantTables& packed);

// The four tile numbers (12 bits each, quadrant order) that the tables hold
// for block index `block` (below quadrantTableBlocks): the inverse of
// packQuadrantTables for tile numbers below 4096.
BlockDef unpackBlock(const QuadrantTables& packed, std::size_t block);

// Writes the four tables at their offsets of a ROM written in place (a
// device), each in one request; false when a write or the flush failed.
// Does not close the file.
bool insertBlockSet48(std::FILE* rom, const QuadrantTables& packed);

// The new ROM, whole: writes to out, from its start, every byte of rom from
// its start to its end with the four tables in place of theirs; a ROM
// shorter than the tables' end grows to it, zero bytes filling any gap.
// Goes through in chunks of romCopyChunk bytes, so a ROM of any size needs
// no more memory. romSize is the ROM's length as measured before: False
// when a read or a write failed, or when the ROM ended before romSize
// bytes (errno 0 then).
inline constexpr std::size_t romCopyChunk = 0x10000;
bool copyRomWithTables(std::FILE* rom, long long romSize, std::FILE* out, const QuadrantTables& packed);

// Whether a ROM file of romSize bytes starts with a 512-byte header (a
// copier's): longer than the tables' end and 512 bytes more than a multiple
// of 32 KiB. Its tables would lie 512 bytes later than where they are read
// and written.
bool romHasHeader(long long romSize);

// Reading the tables back from a packed ROM.
enum class TablesRead {
    ok,
    tooShort,  // the file ends before the last table does
    failed,    // a read failed
};
// Reads the four tables from their offsets of an open ROM, each in one
// request.
TablesRead readBlockSet48(std::FILE* rom, QuadrantTables& packed);

}  // namespace quarn
