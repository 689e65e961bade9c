// The overworld as Quarnpack left it: the 160 Q32 files and the quadrant
// tables of the ROM, read back for Quarnworld's check and unpack.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/area_name.h"
#include "formats/q16.h"
#include "formats/q32.h"
#include "formats/quadrant_tables.h"

namespace quarn {

// How reading one area's Q32 file went.
enum class Q32Read {
    ok,
    missing,     // no file of that name
    unopenable,  // there, but it cannot be opened for reading
    notRegular,  // a FIFO, a device, a socket
    tooShort,    // fewer than 512 bytes
    tooLong,     // more than 512 bytes
    pastTables,  // a block index at or past the tables' 8872 blocks
};

struct Q32Area {
    Q32Read result = Q32Read::missing;
    std::size_t length = 0;                  // tooShort: the bytes there are
    std::size_t record = 0;                  // pastTables: the first record whose index is
    unsigned index = 0;                      // pastTables: that index
    Q32Indices indices{};                    // value k: the block of record k
};

// The 160 Q32 files and the tables, static: far too large for a stack.
struct PackedWorld {
    Q32Area areas[areaCount];
    QuadrantTables tables;
};
extern PackedWorld packedWorld;

// Opens the ROM file for reading and reads its four tables into
// packedWorld.tables; false after a message naming the ROM (not found or
// not readable, a 512-byte header, too short for the tables).
bool readPackedRom(const char* romName);

// Reads OW000.q32 .. OW159.q32 of the current folder (512 bytes each, in
// one request for 513) into packedWorld.areas; every area gets its result.
void readQ32Files();

// The blocks of an area as its Q32 file and the tables give them back.
AreaBlocks unpackedArea(int area);

// Prints the line that says what is wrong with an area's Q32 file.
void printQ32Problem(int area);

// Quarnworld's check, unpack and show; each returns the exit status.
int checkWorld(const char* romName);
int unpackWorld(const char* romName, const char* dir);
int showAreaFile(const char* path);

}  // namespace quarn
