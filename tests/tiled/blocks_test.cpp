// "Show Blocks of Its Own" and the block count after each save, in the real
// Tiled (show_blocks_probe.js drives it): the cells selected are the
// tests' own account of the area's blocks, and what the extension says is
// what Quarnworld blocks says of the same areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/block_oracle.h"
#include "tests/support/tiled.h"
#include "tests/support/tmx_expect.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using workspace::Overworld;

// Cell x, y of a Q16 file: the high byte of its tile number.
std::size_t offsetOfCell(int x, int y) {
    return static_cast<std::size_t>(8 * (16 * (y / 2) + x / 2) + 4 * (y % 2) + 2 * (x % 2));
}

struct Edit {
    int area;
    int x, y;
    unsigned tile;
};

// Area 094 given, at cells 0,0 to 1,1, the first block that area 095 alone
// has in the demo.
std::vector<Edit> ownBlockOf95CopiedInto94() {
    const test::TempDir dir;
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    const test::BlockOracle oracle(dir.path());
    std::size_t k = 0;
    while (!oracle.own(95, k)) ++k;
    const test::BlockOracle::Record& record = oracle.records[95][k];
    std::vector<Edit> edits;
    for (std::size_t q = 0; q < 4; ++q) {
        edits.push_back(Edit{94, static_cast<int>(q % 2), static_cast<int>(q / 2),
                             unsigned{record[2 * q]} << 8 | record[2 * q + 1]});
    }
    return edits;
}

// Every record distinct but area 000's odd ones, which are area 001's:
// far over the limit, area 000 with 128 blocks of its own.
Overworld overTheLimit() {
    Overworld areas(160);
    for (std::size_t r = 0; r < 160 * 256; ++r) areas[r / 256][r % 256] = workspace::distinctBlock(r);
    for (std::size_t k = 1; k < 256; k += 2) areas[0][k] = areas[1][k];
    return areas;
}

// The first line Quarnworld prints, and its whole output.
struct Said {
    int status;
    std::string first;
    std::string output;
};

Said quarnworld(const std::vector<std::string>& args, const fs::path& dir) {
    const test::RunResult result = test::runProgram(QUARNWORLD_EXE, args, dir);
    return Said{result.status, result.output.substr(0, result.output.find('\n')), result.output};
}

// The warning the extension gives when Quarnpack would stop, put together
// from what Quarnworld blocks prints: its first line, where Quarnpack stops,
// and its list of the areas with the most blocks of their own.
std::string stopWarning(const std::string& blocksOutput) {
    std::istringstream lines(blocksOutput);
    std::string first, stop, line, list;
    std::getline(lines, first);
    std::getline(lines, stop);
    const std::regex ownRow(R"(  (OW\d{3}) +(\d+))");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, match, ownRow)) continue;
        list += (list.empty() ? "" : ", ") + match[1].str() + " " + match[2].str();
    }
    return first + " " + stop + " Areas with the most blocks used in no other area: " + list;
}

