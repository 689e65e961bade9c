// The Q16 area tilemap file and the types shared by all three programs.
//
// A Q16 file is 2048 bytes: 256 records of 8 bytes, record n describing the
// block (2x2 tiles) in block row n / 16, block column n % 16. A record holds
// four big-endian tile numbers in quadrant order: top-left, top-right,
// bottom-left, bottom-right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quarn {

// Index of one 16x16-pixel tile.
using TileNumber = std::uint16_t;

// Place of a tile in its block.
enum Quadrant : int { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

// The four tile numbers of one 2x2 block, indexed by quadrant.
struct BlockDef {
    std::array<TileNumber, 4> tiles{};
    friend bool operator==(const BlockDef&, const BlockDef&) = default;
};

inline constexpr std::size_t gridSide = 32;
inline constexpr std::size_t gridCells = gridSide * gridSide;  // 1024
inline constexpr std::size_t areaBlocks = 256;
inline constexpr std::size_t q16RecordSize = 8;
inline constexpr std::size_t q16FileSize = areaBlocks * q16RecordSize;  // 2048

// The 1024 tile numbers of one area, row-major, row 0 at the top.
using AreaGrid = std::array<TileNumber, gridCells>;
// The 256 blocks of one area in record order.
using AreaBlocks = std::array<BlockDef, areaBlocks>;
// The bytes of one Q16 file.
using Q16Bytes = std::array<std::uint8_t, q16FileSize>;

// Q16 files are read with "r+b": the file must exist and be writable, though
// it is only read.
inline constexpr const char* q16ReadMode = "r+b";

// Decodes 256 records from the bytes of a Q16 file.
AreaBlocks decodeQ16Records(const Q16Bytes& bytes);
// Encodes 256 blocks as the bytes of a Q16 file.
Q16Bytes encodeQ16Records(const AreaBlocks& blocks);

// Reads the first 2048 bytes of an open file in one request, from offset 0;
// any byte past the end of the file reads as 0xFF.
Q16Bytes readQ16Bytes(std::FILE* file);
// readQ16Bytes then decodeQ16Records.
AreaBlocks readQ16Blocks(std::FILE* file);
// A Tiled document saved under an area's name (Tiled's Save As keeps the
// map's own file type): the first bytes of a file, length of them read, of
// which more than 2048 and beginning with '<'. No area is longer than 2048
// bytes, and none that long is a document.
bool isTiledDocument(const std::uint8_t* bytes, std::size_t length);

// What to tell after the name of a file that isTiledDocument: what it holds
// and how to save it as an area.
inline constexpr const char* tiledDocumentAdvice =
    " holds a Tiled document, not an area: save it from Tiled with the file type \"Q16 area (*.q16)\"\n";

// How reading an area went.
enum class Q16Read {
    ok,
    failed,         // an I/O error (not the end of the file: a short file reads as 0xFF past its end)
    tiledDocument,  // isTiledDocument: blocks is left as it was
};

// The one request of a checked read: one byte more than 2048, so that
// isTiledDocument can tell.
inline constexpr std::size_t q16ReadSize = q16FileSize + 1;

// readQ16Blocks into blocks, in the one request of q16ReadSize bytes.
Q16Read readQ16BlocksChecked(std::FILE* file, AreaBlocks& blocks);
// readQ16BlocksChecked of bytes read already: the first length (at most
// q16ReadSize) bytes of the file; ok or tiledDocument.
Q16Read decodeQ16Read(const std::uint8_t* read, std::size_t length, AreaBlocks& blocks);
// Writes the 2048 bytes of the blocks at offset 0 in one request; false when
// the write did not go through in full (closing is the caller's to check).
bool writeQ16Blocks(std::FILE* file, const AreaBlocks& blocks);

// Places quadrant q of block n into its grid cell.
AreaGrid blocksToGrid(const AreaBlocks& blocks);
// Inverse of blocksToGrid.
AreaBlocks gridToBlocks(const AreaGrid& grid);

// The 64 bits of a block, its tile numbers in quadrant order: equal blocks,
// and only they, give equal keys.
constexpr std::uint64_t blockKey(const BlockDef& block) {
    std::uint64_t key = 0;
    for (TileNumber tile : block.tiles) key = (key << 16) | tile;
    return key;
}

// Grid cell of quadrant q of block n: 64 * (n / 16) + 2 * (n % 16) + (q & 1) + 32 * (q >> 1).
constexpr std::size_t cellOfQuadrant(std::size_t block, std::size_t quadrant) {
    return 64 * (block / 16) + 2 * (block % 16) + (quadrant & 1) + 32 * (quadrant >> 1);
}

}  // namespace quarn
