// Quarnworld check against the real Quarnpack: the areas that differ from
// the ROM and their Q32 files, named; and what check and unpack (one reader)
// cannot read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "tests/model/model.h"

#include "tests/support/support.h"
#include "tests/world/packed_world_fixture.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace packed;

// Each case edits cells of Q16 files only and compares check's whole output: one line for each
// area that differs, in the order of the areas, then the summary.
TEST_F(PackedWorld, CheckNamesTheEditedAreasTheirBlocksAndFirstCells) {
    struct Edit {
        int area;
        std::size_t row, column;
        unsigned tile;  // flipBit12: the cell's own tile with bit 12 flipped
    };
    // Past the 16 bits of a cell, so no tile that an edit could name is mistaken for it.
    constexpr unsigned flipBit12 = 0x10000;
    struct Line {
        std::string text;  // "%o": the tile that the cell below held when packed
        // Left at -1 by a line with no tile to fill in, such as the summary.
        int area = -1;
        std::size_t row = 0, column = 0;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::vector<Line> lines;
    };
    // A cell lies in block 16 * (row / 2) + column / 2. In OW007 row 5, column 7 and row 4, column
    // 6 are both in block 35, so one block differs; in OW150 the cells fall in blocks 255 and 15,
    // so two do. The cell named is the first by row, then by column, whatever the order of the
    // edits.
    const Case cases[] = {
        {"one cell",
         {{100, 2, 3, 3999}},
         {{"OW100: 1 of 256 blocks differs; the first cell at row 2, column 3: tile 3999 in the area, %o in the ROM",
           100, 2, 3},
          {"1 area differs from overworld.sfc: run Quarnpack"}}},
        {"two cells of one block, two blocks of another area",
         {{7, 5, 7, 3001}, {7, 4, 6, 3002}, {150, 31, 31, 3003}, {150, 0, 30, 3004}},
         {{"OW007: 1 of 256 blocks differs; the first cell at row 4, column 6: tile 3002 in the area, %o in the ROM", 7,
           4, 6},
          {"OW150: 2 of 256 blocks differ; the first cell at row 0, column 30: tile 3004 in the area, %o in the ROM",
           150, 0, 30},
          {"2 areas differ from overworld.sfc: run Quarnpack"}}},
        // Blocks 17 and 18 (block row 1): the first cell met, in block 17's
        // bottom row, comes after block 18's top row.
        {"cells of two blocks in several rows",
         {{60, 3, 2, 3005}, {60, 3, 3, 3006}, {60, 2, 5, 3007}, {60, 3, 4, 3008}},
         {{"OW060: 2 of 256 blocks differ; the first cell at row 2, column 5: tile 3007 in the area, %o in the ROM", 60,
           2, 5},
          {"1 area differs from overworld.sfc: run Quarnpack"}}},
        {"bit 12 only, which the ROM does not hold", {{40, 9, 9, flipBit12}}, {{"All 160 areas match overworld.sfc."}}},
    };
    pack(workspace::sampleOverworld());
    const auto packed = test::snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes back all the packed files, so the edits of the case before are gone.
        for (const auto& [name, bytes] : packed) test::writeFile(dir / name, bytes);
        for (const Edit& e : c.edits) {
            const fs::path q16 = dir / area(e.area, ".q16");
            const unsigned old = cellOf(test::readFile(q16), e.row, e.column);
            // If the sample already held this tile, the edit would change nothing and the case
            // would prove nothing.
            ASSERT_NE(old, e.tile);
            setCell(q16, e.row, e.column, e.tile == flipBit12 ? old ^ 0x1000 : e.tile);
        }
        std::string expected;
        for (Line line : c.lines) {
            if (line.area >= 0) {
                // Taken from the Q16 file as packed, not as edited: the ROM was made from that one
                // and still holds its tile.
                const unsigned old = cellOf(packed.at(area(line.area, ".q16")), line.row, line.column);
                line.text.replace(line.text.find("%o"), 2, std::to_string(old));
            }
            expected += line.text + "\n";
        }
        const test::RunResult result = run({"check", "overworld.sfc"});
        // A lone line is the one saying that all areas match; a difference gives at least one area
        // line and the summary.
        EXPECT_EQ(result.status, c.lines.size() == 1 ? 0 : 1);
        EXPECT_EQ(result.output, expected);
    }
}

