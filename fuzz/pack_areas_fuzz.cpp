// Quarnpack's area conversion over a run of arbitrary Q16 contents, then
// the packing of the block set into the quadrant tables.
//
// The input is a small program for a generator, so that a short input can
// describe a run of many areas, and so many distinct blocks that the block
// set fills up: 35 areas of fresh blocks (71 input bytes) are 8960
// distinct blocks, past the 8872 the set holds.
//
//   byte 0         number of areas in the run: 1 + byte % 160
//   then per area  one opcode byte and its operands; bytes past the end of
//                  the input read as 0, so a short input ends in repeats
//     op % 4 == 0  repeat: 256 blocks drawn from the distinct blocks so far
//                  (the all-zero block while there are none), by a
//                  generator seeded with the next byte and the area number
//     op % 4 == 1  fresh: 256 blocks never generated before in this run;
//                  fresh block k holds k as its top-left tile, and the next
//                  byte spreads the other three over all 16 bits
//     op % 4 == 2  mixed: record by record fresh or repeat, fresh with a
//                  chance of (next byte) / 256
//     op % 4 == 3  raw: the Q16 file is the next n input bytes, n the next
//                  two bytes (big-endian) % 2049; a shorter file reads 0xFF
//                  past its end, like any short Q16 file
//
// Checked against a model of the block set, a table of its own:
// every Q32 index is the block's index in order of first appearance and
// lies below the block count; the area holding the record that finds the
// set full of 8872 blocks fails, its Q32 file keeps exactly the indices of
// the records before it, and the run stops there, as Quarnpack's does. The
// packed tables then decode to the low 12 bits of every block, zero for the
// entries past the count, and end in four zero bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/area_conversion.h"
#include "compiler/block_set.h"
#include "compiler/block_set48.h"
#include "compiler/log.h"
#include "formats/area_name.h"
#include "formats/q16.h"
#include "fuzz/fuzz_support.h"

namespace quarn::fuzz {
namespace {

namespace fs = std::filesystem;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t next = 0;
    std::uint8_t byte() { return next < size ? data[next++] : 0; }
};

struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// The block set as a model: the blocks in order of first appearance, found
// again through a table of their own (linear probing over 2^15 slots, a
// slot holding entry + 1), kept for the whole process so that an input
// costs no allocation.
struct Model {
    static constexpr std::size_t slots = 1u << 15;
    std::vector<BlockDef> blocks;
    std::vector<std::uint32_t> table;

    Model() : table(slots) { blocks.reserve(blockSetCapacity); }
    void clear() {
        blocks.clear();
        std::fill(table.begin(), table.end(), 0u);
    }
    // Index of the block, appended when new.
    std::uint16_t indexOf(const BlockDef& block) {
        std::uint64_t key = 0;
        for (TileNumber tile : block.tiles) key = key << 16 | tile;
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 49);
        for (; table[slot] != 0; slot = (slot + 1) % slots) {
            if (blocks[table[slot] - 1] == block) return static_cast<std::uint16_t>(table[slot] - 1);
        }
        blocks.push_back(block);
        table[slot] = static_cast<std::uint32_t>(blocks.size());
        return static_cast<std::uint16_t>(blocks.size() - 1);
    }
};

struct Generator {
    std::uint32_t fresh = 0;  // fresh blocks made so far in the run
    BlockDef makeFresh(std::uint8_t spread) {
        const std::uint32_t k = fresh++;
        const std::uint32_t s = spread;
        return BlockDef{{static_cast<TileNumber>(k), static_cast<TileNumber>(k * 40503u + s * 257u),
                         static_cast<TileNumber>(s << 8 | (k & 0xFFu)), static_cast<TileNumber>(~k ^ (s << 4))}};
    }
    static BlockDef repeat(const Model& model, Lcg& random) {
        if (model.blocks.empty()) return BlockDef{};
        return model.blocks[random.next() % model.blocks.size()];
    }
};

