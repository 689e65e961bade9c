// Quarnworld check, unpack and show against the real Quarnpack: the ROM's
// tables are decoded here from their layout (tests/model), apart from the
// program's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using workspace::Overworld;

#ifdef _WIN32
// The platform's separator, needed where the program's messages show a native path and where the
// current folder is given as "." with a separator after it.
const std::string sep = "\\";
#else
const std::string sep = "/";
#endif

// Quadrant table q of the ROM starts at tableAt[q].
constexpr std::size_t tableAt[4] = {0x18000, 0x1B400, 0x20000, 0x23400};

std::string area(int n, const char* extension) {
    return test::areaName(n, extension);
}

// Every file under dir with its bytes.
std::map<std::string, Bytes> snapshot(const fs::path& dir) {
    // Keys are relative paths with forward slashes on every platform, so tests can look up and
    // rebuild entries by them. A folder gets the marker bytes <f> as its content, so that an empty
    // folder appearing or going also makes two snapshots differ.
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        files[fs::relative(entry.path(), dir).generic_string()] =
            entry.is_directory() ? Bytes{'<', 'f', '>'} : test::readFile(entry.path());
    }
    return files;
}

// Offset of the high byte of cell (row, column) in a Q16 file.
std::size_t cellOffset(std::size_t row, std::size_t column) {
    // Blocks of 2 x 2 cells are stored one after another, 16 to a block row, each taking 8 bytes
    // in the order top-left, top-right, bottom-left, bottom-right. Row 5, column 7 lies in block
    // 16 * 2 + 3 = 35, so its offset is 8 * 35 + 4 + 2 = 286. The last cell, row 31, column 31, is
    // at 2046, which makes a file 2048 bytes.
    return 8 * (16 * (row / 2) + column / 2) + 4 * (row % 2) + 2 * (column % 2);
}

// Cells are big-endian, unlike the indices of a Q32 file. There is no bounds check: q16 must hold
// a whole area and both row and column must be below 32.
unsigned cellOf(const Bytes& q16, std::size_t row, std::size_t column) {
    const std::size_t at = cellOffset(row, column);
    return static_cast<unsigned>(q16[at] << 8 | q16[at + 1]);
}

// Rewrites the whole file with two bytes changed. Only bits 15-0 of tile are stored, so a marker
// above that range must be turned into a real tile before the call.
void setCell(const fs::path& q16, std::size_t row, std::size_t column, unsigned tile) {
    Bytes bytes = test::readFile(q16);
    bytes[cellOffset(row, column)] = static_cast<std::uint8_t>(tile >> 8);
    bytes[cellOffset(row, column) + 1] = static_cast<std::uint8_t>(tile & 0xFF);
    test::writeFile(q16, bytes);
}

// The block indices of a Q32 file: value k little-endian at offset 2k.
std::vector<unsigned> indicesOf(const fs::path& q32) {
    const Bytes bytes = test::readFile(q32);
    std::vector<unsigned> indices;
    // Testing k + 1 keeps the read inside the buffer: an odd last byte is dropped and an empty
    // file gives no indices.
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) indices.push_back(bytes[k] | bytes[k + 1] << 8);
    return indices;
}

// The area that the ROM and the area's Q32 file describe, as a Q16 file.
Bytes areaInRom(const Bytes& rom, const fs::path& q32) {
    // The Q32 file must be complete, since the loop takes 256 indices without looking at how many
    // were read. The indices must also lie within the tables.
    const std::vector<unsigned> indices = indicesOf(q32);
    AreaBlocks blocks{};
    for (std::size_t k = 0; k < 256; ++k) {
        for (std::size_t q = 0; q < 4; ++q)
            blocks[k].tiles[q] = test::tileInQuadrantTable(rom.data() + tableAt[q], indices[k]);
    }
    return test::q16OfBlocks(blocks);
}

