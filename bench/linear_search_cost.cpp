// What building the block set by an in-order search of its filled entries
// would cost on a workspace: the number of entry comparisons, counted without
// doing the search. A record whose block is entry i compares entries 0 to i;
// a new block is compared with all filled entries, then appended.
//
//   linear_search_cost WORKSPACE
//
// Prints the total, then the comparisons of the appended and of the found
// records. Counting stops where a Quarnpack run would, at a block that finds
// the set full.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "compiler/block_set.h"
#include "formats/area_name.h"
#include "formats/q16.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKSPACE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path workspace = argv[1];
    // Block (its four tile numbers as one 64-bit key) -> entry number.
    std::unordered_map<std::uint64_t, std::uint64_t> entries;
    std::uint64_t appendComparisons = 0;
    std::uint64_t findComparisons = 0;
    std::uint64_t appended = 0;
    std::uint64_t found = 0;
    bool full = false;
    for (int area = 0; area < quarn::areaCount && !full; ++area) {
        quarn::AreaFileName name;
        quarn::areaFileName(name, area, ".q16");
        const std::string path = (workspace / name).string();
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            std::perror(path.c_str());
            return 1;
        }
        const quarn::AreaBlocks blocks = quarn::readQ16Blocks(file);
        std::fclose(file);
        for (const quarn::BlockDef& block : blocks) {
            if (entries.size() >= quarn::blockSetCapacity) {
                full = true;
                break;
            }
            std::uint64_t key = 0;
            for (quarn::TileNumber tile : block.tiles) key = key << 16 | tile;
            const auto [entry, added] = entries.try_emplace(key, entries.size());
            if (added) {
                appendComparisons += entry->second;
                ++appended;
            } else {
                findComparisons += entry->second + 1;
                ++found;
            }
        }
    }
    std::printf("%llu comparisons: %llu for %llu appended blocks, %llu for %llu found ones%s\n",
                static_cast<unsigned long long>(appendComparisons + findComparisons),
                static_cast<unsigned long long>(appendComparisons), static_cast<unsigned long long>(appended),
                static_cast<unsigned long long>(findComparisons), static_cast<unsigned long long>(found),
                full ? " (the set filled up)" : "");
    return 0;
}
