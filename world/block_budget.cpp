#include "world/block_budget.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compiler/block_set.h"
#include "formats/area_name.h"
#include "formats/q16.h"
#include "formats/world_file.h"
#include "system/output_file.h"
#include "system/platform.h"
#include "world/png_image.h"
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

constexpr int limit = static_cast<int>(blockSetCapacity);

struct BlockBudget {
    int total = 0;
    int added[areaCount] = {};  // distinct blocks first met in the area
    int own[areaCount] = {};    // blocks used in no other area
    int stopArea = -1;          // where Quarnpack's set is full, or -1
    int stopRecord = -1;
};

// The slot of block in uses: where it is, or the empty slot it goes in.
BlockUse& useOf(std::uint64_t key) {
    const std::uint64_t mixed = key * 0x9E3779B97F4A7C15ULL;
    std::size_t slot = static_cast<std::size_t>(mixed >> 48) & (useSlots - 1);
    while (uses[slot].used && uses[slot].block != key) slot = (slot + 1) & (useSlots - 1);
    return uses[slot];
}

// Fills uses from the 160 areas: the total, the blocks each area adds and
// each area's own. When Quarnpack would stop is worked out from where the
// total reaches the set's capacity: every record after that one fails,
// a repeat too.
void countUses(BlockBudget& budget) {
    uses.fill(BlockUse{});
    int fullAt = -1;  // the record, counted over the areas, that fills the set
    for (int area = 0; area < areaCount; ++area) {
        for (std::size_t k = 0; k < areaBlocks; ++k) {
            const std::uint64_t key = blockKey(areaBlocksRead[area][k]);
            BlockUse& use = useOf(key);
            if (!use.used) {
                use = BlockUse{key, static_cast<std::uint8_t>(area), true, false};
                ++budget.added[area];
                if (++budget.total == limit) fullAt = area * static_cast<int>(areaBlocks) + static_cast<int>(k);
            } else if (use.firstArea != area) {
                use.shared = true;
            }
        }
    }
    for (const BlockUse& use : uses) {
        if (use.used && !use.shared) ++budget.own[use.firstArea];
    }
    const int after = fullAt + 1;
    if (fullAt >= 0 && after < areaCount * static_cast<int>(areaBlocks)) {
        budget.stopArea = after / static_cast<int>(areaBlocks);
        budget.stopRecord = after % static_cast<int>(areaBlocks);
    }
}

BlockBudget countBlocks() {
    BlockBudget budget;
    countUses(budget);
    // Quarnpack's own set, for where it stops: once it holds 8872 blocks the
    // next record fails, a repeat too.
    budget.stopArea = -1;
    budget.stopRecord = -1;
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
    return budget;
}

// Whether record k of area is a block that no other area uses.
bool ownRecord(int area, std::size_t k) {
    const BlockUse& use = useOf(blockKey(areaBlocksRead[area][k]));
    return !use.shared && use.firstArea == area;
}

// "N distinct blocks, M under Quarnpack's limit of 8872." and the others.
void printTotal(int total) {
    std::printf("%d distinct block%s, ", total, total == 1 ? "" : "s");
    if (total < limit) std::printf("%d under Quarnpack's limit of %d.\n", limit - total, limit);
    else if (total == limit) std::printf("exactly Quarnpack's limit of %d.\n", limit);
    else std::printf("%d over Quarnpack's limit of %d.\n", total - limit, limit);
}

void printStop(const BlockBudget& budget) {
    if (budget.stopArea >= 0) {
        std::printf("Quarnpack would stop in OW%03d, at record %d: its set is full there (TOO MANY UNIQUE TILES).\n",
                    budget.stopArea, budget.stopRecord);
    }
}

// The area that name gives ("OW095" or "OW095.q16"), or -1.
int areaNamed(const char* name) {
    if (name[0] != 'O' || name[1] != 'W') return -1;
    int area = 0;
    for (int i = 2; i < 5; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        area = 10 * area + (name[i] - '0');
    }
    if (name[5] != '\0' && std::strcmp(name + 5, ".q16") != 0) return -1;
    return area < areaCount ? area : -1;
}

// The picture of the overworld's blocks: the areas in their world layout,
// each a label with its count of own blocks over 16 x 16 squares of 4 x 4
// pixels, one a block; 1-pixel outlines around and between the areas.
constexpr int blockPixels = 4;
constexpr int areaSidePixels = 16 * blockPixels;
constexpr int digitScale = 2;
constexpr int labelMargin = 2;
constexpr int labelHeight = 2 * labelMargin + digitScale * smallDigitHeight;  // 14
constexpr int cellWidth = 1 + areaSidePixels;                                // an outline, then the area
constexpr int cellHeight = 1 + labelHeight + areaSidePixels;
constexpr int imageWidth = worldColumns * cellWidth + 1;                        // 1041
constexpr int imageHeight = areaCount / worldColumns * cellHeight + 1;          // 791
constexpr std::size_t imageSize = pngImageSize(imageWidth, imageHeight);
unsigned char image[imageSize];