class PackedWorld : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    test::TempDir dir;

    // The program runs with the temporary folder as its current folder, which is why arguments and
    // expected messages name files without a path.
    test::RunResult run(const std::vector<std::string>& args) const {
        return test::runProgram(QUARNWORLD_EXE, args, dir.path());
    }
    // The areas written, a ROM of 1 MiB packed with the real Quarnpack.
    void pack(const Overworld& areas) const {
        // The areas have to be on disk first: pack() takes no areas and works on what the folder
        // holds.
        workspace::writeOverworld(dir.path(), areas);
        pack();
    }
    void pack() const {
        // The ROM is written anew for each pack, so the tables of an earlier case in the same test
        // cannot make a later one pass.
        workspace::writeBlankRom(dir / "overworld.sfc", 1 << 20, 0x5A);
        const test::RunResult packed = test::runProgram(QUARNPACK_EXE, {"overworld.sfc"}, dir.path());
        // Quarnpack's exit status for a successful pack is 1 here, not 0. A failed ASSERT leaves
        // only this function: the calling test goes on after it.
        ASSERT_EQ(packed.status, 1) << packed.output;
    }
};

// The sample with tile numbers that use bits 15-12 in area 003: the ROM
// keeps bits 11-0 of them.
Overworld withHighBits() {
    Overworld areas = workspace::sampleOverworld();
    // k % 4 picks both the quadrant and the bit, and because 3 and 4 share no factor all four
    // pairs occur: k = 0 sets 0x1000 in tile 0, k = 9 sets 0x2000 in tile 1, k = 6 sets 0x4000 in
    // tile 2, k = 3 sets 0x8000 in tile 3.
    for (std::size_t k = 0; k < 256; k += 3) areas[3][k].tiles[k % 4] |= static_cast<TileNumber>(0x1000 << (k % 4));
    return areas;
}

