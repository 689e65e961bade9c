// The ROM's four quadrant tables: the block set packed to 12 bits per tile.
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

#include "compiler/block_set.h"
#include "compiler/log.h"

namespace quarn {

inline constexpr std::size_t blockGroups = blockSetCapacity / 4;  // 2218
inline constexpr std::size_t groupEntrySize = 6;
inline constexpr std::size_t quadrantTableSize = 0x3400;  // 13,312
static_assert(blockGroups * groupEntrySize + 4 == quadrantTableSize);

// ROM file offset of quadrant table q.
inline constexpr std::array<long, 4> quadrantTableOffsets = {0x18000, 0x1B400, 0x20000, 0x23400};
// The end of the last table: a shorter ROM grows to this size.
inline constexpr long romTablesEnd = 0x26800;

using QuadrantTable = std::array<std::uint8_t, quadrantTableSize>;

// The four quadrant tables, indexed by quadrant.
struct BlockSet48 {
    std::array<QuadrantTable, 4> tables;
};

// Packs all 8872 entries of the block set (zero ones included).
void packBlockSet48(const BlockSet64& set, BlockSet48& packed);

// packBlockSet48, then reports that the packing is finished.
void createBlockSet48(const BlockSet64& set, BlockSet48& packed, CompilerLog& log);

// Writes the four tables at their offsets of a ROM written in place (a
// device), each in one request; false when a write or the flush failed.
// Does not close the file.
bool insertBlockSet48(std::FILE* rom, const BlockSet48& packed);

// The new ROM, whole: writes to out, from its start, every byte of rom from
// its start to its end with the four tables in place of theirs; a ROM
// shorter than the tables' end grows to it, zero bytes filling any gap.
// Goes through in chunks of romCopyChunk bytes, so a ROM of any size needs
// no more memory. False when a read or a write failed, or when the ROM
// gave fewer bytes than its length said (errno 0 then).
inline constexpr std::size_t romCopyChunk = 0x10000;
bool copyRomWithTables(std::FILE* rom, std::FILE* out, const BlockSet48& packed);

// A ROM file that starts with a 512-byte header (a copier's): longer than
// the tables' end and 512 bytes more than a multiple of 32 KiB. Its tables
// would lie 512 bytes later than where they are read and written.
bool romHasHeader(std::FILE* rom);

// Reading the tables back from a packed ROM.
enum class TablesRead {
    ok,
    tooShort,  // the file ends before the last table does
    failed,    // a read failed
};
// Reads the four tables from their offsets of an open ROM, each in one
// request.
TablesRead readBlockSet48(std::FILE* rom, BlockSet48& packed);

// The four tile numbers (12 bits each, quadrant order) that the tables hold
// for block index `block` (below blockSetCapacity): the inverse of
// packBlockSet48 for tile numbers below 4096.
BlockDef unpackBlock(const BlockSet48& packed, std::size_t block);

}  // namespace quarn
