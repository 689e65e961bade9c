/*
 * Reads the area files once, in the constructor, into the records of each area in file order and
 * the areas that use each distinct record; the queries only look these up.
 */
#include "tests/support/block_oracle.h"

namespace quarn::test {

BlockOracle::BlockOracle(const std::filesystem::path& dir) {
    for (int n = 0; n < 160; ++n) {
        const Bytes file = readFile(dir / areaName(n, ".q16"));
        for (std::size_t k = 0; k < 256; ++k) {
            Record record;
            // Checked access: a file under 2048 bytes throws.
            for (std::size_t i = 0; i < 8; ++i) record[i] = file.at(8 * k + i);
            records[n].push_back(record);
            // A set, so a record repeated within one area still counts as that area's own.
            users[record].insert(n);
        }
    }
}

int BlockOracle::ownCount(int n) const {
    int count = 0;
    for (const auto& [record, areas] : users) count += areas == std::set<int>{n};
    return count;
}

std::string BlockOracle::picture(int n) const {
    std::string text;
    for (std::size_t k = 0; k < 256; ++k) {
        text += own(n, k) ? '#' : '.';
        text += k % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

std::string BlockOracle::ownCells(int n) const {
    std::string cells;
    for (std::size_t k = 0; k < 256; ++k) {
        if (!own(n, k)) continue;
        if (!cells.empty()) cells += ' ';
        // Record 35 is column 3, row 2 of the blocks: "6,4".
        cells += std::to_string(2 * (k % 16)) + "," + std::to_string(2 * (k / 16));
    }
    return cells;
}

}  // namespace quarn::test