// Packs each world, then tests it three ways: check must find no difference, unpack must give back
// the areas that went in, and the tables decoded by areaInRom must give those same bytes. The last
// comparison would catch a packer and a reader that agree on a wrong layout.
TEST_F(PackedWorld, RoundTripThroughQuarnpack) {
    // 8872 blocks is what a table can hold: neighbouring tables lie 0x3400 = 13312 bytes apart and
    // four blocks share 6 bytes, so 2218 whole groups fit, and 2218 * 4 = 8872. The valid indices
    // are therefore 0 to 8871.
    const struct {
        const char* what;
        Overworld areas;
    } cases[] = {
        {"sample", workspace::sampleOverworld()},
        {"8871 distinct blocks", workspace::worstCaseOverworld()},
        {"8872 blocks, the last of the tables in the last record", workspace::fullSetOverworld(159, 255)},
        {"tile numbers of 4096 and more", withHighBits()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Areas unpacked by the case before would otherwise still be there and could hide a file
        // that this unpack failed to write.
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        pack(c.areas);
        // This must also hold for the world with high bits: its files differ from the ROM's tiles
        // in bits 15-12, and check is expected to disregard those.
        const test::RunResult checked = run({"check", "overworld.sfc"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.output, "All 160 areas match overworld.sfc.\n");

        const test::RunResult unpacked = run({"unpack", "overworld.sfc", "out"});
        EXPECT_EQ(unpacked.status, 0);
        EXPECT_EQ(unpacked.output,
                  "Unpacked overworld.sfc with OW000.q32 .. OW159.q32 to out: 160 areas, OW000.q16 .. OW159.q16\n");
        const Bytes rom = test::readFile(dir / "overworld.sfc");
        for (int n = 0; n < 160; ++n) {
            // A copy of the source area cut down to the 12 bits per tile that survive packing. For
            // the worlds with smaller tile numbers the mask changes nothing.
            AreaBlocks kept = c.areas[static_cast<std::size_t>(n)];
            for (BlockDef& block : kept) {
                for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
            }
            const Bytes back = test::readFile(dir / "out" / area(n, ".q16"));
            ASSERT_EQ(back, test::q16OfBlocks(kept)) << n;
            ASSERT_EQ(back, areaInRom(rom, dir / area(n, ".q32"))) << n;
        }
        // Exactly the 160 areas: a leftover temporary file or an extra folder would raise the
        // count.
        EXPECT_EQ(snapshot(dir / "out").size(), 160u);
    }
}

// Edits cells after packing, so that files and ROM disagree in known places, and compares the
// whole report. The first cell reported is the first by row and then by column over the whole
// area, whatever the order of the edits or of the blocks.
TEST_F(PackedWorld, CheckNamesTheEditedAreasTheirBlocksAndFirstCells) {
    struct Edit {
        int area;
        std::size_t row, column;
        unsigned tile;  // flipBit12: the cell's own tile with bit 12 flipped
    };
    // One above the largest 16-bit value, so it cannot be mistaken for a tile number that a case
    // wants written.
    constexpr unsigned flipBit12 = 0x10000;
    struct Line {
        std::string text;  // "%o": the tile that the cell below held when packed
        int area = -1;
        std::size_t row = 0, column = 0;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::vector<Line> lines;
    };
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
    // Serves twice: as the state that each case starts from, and as the source of the tiles the
    // ROM was packed from, which the expected text needs after the files have been edited.
    const auto packed = snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the edits of the case before. Each entry is written as a file, so the snapshot
        // must hold no folders.
        for (const auto& [name, bytes] : packed) test::writeFile(dir / name, bytes);
        for (const Edit& e : c.edits) {
            const fs::path q16 = dir / area(e.area, ".q16");
            const unsigned old = cellOf(test::readFile(q16), e.row, e.column);
            // An edit that wrote the tile already there would make no difference to report, so the
            // case would test nothing.
            ASSERT_NE(old, e.tile);
            setCell(q16, e.row, e.column, e.tile == flipBit12 ? old ^ 0x1000 : e.tile);
        }
        std::string expected;
        // Taken by value because the text is filled in below while the cases stay const. A summary
        // line has area -1 and no %o to replace.
        for (Line line : c.lines) {
            if (line.area >= 0) {
                const unsigned old = cellOf(packed.at(area(line.area, ".q16")), line.row, line.column);
                line.text.replace(line.text.find("%o"), 2, std::to_string(old));
            }
            expected += line.text + "\n";
        }
        const test::RunResult result = run({"check", "overworld.sfc"});
        // Only the report of a full match is a single line. A difference gives at least one area
        // line and the summary, and with them status 1.
        EXPECT_EQ(result.status, c.lines.size() == 1 ? 0 : 1);
        EXPECT_EQ(result.output, expected);
    }
}

// The opposite of the test above: the files stay as packed and one table entry in the ROM changes.
// Since areas share blocks, one flipped bit must be reported for every area whose Q32 file names
// that block, and the expected report is built by counting those uses.
TEST_F(PackedWorld, CheckNamesEveryAreaUsingABlockChangedInTheTables) {
    pack(workspace::sampleOverworld());
    const Bytes packed = test::readFile(dir / "overworld.sfc");
    // The block of OW000's first record: one that many areas use.
    const unsigned b = indicesOf(dir / "OW000.q32")[0];
    // A group of four blocks has four low bytes, then two bytes holding bits 11-8 of two blocks
    // each, the even block in the upper half. For b = 5 the low byte is at 6 + 1 = 7 and the high
    // bits at 6 + 4 + 0 = 10, in the lower half, hence flip 0x04. Either mask for the high bits
    // flips bit 10 of the tile.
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
        // Starts from the packed ROM each time, so that a case has only its own flip.
        Bytes rom = packed;
        rom[tableAt[c.quadrant] + c.offset] ^= c.flip;
        test::writeFile(dir / "overworld.sfc", rom);
        // Read back from the changed table through the test's own model, this is the tile that
        // check should print for the ROM.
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
                // Records run left to right and then down, and the changed quadrant is the same in
                // each, so the lowest matching record also holds the first differing cell.
                if (blocks++ == 0) firstRecord = k;
            }
            if (blocks == 0) continue;
            ++areas;
            // Quadrant q of record k: row 2 (k / 16) + q / 2, column 2 (k % 16) + q % 2.
            const std::size_t row = 2 * (firstRecord / 16) + c.quadrant / 2;
            // For record 18 and quadrant 2, bottom-left, the row is 2 * 1 + 1 = 3 and the column 2
            // * 2 + 0 = 4.
            const std::size_t column = 2 * (firstRecord % 16) + c.quadrant % 2;
            char line[200];
            std::snprintf(line, sizeof line,
                          "%s: %d of 256 blocks %s; the first cell at row %zu, column %zu: tile %u in the area, "
                          "%u in the ROM\n",
                          test::areaName(n, "").c_str(), blocks, blocks == 1 ? "differs" : "differ", row, column, cellOf(q16, row, column), inRom);
            expected += line;
        }
        // More than one area must use the block, both for the test to show sharing and for the
        // plural in the summary line to be right.
        ASSERT_GT(areas, 1);
        expected += std::to_string(areas) + " areas differ from overworld.sfc: run Quarnpack\n";
        const test::RunResult result = run({"check", "overworld.sfc"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, expected);
    }
}

