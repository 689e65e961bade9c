// The blocks of the 160 areas as the tests work them out, from the Q16
// files' 8-byte records alone: which areas hold each distinct record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace quarn::test {

struct BlockOracle {
    using Record = std::array<std::uint8_t, 8>;
    std::vector<Record> records[160];
    std::map<Record, std::set<int>> users;

    // Reads OW000.q16 .. OW159.q16 of dir (2048 bytes each).
    explicit BlockOracle(const std::filesystem::path& dir);

    int total() const { return static_cast<int>(users.size()); }
    // Whether record k of area n is a block no other area holds.
    bool own(int n, std::size_t k) const { return users.at(records[n][k]).size() == 1; }
    // The distinct blocks that area n alone holds.
    int ownCount(int n) const;
    // 16 lines of 16 characters, '#' for an own record, '.' for another, a
    // space between them.
    std::string picture(int n) const;
    // The top-left cells "X,Y" of the 2 x 2 cells of each own record, in
    // record order, a space between them.
    std::string ownCells(int n) const;
};

}  // namespace quarn::test