// Here the areas stay as packed and one bit in the ROM's tables is flipped, which must show up in
// each area whose Q32 file refers to that block. The expected text is worked out from the Q32 and
// Q16 files.
TEST_F(PackedWorld, CheckNamesEveryAreaUsingABlockChangedInTheTables) {
    pack(workspace::sampleOverworld());
    const Bytes packed = test::readFile(dir / "overworld.sfc");
    // The block of OW000's first record: one that many areas use.
    const unsigned b = indicesOf(dir / "OW000.q32")[0];
    // Each table packs 4 blocks into 6 bytes: four low bytes, then two bytes that hold bits 11-8
    // of two tiles each, the even block's in the upper half. For b = 7 the low byte is at 6 + 3 =
    // 9, and the high bits are in the lower half of byte 6 + 4 + 1 = 11, where 0x04 flips bit 10
    // of the tile.
    const struct {
        const char* what;
        std::size_t quadrant;
        std::size_t offset;  // in the table
        std::uint8_t flip;
    } cases[] = {
        {"low byte, bottom-left", 2, 6 * (b / 4) + b % 4, 0x01},
        {"bits 11-8, top-right", 1, 6 * (b / 4) + 4 + (b % 4) / 2, static_cast<std::uint8_t>(b % 2 == 0 ? 0x40 : 0x04)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the intact ROM each time, so the flips do not add up.
        Bytes rom = packed;
        rom[tableAt[c.quadrant] + c.offset] ^= c.flip;
        test::writeFile(dir / "overworld.sfc", rom);
        const unsigned inRom = test::tileInQuadrantTable(rom.data() + tableAt[c.quadrant], b);

        std::string expected;
        int areas = 0;
        for (int n = 0; n < 160; ++n) {
            const std::vector<unsigned> indices = indicesOf(dir / area(n, ".q32"));
            const Bytes q16 = test::readFile(dir / area(n, ".q16"));
            int blocks = 0;
            std::size_t firstRecord = 0;
            for (std::size_t k = 0; k < 256; ++k) {
                if (indices[k] != b) continue;
                // Only one quadrant of the block changed, so the lowest record that uses it also
                // holds the first differing cell by row and column.
                if (blocks++ == 0) firstRecord = k;
            }
            if (blocks == 0) continue;
            ++areas;
            // Quadrant q of record k: row 2 (k / 16) + q / 2, column 2 (k % 16) + q % 2.
            const std::size_t row = 2 * (firstRecord / 16) + c.quadrant / 2;
            // Record 35 with quadrant 2, the bottom-left, gives row 2 * 2 + 1 = 5 and column 2 * 3
            // + 0 = 6.
            const std::size_t column = 2 * (firstRecord % 16) + c.quadrant % 2;
            char line[200];
            std::snprintf(line, sizeof line,
                          "%s: %d of 256 blocks %s; the first cell at row %zu, column %zu: tile %u in the area, "
                          "%u in the ROM\n",
                          test::areaName(n, "").c_str(), blocks, blocks == 1 ? "differs" : "differ", row, column, cellOf(q16, row, column), inRom);
            expected += line;
        }
        // The summary below is worded in the plural, which is right only from two areas up.
        ASSERT_GT(areas, 1);
        expected += std::to_string(areas) + " areas differ from overworld.sfc: run Quarnpack\n";
        const test::RunResult result = run({"check", "overworld.sfc"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, expected);
    }
}

// Each case damages a fresh copy of one packed workspace, then runs check, unpack or both on it.
// Each run must end with status 1 and the exact message, and afterwards the workspace must still
// be what the damage left.
TEST_F(PackedWorld, WhatCannotBeReadIsNamedAndNothingIsWritten) {
    struct Case {
        const char* what;
        void (*damage)(const fs::path& dir);
        std::string check;   // check's output; empty: no difference to check
        std::string unpack;  // unpack's output before "Nothing was written."; empty: unpack is not hurt
        std::string into = "out";
        std::vector<std::string> strace = {};  // run under strace with these options (POSIX only)
    };
    // The cases that use this hurt a single Q32 file, and check goes on past it: that area counts
    // as differing while the other 159 still match.
    const std::string differs = "1 area differs from overworld.sfc: run Quarnpack\n";
    const Case cases[] = {
        {"missing Q32 file", [](const fs::path& d) { fs::remove(d / "OW037.q32"); }, "OW037.q32 is missing\n" + differs,
         "OW037.q32 is missing\n"},
        {"short Q32 file",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "OW037.q32");
             bytes.resize(300);
             test::writeFile(d / "OW037.q32", bytes);
         },
         "OW037.q32 is short: 300 of 512 bytes\n" + differs, "OW037.q32 is short: 300 of 512 bytes\n"},
        {"Q32 file one byte too long, which Quarnpack writes anew",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "OW037.q32");
             bytes.push_back(0);
             test::writeFile(d / "OW037.q32", bytes);
         },
         "OW037.q32 is long: more than 512 bytes\n" + differs, "OW037.q32 is long: more than 512 bytes\n"},
        {"block indices past the tables",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "OW037.q32");
             // Little-endian, two bytes to a record: 0x22A8 is 8872, one past the last valid index
             // 8871, and byte 10 is where record 5 starts.
             bytes[10] = 0xA8, bytes[11] = 0x22;  // record 5: 8872
             // Record 200 is out of range as well, with 65535; the message names only the first.
             bytes[400] = 0xFF, bytes[401] = 0xFF;
             test::writeFile(d / "OW037.q32", bytes);
         },
         "OW037.q32: block index 8872 at record 5, past the 8872 blocks of the tables\n" + differs,
         "OW037.q32: block index 8872 at record 5, past the 8872 blocks of the tables\n"},
        {"Q32 file a folder",
         [](const fs::path& d) {
             fs::remove(d / "OW159.q32");
             fs::create_directory(d / "OW159.q32");
         },
         "Error Opening Q32 file OW159.q32\n" + differs, "Error Opening Q32 file OW159.q32\n"},
        {"missing ROM", [](const fs::path& d) { fs::remove(d / "overworld.sfc"); },
         "Error Opening ROM file overworld.sfc\n", "Error Opening ROM file overworld.sfc\n"},
        {"ROM ending in the last table",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "overworld.sfc");
             // One byte less than the 0x26800 at which the tables end.
             bytes.resize(0x267FF);
             test::writeFile(d / "overworld.sfc", bytes);
         },
         "ROM file overworld.sfc ends before its quadrant tables do (at 0x26800)\n",
         "ROM file overworld.sfc ends before its quadrant tables do (at 0x26800)\n"},
        {"ROM with a header",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "overworld.sfc");
             // Everything moves up by 512 bytes, so the tables are no longer at the offsets where
             // they are looked for.
             bytes.insert(bytes.begin(), 512, 0);
             test::writeFile(d / "overworld.sfc", bytes);
         },
         "ROM file overworld.sfc starts with a 512-byte header: remove it first\n",
         "ROM file overworld.sfc starts with a 512-byte header: remove it first\n"},
        {"missing Q16 file", [](const fs::path& d) { fs::remove(d / "OW050.q16"); },
         "Error Opening Q16 file OW050.q16\n", ""},
        {"missing folder", [](const fs::path&) {}, "", "Folder not found: nosuch\n", "nosuch"},
        {"folder a file", [](const fs::path& d) { test::writeFile(d / "notes.txt", "x"); }, "",
         "Not a folder: notes.txt\n", "notes.txt"},
        // Faults only the system gives: a read error is no short file.
        {"ROM read error", [](const fs::path&) {}, "Error reading ROM file overworld.sfc\n",
         "Error reading ROM file overworld.sfc\n", "out", {"-P", "overworld.sfc", "-e", "inject=read:error=EIO"}},
        {"Q32 read error", [](const fs::path&) {}, "Error Opening Q32 file OW042.q32\n" + differs,
         "Error Opening Q32 file OW042.q32\n", "out", {"-P", "OW042.q32", "-e", "inject=read:error=EIO"}},
        {"area not examinable", [](const fs::path&) {}, "", "Error creating out" + test::sep + "OW042.q16\n", "out",
         {"-P", "out/OW042.q16", "-e", "inject=lstat,newfstatat,stat,statx:error=EIO"}},
    };
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    // Older areas with other bytes: an unpack that replaced even one of the 160 before it failed
    // would be seen in the comparison at the end.
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / area(n, ".q16"), "an older area");
    const auto packed = test::snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (!c.strace.empty()) continue;  // strace is a Linux tool