// Damages one thing at a time and compares the messages of check and unpack, then the whole
// folder. A bad Q32 file counts for check as one differing area, so the summary follows its
// message, while a bad ROM or a missing Q16 file ends check with that message alone. For unpack
// each fault listed with an output stops everything.
TEST_F(PackedWorld, WhatCannotBeReadIsNamedAndNothingIsWritten) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas given for it cannot capture anything: what they
        // need comes through dir.
        void (*damage)(const fs::path& dir);
        std::string check;   // check's output; empty: no difference to check
        std::string unpack;  // unpack's output before "Nothing was written."; empty: unpack is not hurt
        std::string into = "out";
        std::vector<std::string> strace = {};  // run under strace with these options (POSIX only)
    };
    const std::string differs = "1 area differs from overworld.sfc: run Quarnpack\n";
    const Case cases[] = {
        {"missing Q32 file", [](const fs::path& d) { fs::remove(d / "OW037.q32"); }, "OW037.q32 is missing\n" + differs,
         "OW037.q32 is missing\n"},
        {"short Q32 file",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "OW037.q32");
             // 300 bytes are 150 whole records, so the file is refused for its length, not for a
             // record cut in half.
             bytes.resize(300);
             test::writeFile(d / "OW037.q32", bytes);
         },
         "OW037.q32 is short: 300 of 512 bytes\n" + differs, "OW037.q32 is short: 300 of 512 bytes\n"},
        {"block indices past the tables",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "OW037.q32");
             // Little-endian 0x22A8 = 8872, the first index that is not valid. The second bad
             // index, 65535 at record 200, shows that only the first one is named.
             bytes[10] = 0xA8, bytes[11] = 0x22;  // record 5: 8872
             bytes[400] = 0xFF, bytes[401] = 0xFF;
             test::writeFile(d / "OW037.q32", bytes);
         },
         "OW037.q32: block index 8872 at record 5, past the 8872 blocks of the tables\n" + differs,
         "OW037.q32: block index 8872 at record 5, past the 8872 blocks of the tables\n"},
        {"Q32 file a folder",
         [](const fs::path& d) {
             // The last area, so unpack must have examined all the Q32 files before it writes the
             // first area.
             fs::remove(d / "OW159.q32");
             fs::create_directory(d / "OW159.q32");
         },
         "Error Opening Q32 file OW159.q32\n" + differs, "Error Opening Q32 file OW159.q32\n"},
        {"missing ROM", [](const fs::path& d) { fs::remove(d / "overworld.sfc"); },
         "Error Opening ROM file overworld.sfc\n", "Error Opening ROM file overworld.sfc\n"},
        {"ROM ending in the last table",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "overworld.sfc");
             // One byte short of the end of the last table, 0x23400 + 0x3400 = 0x26800: the
             // smallest cut that must be noticed.
             bytes.resize(0x267FF);
             test::writeFile(d / "overworld.sfc", bytes);
         },
         "ROM file overworld.sfc ends before its quadrant tables do (at 0x26800)\n",
         "ROM file overworld.sfc ends before its quadrant tables do (at 0x26800)\n"},
        {"ROM with a header",
         [](const fs::path& d) {
             Bytes bytes = test::readFile(d / "overworld.sfc");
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
        {"area not examinable", [](const fs::path&) {}, "", "Error creating out" + sep + "OW042.q16\n", "out",
         {"-P", "out/OW042.q16", "-e", "inject=lstat,newfstatat,stat,statx:error=EIO"}},
    };
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    // Older areas stand in the target so that an unpack which replaced even one before failing
    // would show in the snapshot.
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / area(n, ".q16"), "an older area");
    const auto packed = snapshot(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (!c.strace.empty()) continue;  // strace is a Linux tool
#else
        // Without strace only the cases with injected system errors are passed over; the others
        // still run.
        if (!c.strace.empty() && !test::straceInstalled()) continue;
#endif
        const auto runQuarnworld = [&](const std::vector<std::string>& args) {
            return c.strace.empty() ? run(args)
                                    : test::runProgramWith(QUARNWORLD_EXE, args, dir.path(), test::underStrace(c.strace));
        };
        // Writing the files back would not be enough: a case may have added a file, or put a
        // folder where a file belongs, so the folder is emptied first.
        fs::remove_all(dir.path());
        fs::create_directory(dir.path());
        // The map is sorted, so "out" comes before "out/OW000.q16" and the folder exists by the
        // time its files are written.
        for (const auto& [name, bytes] : packed) {
            if (bytes == Bytes{'<', 'f', '>'}) fs::create_directories(dir / name);
            else test::writeFile(dir / name, bytes);
        }
        c.damage(dir.path());
        // Taken after the damage, so that the comparison at the end sees only what the program
        // itself changed.
        const auto before = snapshot(dir.path());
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
        EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, appeared or went";
    }
}

