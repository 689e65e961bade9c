// What the check, unpack and show tests share: the workspace packed by the
// real Quarnpack, and the Q16 cells, Q32 indices and ROM tables read here
// from their layouts (the tables through tests/model), apart from the
// program's readers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn::packed {

using test::Bytes;
using workspace::Overworld;

// Quadrant table q of the ROM starts at tableAt[q].
inline constexpr std::size_t tableAt[4] = {0x18000, 0x1B400, 0x20000, 0x23400};

std::string area(int n, const char* extension);

// Offset of the high byte of cell (row, column) in a Q16 file.
std::size_t cellOffset(std::size_t row, std::size_t column);
unsigned cellOf(const Bytes& q16, std::size_t row, std::size_t column);
void setCell(const std::filesystem::path& q16, std::size_t row, std::size_t column, unsigned tile);

// The block indices of a Q32 file: value k little-endian at offset 2k.
std::vector<unsigned> indicesOf(const std::filesystem::path& q32);

// The area that the ROM and the area's Q32 file describe, as a Q16 file.
Bytes areaInRom(const Bytes& rom, const std::filesystem::path& q32);

// The sample with tile numbers that use bits 15-12 in area 003: the ROM
// keeps bits 11-0 of them.
Overworld withHighBits();

class PackedWorld : public ::testing::Test {
protected:
    test::TempDir dir;

    test::RunResult run(const std::vector<std::string>& args) const {
        return test::runProgram(QUARNWORLD_EXE, args, dir.path());
    }
    // The areas written, a ROM of 1 MiB packed with the real Quarnpack.
    void pack(const Overworld& areas) const {
        workspace::writeOverworld(dir.path(), areas);
        pack();
    }
    void pack() const {
        workspace::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x5A);
        const test::RunResult packed = test::runProgram(QUARNPACK_EXE, {"overworld.sfc"}, dir.path());
        ASSERT_EQ(packed.status, 1) << packed.output;
    }
};

}  // namespace quarn::packed
