/*
 * Builds overworlds in memory and writes them out as area files, with a blank ROM image beside
 * them. The sample draws its blocks from a generator with a fixed seed, while the others number
 * their blocks through distinctBlock, so their count of distinct blocks is exact. Nothing here
 * depends on time or machine, so equal calls give equal bytes. Both writers end in writeBytes,
 * which reports a failure by throwing.
 */
#include "tools/workspace.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "formats/area_name.h"

namespace quarn::workspace {

namespace {

// One less than the 8872 blocks Quarnpack's set holds, so a single further distinct block fills
// it.
constexpr std::size_t distinctBeforeFull = 8871;

// Small deterministic generator, so every machine makes the same sample.
struct Lcg {
    std::uint32_t state;
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The low 8 bits are
    // dropped because they repeat after short periods: the lowest one merely alternates.
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Gives 0 to n - 1; n must not be 0.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

BlockDef uniform(TileNumber tile) { return BlockDef{{tile, tile, tile, tile}}; }

// Replaces a file that exists. A stream that did not open fails the write as well, so one check
// covers both.
void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The block of global record number r (area * 256 + record) in an overworld
// whose first distinctCount records are all distinct and the rest repeat
// the most recently added ones.
BlockDef repeatingRecord(std::size_t r, std::size_t distinctCount) {
    if (r < distinctCount) return distinctBlock(r);
    // With 8871 distinct blocks this picks from blocks 8855 to 8870: record 8871 has remainder 7
    // and repeats block 8863. distinctCount must be at least 16, or the subtraction could wrap.
    return distinctBlock(distinctCount - 1 - (r % 16));
}

}  // namespace

// The first and third tiles together hold the low 18 bits of i, which makes the blocks distinct;
// the other two follow from the first. Block 1 is {1, 1444, 0, 1} and block 65537 is {1, 1444, 1,
// 1}.
BlockDef distinctBlock(std::size_t i) {
    const auto t = static_cast<TileNumber>(i & 0xFFFF);
    const auto hi = static_cast<TileNumber>((i >> 16) & 0x3);
    return BlockDef{{t, static_cast<TileNumber>(t ^ 0x5A5), static_cast<TileNumber>(hi), static_cast<TileNumber>(t % 3999)}};
}

Overworld sampleOverworld() {
    constexpr int biomes = 6;
    Overworld areas(160);
    // Each block depends on all draws before it, so adding, dropping or reordering a draw changes
    // the rest of the sample.
    Lcg random{20261218u};
    for (std::size_t a = 0; a < areas.size(); ++a) {
        // The world is 16 areas wide and 10 high; biomes come in bands.
        const auto biome = static_cast<TileNumber>(((a / 16) / 2 + (a % 16) / 6) % biomes);
        // Area 95 lies in row 5, column 15: biome 2 + 2 = 4, ground 128. Ground with its scatter
        // ends at 163, below the paths at 200.
        const TileNumber ground = static_cast<TileNumber>(32 * biome);
        const std::size_t pathRow = 3 + a % 9;
        const std::size_t pathColumn = 2 + (a * 7) % 12;
        const bool hasLake = biome % 2 == 1;
        for (std::size_t n = 0; n < areaBlocks; ++n) {
            const std::size_t row = n / 16;
            const std::size_t column = n % 16;
            BlockDef block = uniform(ground);
            const std::uint32_t roll = random.below(100);
            if (roll < 25) {
                // Ground with scattered grass, stones or flowers.
                for (TileNumber& tile : block.tiles) tile = static_cast<TileNumber>(ground + random.below(4));
            }
            // Paths come first, so they run across a lake, and they replace ground whose scatter
            // has already been drawn.
            if (row == pathRow || column == pathColumn) {
                const TileNumber path = static_cast<TileNumber>(200 + 4 * biome);
                const bool crossing = row == pathRow && column == pathColumn;
                block = crossing ? uniform(static_cast<TileNumber>(path + 3))
                                 : BlockDef{{path, static_cast<TileNumber>(path + (row == pathRow ? 1 : 2)), path, path}};
            } else if (hasLake && row >= 10 && column >= 9) {
                const TileNumber water = static_cast<TileNumber>(400 + 8 * biome);
                const bool shore = row == 10 || column == 9;
                block = shore ? BlockDef{{static_cast<TileNumber>(water + 1), static_cast<TileNumber>(water + 1), water, water}}
                              : uniform(water);
            } else if (roll >= 97) {
                // A house, sign or chest: drawn from a large tile range, so
                // nearly every one is a block of its own.
                for (TileNumber& tile : block.tiles) tile = static_cast<TileNumber>(1000 + random.below(2900));
            }
            areas[a][n] = block;
        }
    }
    return areas;
}

Overworld worstCaseOverworld() {
    Overworld areas(160);
    // The last distinct block, 8870, lands in area 34 at record 166.
    for (std::size_t r = 0; r < 160 * areaBlocks; ++r) {
        areas[r / areaBlocks][r % areaBlocks] = repeatingRecord(r, distinctBeforeFull);
    }
    return areas;
}

Overworld fullSetOverworld(int area, int record) {
    const std::size_t full = static_cast<std::size_t>(area) * areaBlocks + static_cast<std::size_t>(record);
    // An earlier position would overwrite one of the 8871 blocks and leave the total at 8871. The
    // first accepted is area 34, record 167; area 159, record 255 is the last record of all.
    if (full < distinctBeforeFull) throw std::invalid_argument("the full set needs 8871 records before it");
    Overworld areas(160);
    for (std::size_t r = 0; r < 160 * areaBlocks; ++r) {
        areas[r / areaBlocks][r % areaBlocks] =
            r == full ? distinctBlock(distinctBeforeFull) : repeatingRecord(r, distinctBeforeFull);
    }
    return areas;
}

Overworld identicalAreasOverworld() {
    Overworld areas(160);
    for (std::size_t k = 0; k < areaBlocks; ++k) areas[0][k] = distinctBlock(k);
    for (AreaBlocks& blocks : areas) blocks = areas[0];
    return areas;
}

// dir must exist already. A failure throws and leaves the areas written before it.
void writeOverworld(const std::filesystem::path& dir, const Overworld& areas) {
    for (std::size_t a = 0; a < areas.size(); ++a) {
        AreaFileName name;
        areaFileName(name, static_cast<int>(a), ".q16");
        const Q16Bytes bytes = encodeQ16Records(areas[a]);
        writeBytes(dir / name, bytes.data(), bytes.size());
    }
}

void writeBlankRom(const std::filesystem::path& path, std::size_t size, unsigned char fill) {
    const std::string bytes(size, static_cast<char>(fill));
    writeBytes(path, bytes.data(), bytes.size());
}

}  // namespace quarn::workspace