// Palette entries: white paper, grey for a shared block, red for an own
// one, black ink for the outlines and the digits.
constexpr unsigned paper = 0, sharedColour = 1, ownColour = 2, ink = 3;
constexpr std::uint8_t palette[12] = {255, 255, 255, 176, 176, 176, 224, 32, 32, 0, 0, 0};

// Each record's block used in no other area; each area's count.
bool ownBlock[areaCount][areaBlocks];
int ownCount[areaCount];

unsigned budgetPixel(int x, int y) {
    const int inX = x % cellWidth - 1, inY = y % cellHeight - 1;
    if (inX < 0 || inY < 0) return ink;
    const int area = y / cellHeight * worldColumns + x / cellWidth;
    if (inY >= labelHeight) {
        const int k = (inY - labelHeight) / blockPixels * 16 + inX / blockPixels;
        return ownBlock[area][k] ? ownColour : sharedColour;
    }
    // The count, its digits 3 x 5 made twice as large, one unit apart.
    const int row = inY - labelMargin, column = inX - labelMargin;
    constexpr int advance = digitScale * (smallDigitWidth + 1);
    if (row < 0 || row >= digitScale * smallDigitHeight || column < 0 || column % advance >= digitScale * smallDigitWidth) {
        return paper;
    }
    int digits[3];
    int count = 0;
    for (int n = ownCount[area]; count == 0 || n > 0; n /= 10) digits[count++] = n % 10;
    const int at = column / advance;
    if (at >= count) return paper;
    return smallDigitPixel(digits[count - 1 - at], column % advance / digitScale, row / digitScale) ? ink : paper;
}

}  // namespace

int reportBlockBudget() {
    if (!readQ16Areas()) return 1;
    const BlockBudget budget = countBlocks();

    std::fputs("160 areas: ", stdout);
    printTotal(budget.total);
    printStop(budget);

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

int reportAreaBlocks(const char* name) {
    const int area = areaNamed(name);
    if (area < 0) {
        std::printf("Not an area: %s (OW000 to OW159, with or without .q16)\n", name);
        return 1;
    }
    if (!readQ16Areas()) return 1;
    BlockBudget budget;
    countUses(budget);
    const int own = budget.own[area];
    std::printf("OW%03d: %d block%s used in no other area; the 160 areas use ", area, own, own == 1 ? "" : "s");
    printTotal(budget.total);
    printStop(budget);
    std::fputs("\nIts 256 blocks, row by row as the records are: # used in no other area, . in another too\n", stdout);
    for (std::size_t k = 0; k < areaBlocks; ++k) {
        std::fputc(ownRecord(area, k) ? '#' : '.', stdout);
        std::fputc(k % 16 == 15 ? '\n' : ' ', stdout);
    }
    if (own == 0) {
        std::printf("\nEvery block of OW%03d is used in another area too: simplifying it frees none.\n", area);
    } else {
        std::printf("\nMade like blocks of other areas, these %d would free %d: the 160 areas would use %d of the %d.\n", own,
                    own, budget.total - own, limit);
    }
    return budget.stopArea >= 0 ? 1 : 0;
}

int writeBlockImage(const char* path) {
    if (!readQ16Areas()) return 1;
    BlockBudget budget;
    countUses(budget);
    for (int area = 0; area < areaCount; ++area) {
        ownCount[area] = budget.own[area];
        for (std::size_t k = 0; k < areaBlocks; ++k) ownBlock[area][k] = ownRecord(area, k);
    }
    writePngImage(image, PngPicture{imageWidth, imageHeight, &palette, budgetPixel});
    const bool unchanged = fileHolds(path, image, sizeof image);
    if (!unchanged) {
        OutputFile out;
        if (!openOutputFile(out, path)) {
            std::printf("Error creating %s\n", path);
            if (outputFailureReason()[0] != '\0') std::printf("%s\n", outputFailureReason());
            return 1;
        }
        const bool written = std::fwrite(image, 1, sizeof image, out.file) == sizeof image;
        if (!written) {
            noteFailure();
            abandonOutputFile(out);
        }
        if (!written || !commitOutputFile(out)) {
            std::printf("Error writing %s\n", path);
            if (outputFailureReason()[0] != '\0') std::printf("%s\n", outputFailureReason());
            return 1;
        }
    }
    std::printf("Drew the blocks of the 160 areas into %s (%d x %d): ", path, imageWidth, imageHeight);
    printTotal(budget.total);
    std::printf("%d file%s replaced, %d already up to date\n", unchanged ? 0 : 1, unchanged ? "s" : "", unchanged ? 1 : 0);
    return budget.stopArea >= 0 ? 1 : 0;
}

}  // namespace quarn