#else
        if (!c.strace.empty() && !test::straceInstalled()) continue;
#endif
        // For the cases with strace options, strace makes the chosen system calls on the named
        // file fail while the file itself stays whole.
        const auto runQuarnworld = [&](const std::vector<std::string>& args) {
            return c.strace.empty() ? run(args)
                                    : test::runProgramWith(QUARNWORLD_EXE, args, dir.path(), test::underStrace(c.strace));
        };
        // Writing the files back would not be enough: a damage can leave a folder in a file's
        // place or add notes.txt, so everything is removed and built again.
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        for (const auto& [name, bytes] : packed) {
            // A folder's entry holds a marker instead of file bytes and has to become a folder
            // again, or the areas in out could not be written.
            if (bytes == test::snapshotFolder) fs::create_directories(dir / name);
            else test::writeFile(dir / name, bytes);
        }
        c.damage(dir.path());
        // Taken after the damage, so that only what the program itself changes counts.
        const auto before = test::snapshot(dir.path());
        if (!c.check.empty()) {
            const test::RunResult checked = runQuarnworld({"check", "overworld.sfc"});
            EXPECT_EQ(checked.status, 1);
            EXPECT_EQ(checked.output, c.check);
        }
        if (!c.unpack.empty()) {
            const test::RunResult unpacked = runQuarnworld({"unpack", "overworld.sfc", c.into});
            EXPECT_EQ(unpacked.status, 1);
            EXPECT_EQ(unpacked.output, c.unpack + "Nothing was written.\n");
        }
        EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
    }
}

