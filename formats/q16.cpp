/*
 * Turns Q16 bytes into blocks and back, and blocks into a row-major grid and back. Reads start
 * from a buffer full of 0xFF, so the missing records of a short file decode as tile number 0xFFFF.
 * The checked read also tells an I/O error and a Tiled document apart, and leaves the decoding to
 * decodeQ16Read, which works on bytes already in memory.
 */
#include "formats/q16.h"

#include <cstring>

#include "formats/bytes.h"

namespace quarn {

AreaBlocks decodeQ16Records(const Q16Bytes& bytes) {
    AreaBlocks blocks{};
    for (std::size_t n = 0; n < areaBlocks; ++n) {
        const std::uint8_t* record = bytes.data() + n * q16RecordSize;
        for (std::size_t q = 0; q < 4; ++q) blocks[n].tiles[q] = readBE16(record + 2 * q);
    }
    return blocks;
}

Q16Bytes encodeQ16Records(const AreaBlocks& blocks) {
    Q16Bytes bytes{};
    for (std::size_t n = 0; n < areaBlocks; ++n) {
        std::uint8_t* record = bytes.data() + n * q16RecordSize;
        for (std::size_t q = 0; q < 4; ++q) putBE16(record + 2 * q, blocks[n].tiles[q]);
    }
    return bytes;
}

Q16Bytes readQ16Bytes(std::FILE* file) {
    Q16Bytes bytes;
    // A file that ends inside a number keeps its high byte and gets 0xFF as the low one.
    bytes.fill(0xFF);
    if (std::fseek(file, 0, SEEK_SET) == 0) {
        // A short read leaves the 0xFF of the missing bytes in place.
        (void)std::fread(bytes.data(), 1, bytes.size(), file);
    }
    return bytes;
}

AreaBlocks readQ16Blocks(std::FILE* file) {
    return decodeQ16Records(readQ16Bytes(file));
}

bool isTiledDocument(const std::uint8_t* bytes, std::size_t length) {
    // The length test comes first, so bytes[0] is not read from an empty buffer.
    return length > q16FileSize && bytes[0] == '<';
}

Q16Read readQ16BlocksChecked(std::FILE* file, AreaBlocks& blocks) {
    // Drops an error left by earlier use of the stream, which the ferror test below would take for
    // this read's.
    std::clearerr(file);
    std::uint8_t read[q16ReadSize];
    std::size_t length = 0;
    if (std::fseek(file, 0, SEEK_SET) == 0) length = std::fread(read, 1, sizeof read, file);
    if (std::ferror(file) != 0) return Q16Read::failed;
    return decodeQ16Read(read, length, blocks);
}

Q16Read decodeQ16Read(const std::uint8_t* read, std::size_t length, AreaBlocks& blocks) {
    if (isTiledDocument(read, length)) return Q16Read::tiledDocument;
    Q16Bytes bytes;
    bytes.fill(0xFF);  // past a short file's end
    // A full read is one byte longer than bytes, so the copy is cut to fit.
    std::memcpy(bytes.data(), read, length < bytes.size() ? length : bytes.size());
    blocks = decodeQ16Records(bytes);
    return Q16Read::ok;
}

bool writeQ16Blocks(std::FILE* file, const AreaBlocks& blocks) {
    const Q16Bytes bytes = encodeQ16Records(blocks);
    // A pipe has no position to go back to: it is written where it is.
    if (std::ftell(file) > 0 && std::fseek(file, 0, SEEK_SET) != 0) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

AreaGrid blocksToGrid(const AreaBlocks& blocks) {
    AreaGrid grid{};
    for (std::size_t n = 0; n < areaBlocks; ++n) {
        // Block 17, quadrant 3 goes to cell 64 + 2 + 1 + 32 = 99, which is row 3, column 3.
        for (std::size_t q = 0; q < 4; ++q) grid[cellOfQuadrant(n, q)] = blocks[n].tiles[q];
    }
    return grid;
}

AreaBlocks gridToBlocks(const AreaGrid& grid) {
    AreaBlocks blocks{};
    for (std::size_t n = 0; n < areaBlocks; ++n) {
        for (std::size_t q = 0; q < 4; ++q) blocks[n].tiles[q] = grid[cellOfQuadrant(n, q)];
    }
    return blocks;
}

}  // namespace quarn