// Unpacking into the folder that is being read needs an explicit '.'; the same folder given by its
// absolute path must be refused with nothing changed. The high bits matter here: they are lost in
// the ROM, so area 003 must really change on disk, and an unpack that wrote nothing would not
// pass.
TEST_F(PackedWorld, UnpackReplacesTheAreasItReadsOnlyWhenGivenDot) {
    const Overworld areas = withHighBits();
    pack(areas);
    const auto before = snapshot(dir.path());
    const std::string absolute = dir.path().string();
    const test::RunResult refused = run({"unpack", "overworld.sfc", absolute});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, absolute +
                                  " is this folder: its OW000.q16 .. OW159.q16 would be replaced. To replace them, "
                                  "give the folder as '.'.\nNothing was written.\n");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, appeared or went";

    // Both spellings of the current folder are accepted. Each element is a std::string because a
    // braced list in a range-for needs a single element type.
    for (const std::string& dot : {"." + sep, std::string(".")}) {
        SCOPED_TRACE(dot);
        const test::RunResult result = run({"unpack", "overworld.sfc", dot});
        EXPECT_EQ(result.status, 0) << result.output;
        for (int n = 0; n < 160; ++n) {
            AreaBlocks kept = areas[static_cast<std::size_t>(n)];
            for (BlockDef& block : kept) {
                for (TileNumber& tile : block.tiles) tile &= 0x0FFF;
            }
            ASSERT_EQ(test::readFile(dir / area(n, ".q16")), test::q16OfBlocks(kept)) << n;
        }
        // The same number of entries as before: areas were replaced in place and no temporary file
        // stayed behind.
        EXPECT_EQ(snapshot(dir.path()).size(), before.size());
    }
}

// Makes the write of the first area fail through a file-size limit: an area needs 2048 bytes. The
// older areas must survive unchanged, and no temporary file may remain among them.
TEST_F(PackedWorld, AnUnpackWhoseWriteFailsReplacesNoArea) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (a file-size limit) ***";
#else
    pack(workspace::sampleOverworld());
    fs::create_directory(dir / "out");
    for (int n = 0; n < 160; ++n) test::writeFile(dir / "out" / area(n, ".q16"), "an older area");
    const auto before = snapshot(dir.path());
    const test::RunResult result =
        test::runProgramWith(QUARNWORLD_EXE, {"unpack", "overworld.sfc", "out"}, dir.path(), test::fileSizeLimit(1024));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "Error writing out/OW000.q16\nNothing was written.\n");
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file changed, appeared or went";
    EXPECT_TRUE(test::temporaryFiles(dir / "out").empty());
#endif
}

// These tests need no packed ROM: show is given a single file, so the fixture is just a folder and
// a call.
class Show : public ::testing::Test {
protected:
    test::TempDir dir;
    test::RunResult show(const std::string& file) const {
        return test::runProgram(QUARNWORLD_EXE, {"show", file}, dir.path());
    }
};

