#include "world/block_budget.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compiler/block_set.h"
#include "formats/area_name.h"
#include "formats/q16.h"
#include "formats/world_file.h"
#include "world/world_areas.h"

namespace quarn {

namespace {

// Quarnpack's block set, filled as Quarnpack fills it.
BlockSet64 blockSet;

// The blocks of the overworld, however many, each with the first area
// that uses it and whether another area does too: an open-addressing set
// over the 40,960 records, filled in one pass in Quarnpack's order.
struct BlockUse {
    std::uint64_t block;
    std::uint8_t firstArea;
    bool used;    // the slot holds a block
    bool shared;  // an area after the first uses it too
};
constexpr std::size_t useSlots = 65536;  // a power of two, under 63% full
static_assert(useSlots > static_cast<std::size_t>(areaCount) * areaBlocks * 3 / 2);
std::array<BlockUse, useSlots> uses;

struct BlockBudget {
    int total = 0;
    int added[areaCount] = {};  // distinct blocks first met in the area
    int own[areaCount] = {};    // blocks used in no other area
    int stopArea = -1;          // where Quarnpack's set is full, or -1
    int stopRecord = -1;
};

BlockBudget countBlocks() {
    BlockBudget budget;
    // Quarnpack's own set, for where it stops: once it holds 8872 blocks the
    // next record fails, a repeat too.
    resetBlockSet(blockSet);
    for (int area = 0; area < areaCount && budget.stopArea < 0; ++area) {
        for (std::size_t k = 0; k < areaBlocks; ++k) {
            if (findOrAddBlock(blockSet, areaBlocksRead[area][k]) == blockSetFull) {
                budget.stopArea = area;
                budget.stopRecord = static_cast<int>(k);
                break;
            }
        }
    }
    uses.fill(BlockUse{});
    for (int area = 0; area < areaCount; ++area) {
        for (const BlockDef& block : areaBlocksRead[area]) {
            const std::uint64_t key = blockKey(block);
            std::uint64_t mixed = key * 0x9E3779B97F4A7C15ULL;
            std::size_t slot = static_cast<std::size_t>(mixed >> 48) & (useSlots - 1);
            while (uses[slot].used && uses[slot].block != key) slot = (slot + 1) & (useSlots - 1);
            BlockUse& use = uses[slot];
            if (!use.used) {
                use = BlockUse{key, static_cast<std::uint8_t>(area), true, false};
                ++budget.total;
                ++budget.added[area];
            } else if (use.firstArea != area) {
                use.shared = true;
            }
        }
    }
    for (const BlockUse& use : uses) {
        if (use.used && !use.shared) ++budget.own[use.firstArea];
    }
    return budget;
}

}  // namespace

int reportBlockBudget() {
    if (!readQ16Areas()) return 1;
    const BlockBudget budget = countBlocks();
    const int limit = static_cast<int>(blockSetCapacity);

    std::printf("160 areas: %d distinct block%s, ", budget.total, budget.total == 1 ? "" : "s");
    if (budget.total < limit) std::printf("%d under Quarnpack's limit of %d.\n", limit - budget.total, limit);
    else if (budget.total == limit) std::printf("exactly Quarnpack's limit of %d.\n", limit);
    else std::printf("%d over Quarnpack's limit of %d.\n", budget.total - limit, limit);
    if (budget.stopArea >= 0) {
        std::printf("Quarnpack would stop in OW%03d, at record %d: its set is full there (TOO MANY UNIQUE TILES).\n",
                    budget.stopArea, budget.stopRecord);
    }

    std::fputs("\nBlocks each area adds, in Quarnpack's order (row OW016, column +3 is OW019):\n      ", stdout);
    for (int column = 0; column < worldColumns; ++column) {
        char heading[8];
        std::snprintf(heading, sizeof heading, "+%d", column);
        std::printf("%5s", heading);
    }
    std::fputc('\n', stdout);
    for (int row = 0; row < areaCount / worldColumns; ++row) {
        std::printf("OW%03d ", row * worldColumns);
        for (int column = 0; column < worldColumns; ++column) std::printf(" %4d", budget.added[row * worldColumns + column]);
        std::fputc('\n', stdout);
    }

    // The ten areas with the most blocks of their own, lowest area first
    // among equals.
    int order[areaCount];
    for (int area = 0; area < areaCount; ++area) order[area] = area;
    std::sort(order, order + areaCount, [&](int a, int b) {
        return budget.own[a] != budget.own[b] ? budget.own[a] > budget.own[b] : a < b;
    });
    if (budget.own[order[0]] == 0) {
        std::fputs("\nEvery block is used in more than one area.\n", stdout);
    } else {
        std::fputs("\nAreas with the most blocks used in no other area (what simplifying each saves):\n", stdout);
        for (int rank = 0; rank < 10 && budget.own[order[rank]] > 0; ++rank) {
            std::printf("  OW%03d %4d\n", order[rank], budget.own[order[rank]]);
        }
    }
    return budget.stopArea >= 0 ? 1 : 0;
}

}  // namespace quarn