TEST(ShowBlocksInTiled, SelectsTheAreasOwnBlocksAndSaysWhatQuarnworldBlocksSays) {
    if (test::tiledProgram().empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << test::tiledMissing() << "; Show Blocks of Its Own was not tried ***";
    }
    struct Case {
        const char* what;
        Overworld areas;
        int area;
        std::vector<Edit> edits;  // made in Tiled before the action, only area's saved
    };
    const Case cases[] = {
        {"the demo", workspace::sampleOverworld(), 95, {}},
        {"the demo, an unsaved edit that makes a new block", workspace::sampleOverworld(), 95,
         {{95, 2, 2, 3897}, {95, 3, 2, 3898}, {95, 2, 3, 3899}, {95, 3, 3, 3900}}},
        {"the demo, an unsaved edit in another area that uses one of its blocks", workspace::sampleOverworld(), 95,
         ownBlockOf95CopiedInto94()},
        {"160 identical areas: no block of its own", workspace::identicalAreasOverworld(), 7, {}},
        {"8871 distinct blocks", workspace::worstCaseOverworld(), 0, {}},
        {"8872 blocks, the last at the end of area 100: Quarnpack stops", workspace::fullSetOverworld(100, 255), 0, {}},
        {"over the limit", overTheLimit(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = test::areaName(c.area, ".q16");
        const test::TempDir inTiled, expected;
        workspace::writeOverworld(inTiled.path(), c.areas);
        workspace::writeOverworld(expected.path(), c.areas);
        test::writeTileset(inTiled.path());
        std::string editList;
        for (const Edit& e : c.edits) {
            const fs::path file = expected / test::areaName(e.area, ".q16");
            editList += test::areaName(e.area, ".q16") + " " + std::to_string(e.x) + " " + std::to_string(e.y) + " " +
                        std::to_string(e.tile) + "\n";
            test::Bytes bytes = test::readFile(file);
            bytes[offsetOfCell(e.x, e.y)] = static_cast<std::uint8_t>(e.tile >> 8);
            bytes[offsetOfCell(e.x, e.y) + 1] = static_cast<std::uint8_t>(e.tile & 0xFF);
            test::writeFile(file, bytes);
        }
        const test::Bytes edited = test::readFile(expected / name);
        if (!c.edits.empty()) test::writeFile(inTiled / "blocks.edit", editList);

        std::vector<test::Bytes> before;
        for (int n = 0; n < 160; ++n) before.push_back(test::readFile(inTiled / test::areaName(n, ".q16")));
        const test::RunResult run = test::runTiled(inTiled.path(), {"--new-instance", name},
                                                   {QUARN_TILED_EXTENSION, QUARN_SHOW_BLOCKS_PROBE_SCRIPT});
        ASSERT_TRUE(fs::exists(inTiled / "blocks.report")) << "Tiled did not finish (status " << run.status << "):\n"
                                                          << run.output;
        const test::BlockOracle oracle(expected.path());
        const Said area = quarnworld({"blocks", name}, expected.path());
        const Said budget = quarnworld({"blocks"}, expected.path());
        ASSERT_EQ(area.status, budget.status);
        const std::string warning = budget.status == 0 ? "" : "warn " + stopWarning(budget.output) + "\n";
        EXPECT_EQ(test::readText(inTiled / "blocks.report"),
                  "log " + area.first + "\n" + warning + "cells " + oracle.ownCells(c.area) + "\n" + "undone 30,30\n" + "log " + name +
                      " saved. " + budget.first + "\n" + warning + "done\n");
        EXPECT_EQ(area.first.substr(0, area.first.find(' ')),
                  test::areaName(c.area, ":"));  // the line is the area's, not the world's
        EXPECT_NE(area.first.find(": " + std::to_string(oracle.ownCount(c.area)) + " block"), std::string::npos);
        EXPECT_NE(budget.first.find(": " + std::to_string(oracle.total()) + " distinct"), std::string::npos);
        for (int n = 0; n < 160; ++n) {
            const std::string file = test::areaName(n, ".q16");
            if (n != c.area) {
                EXPECT_EQ(test::readFile(inTiled / file), before[static_cast<std::size_t>(n)]) << file;
            }
        }
        EXPECT_EQ(test::readFile(inTiled / name), edited) << "the save";
    }
}

TEST(ShowBlocksInTiled, AMissingAreaIsNamed) {
    if (test::tiledProgram().empty()) {
        GTEST_SKIP() << "*** SKIPPED: " << test::tiledMissing() << "; Show Blocks of Its Own was not tried ***";
    }
    const test::TempDir dir;
    workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
    test::writeTileset(dir.path());
    fs::remove(dir / "OW042.q16");
    const test::RunResult run =
        test::runTiled(dir.path(), {"--new-instance", "OW095.q16"}, {QUARN_TILED_EXTENSION, QUARN_SHOW_BLOCKS_PROBE_SCRIPT});
    ASSERT_TRUE(fs::exists(dir / "blocks.report")) << "Tiled did not finish (status " << run.status << "):\n" << run.output;
    const std::string folder = dir.path().generic_string();
    EXPECT_EQ(test::readText(dir / "blocks.report"),
              "error Show Blocks of Its Own: no OW042.q16 in " + folder + "\n"
              "cells 30,30\n"  // the selection the probe made, left as it was
              "undone \n"
              "log OW095.q16 saved. The blocks of the 160 areas are not counted: no OW042.q16 in " + folder + "\n"
              "done\n");
}

}  // namespace
}  // namespace quarn