// A FIFO is refused at once, never waited on for a writer that does not
// come (the run is killed after 20 seconds: a hang fails), and so is a
// device.
TEST_F(PackedWorld, InputsThatAreNotFilesAreRefusedAtOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (FIFOs and a time limit) ***";
#else
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    const std::string differs = "1 area differs from overworld.sfc: run Quarnpack\n";
    const struct {
        std::vector<std::string> args;
        std::string fifo;  // made a FIFO for the run; empty: none
        std::string output;
    } cases[] = {
        {{"show", "OW042.q16"}, "OW042.q16", "Not a regular file: OW042.q16\n"},
        {{"show", "OW042.q32"}, "OW042.q32", "Not a regular file: OW042.q32\n"},
        {{"check", "rom.fifo"}, "rom.fifo", "Not a regular file: rom.fifo\n"},
        {{"check", "overworld.sfc"}, "OW037.q32", "Not a regular file: OW037.q32\n" + differs},
        {{"check", "overworld.sfc"}, "OW050.q16", "Not a regular file: OW050.q16\n"},
        {{"check", "/dev/zero"}, "", "Not a regular file: /dev/zero\n"},
        {{"unpack", "rom.fifo", "out"}, "rom.fifo", "Not a regular file: rom.fifo\nNothing was written.\n"},
        {{"unpack", "overworld.sfc", "out"}, "OW037.q32", "Not a regular file: OW037.q32\nNothing was written.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + ", FIFO " + c.fifo);
        const fs::path fifo = dir / c.fifo;
        if (!c.fifo.empty()) {
            // mkfifo fails on a name in use, so a real file of that name is first moved aside to
            // kept; rom.fifo has none.
            if (fs::exists(fifo)) fs::rename(fifo, dir / "kept");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        }
        // Taken with the FIFO in place, as that is the test's own change.
        const auto before = test::snapshot(dir.path());
        // SIGKILL cannot be caught, so a program stuck waiting on the FIFO is ended for certain,
        // and its status is then not the 1 of a refusal.
        const test::RunResult result =
            test::runProgramWith(QUARNWORLD_EXE, c.args, dir.path(), test::ShellRun{"", {"timeout", "-s", "KILL", "20"}, ""});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
        if (!c.fifo.empty()) {
            fs::remove(fifo);
            // Puts the real file back for the cases that follow: OW042.q16 must be a file again
            // before check reads the areas. With no kept file, the FIFO had replaced nothing.
            if (fs::exists(dir / "kept")) fs::rename(dir / "kept", fifo);
        }
    }
#endif
}

}  // namespace
}  // namespace quarn