// The bytes of one area's Q16 file, as the input describes them.
std::vector<std::uint8_t> areaFile(Input& input, Generator& generator, const Model& model, int area) {
    const std::uint8_t op = input.byte();
    AreaBlocks blocks{};
    switch (op % 4) {
    case 0: {
        Lcg random{static_cast<std::uint32_t>(input.byte() << 8 | area)};
        for (BlockDef& block : blocks) block = Generator::repeat(model, random);
        break;
    }
    case 1: {
        const std::uint8_t spread = input.byte();
        for (BlockDef& block : blocks) block = generator.makeFresh(spread);
        break;
    }
    case 2: {
        const std::uint8_t chance = input.byte();
        Lcg random{static_cast<std::uint32_t>(chance << 8 | area)};
        for (BlockDef& block : blocks) {
            block = (random.next() & 0xFF) < chance ? generator.makeFresh(chance) : Generator::repeat(model, random);
        }
        break;
    }
    default: {
        const std::size_t high = input.byte();
        const std::size_t wanted = (high << 8 | input.byte()) % (q16FileSize + 1);
        std::vector<std::uint8_t> raw;
        while (raw.size() < wanted && input.next < input.size) raw.push_back(input.byte());
        return raw;
    }
    }
    // The repeats draw from the set before this area: the model only grows
    // once the area's file is made.
    return test::q16OfBlocks(blocks);
}

// convertArea works on the current folder: the scratch folder, for one input.
struct InScratch {
    fs::path before = fs::current_path();
    InScratch() { fs::current_path(scratchDir()); }
    ~InScratch() { fs::current_path(before); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;
};

// A converted area's Q32 file, written to its temporary file and flushed,
// is copied to the Q32 file's name here, where the run would commit it with
// the others (without the sync per area that would slow every input down).
bool convert(int area, BlockSet64& blockSet) {
    CompilerLog log;  // messages to the console only
    static OutputFile q32;
    AreaFiles files;
    files.q32 = &q32;
    const bool converted = convertArea(area, blockSet, log, files);
    if (!converted) {
        closeAreaFiles(files);
        return false;
    }
    if (!files.changed) return true;
    const test::Bytes written = test::readFile(q32.temporary);
    test::writeFile(q32.target, written);
    abandonOutputFile(q32);
    return true;
}

BlockSet64 set;
BlockSet48 packed;
Model reference;

}  // namespace
}  // namespace quarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    using namespace quarn::fuzz;
    Input input{data, size};
    const int areas = 1 + input.byte() % areaCount;
    Generator generator;
    reference.clear();
    resetBlockSet(set);
    const InScratch inScratch;

    for (int area = 0; area < areas; ++area) {
        const std::vector<std::uint8_t> file = areaFile(input, generator, reference, area);
        test::writeFile(scratchDir() / test::areaName(area, ".q16"), file);

        std::vector<std::uint8_t> q32;
        bool full = false;
        for (const BlockDef& block : test::blocksOfQ16(file)) {
            if (reference.blocks.size() == blockSetCapacity) {
                full = true;
                break;
            }
            const std::uint16_t index = reference.indexOf(block);
            q32.push_back(static_cast<std::uint8_t>(index & 0xFF));
            q32.push_back(static_cast<std::uint8_t>(index >> 8));
        }

        std::remove((scratchDir() / test::areaName(area, ".q32")).string().c_str());  // see test::writeFile
        QUARN_FUZZ_CHECK(convert(area, set) == !full);
        // A failed area writes nothing.
        if (full) {
            QUARN_FUZZ_CHECK(!std::filesystem::exists(scratchDir() / test::areaName(area, ".q32")));
            break;
        }
        const std::string written = test::readText(scratchDir() / test::areaName(area, ".q32"));
        QUARN_FUZZ_CHECK(written == std::string(q32.begin(), q32.end()));
        QUARN_FUZZ_CHECK(set.count == reference.blocks.size());
        for (std::size_t k = 0; k + 1 < written.size(); k += 2) {
            const unsigned index = static_cast<unsigned char>(written[k]) | static_cast<unsigned>(static_cast<unsigned char>(written[k + 1])) << 8;
            QUARN_FUZZ_CHECK(index < set.count);
        }
        if (full) break;
    }

    for (std::size_t b = 0; b < blockSetCapacity; ++b) {
        QUARN_FUZZ_CHECK(set.entries[b] == (b < reference.blocks.size() ? reference.blocks[b] : BlockDef{}));
    }
    packBlockSet48(set, packed);
    for (std::size_t q = 0; q < 4; ++q) {
        const QuadrantTable& table = packed.tables[q];
        for (std::size_t b = 0; b < blockSetCapacity; ++b) {
            const unsigned tile = b < reference.blocks.size() ? reference.blocks[b].tiles[q] : 0u;
            QUARN_FUZZ_CHECK(test::tileInQuadrantTable(table.data(), b) == (tile & 0x0FFFu));
        }
        for (std::size_t i = blockGroups * groupEntrySize; i < quadrantTableSize; ++i) QUARN_FUZZ_CHECK(table[i] == 0);
    }
    return 0;
}