TEST_F(Show, PrintsTheFixtures) {
    for (const char* name : {"OW042.q16", "OW042.q32"}) {
        SCOPED_TRACE(name);
        // The expected text lies beside each fixture under its full name with .txt added, such as
        // OW042.q16.txt.
        const fs::path fixture = fs::path(QUARN_SHOW_FIXTURES) / name;
        const std::string text = test::readText(fixture.string() + ".txt");
        const test::RunResult result = show(fixture.string());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, text);
        // Any case of the extension, as Windows names files.
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char ch) { return static_cast<char>(std::toupper(ch)); });
        // The copy makes the upper-case name exist on file systems that tell case apart. It goes
        // to the temporary folder, so it cannot collide with the fixture.
        fs::copy_file(fixture, dir / upper);
        EXPECT_EQ(show(upper).output, text);
    }
}

// An empty Q32 file is still shown, as 16 rows of 16 indices of 65535, since two bytes of 0xFF
// make 65535. Another extension, a missing file and a folder are refused with status 1.
TEST_F(Show, ShowsWhatTheProgramsReadOrSaysWhyNot) {
    std::string all = "";
    for (int column = 0; column < 16; ++column) all += column == 0 ? "65535" : " 65535";
    std::string empty;
    for (int row = 0; row < 16; ++row) empty += all + "\n";
    test::writeFile(dir / "OW000.q32", "");
    test::writeFile(dir / "notes.txt", "");
    fs::create_directory(dir / "OW002.q16");
    const struct {
        std::string file;
        int status;
        std::string output;
    } cases[] = {
        {"OW000.q32", 0, empty},  // bytes past the end read as 0xFF
        {"notes.txt", 1, "Not a Q16 or Q32 file: notes.txt\n"},
        {"OW001.q16", 1, "Error Opening Q16 file OW001.q16\n"},
        {"OW002.q16", 1, "Error Opening Q16 file OW002.q16\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const test::RunResult result = show(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
    }
}

// Writes to /dev/full fail as on a full disk, so show must not report success when its text was
// lost. Only the status can be tested, because the output goes to the device.
TEST_F(Show, AFailedWriteOfTheTextFails) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (standard output on /dev/full) ***";
#else
    const std::string fixture = (fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16").string();
    const test::RunResult result =
        test::runProgramWith(QUARNWORLD_EXE, {"show", fixture}, dir.path(), test::ShellRun{"", {}, ">/dev/full"});
    EXPECT_EQ(result.status, 1);
#endif
}

// The textconv driver as the manual sets it up, through the real git.
TEST_F(Show, GitDiffShowsTheChangedLine) {
    if (std::string(GIT_EXE).empty()) GTEST_SKIP() << "*** SKIPPED: " << GIT_MISSING << " ***";
    const auto git = [&](const std::vector<std::string>& args) {
        const test::RunResult result = test::runProgram(GIT_EXE, args, dir.path());
        // EXPECT rather than ASSERT: the lambda returns the output, and ASSERT can be used only in
        // functions returning void. Plain git diff also exits with 0 when it finds differences.
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    };
    git({"init", "-q"});
    // An identity set in this repository alone lets the commit work on a machine where git has
    // none configured.
    git({"config", "user.email", "tests@example.org"});
    git({"config", "user.name", "Tests"});
    git({"config", "diff.q16.textconv", test::invocationName(QUARNWORLD_EXE) + " show"});
    // Ties the Q16 files to the driver configured above. Without it git would treat them by their
    // raw bytes and show no rows of numbers.
    test::writeFile(dir / ".gitattributes", "*.q16 diff=q16\n");
    fs::copy_file(fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16", dir / "OW042.q16");
    git({"add", "."});
    git({"commit", "-q", "-m", "area"});
    // Changed after the commit and not staged, so that git diff compares the committed area with
    // the edited one.
    setCell(dir / "OW042.q16", 5, 7, 4000);

    const std::string text = test::readText(fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16.txt");
    std::vector<std::string> lines;
    // The text must end in a newline. At the last one, find + 1 equals the size and the loop
    // stops; without it, npos + 1 would wrap to 0 and start over.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    std::string changed = lines[5];
    changed.replace(7 * 6, 5, " 4000");  // column 7: after seven numbers of six characters each
    const std::string diff = git({"diff", "--no-color", "-U0"});
    // The line breaks on both sides make the match cover whole lines: the old row 5 removed,
    // directly followed by the same row with only column 7 different.
    EXPECT_NE(diff.find("\n-" + lines[5] + "\n+" + changed + "\n"), std::string::npos) << diff;
}

}  // namespace
}  // namespace quarn
