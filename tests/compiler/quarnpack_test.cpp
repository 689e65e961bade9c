// Runs the real Quarnpack in scratch folders and checks its console output,
// its log, the Q32 files and the ROM file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/q16.h"
#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using workspace::Overworld;

// These texts are compared whole with log records and console output, so their trailing spaces and
// leading newlines count.
const char* const initiating = "Initiating Q16 to Q32 conversion.";
const char* const finishedQ32 = "\nFinished Q32 and BlockSet64 creation.              ";
const char* const finishedPacking = "\nFinished BlockSet48 creation, inserting to rom.       ";
const char* const completed = "\n\nQuarnpack.exe has successfully completed!                         ";
const char* const runQuarn = "\n\nRun 'Edit->Import All Q32 Files' in Quarn.exe to finish the process.\n";
// 1,048,576 bytes, above the 157,696 that a ROM must have at least.
constexpr std::size_t romSize = 1 << 20;

// Area 7 with 1200 blocks gives "Completed Area 007 : Current Block Count = 1200", with a newline
// before it and five spaces after it. The count is the running total over the areas so far, not
// the area's own.
std::string completedArea(std::size_t area, std::size_t count) {
    char text[80];
    std::snprintf(text, sizeof text, "\nCompleted Area %03zu : Current Block Count = %zu     ", area, count);
    return text;
}

// What a run over an overworld must produce: blocks numbered in order of
// first appearance.
struct Expected {
    std::vector<Bytes> q32;
    std::vector<std::size_t> counts;  // block count after each area
};

// Works out the result without the program's own block set: a map from a block's tiles to its
// number stands in for it. It knows no capacity limit, so it suits overworlds whose distinct
// blocks fit the real set.
Expected expectedRun(const Overworld& areas) {
    Expected expected;
    std::vector<BlockDef> distinct;
    std::map<std::array<TileNumber, 4>, std::size_t> indexOf;
    for (const AreaBlocks& area : areas) {
        Bytes q32;
        for (const BlockDef& block : area) {
            // The number offered is the count of distinct blocks so far, and it is kept only when
            // the tiles are new. With blocks A, B, A the numbers are 0, 1, 0: the second A finds
            // its old entry and distinct does not grow.
            const auto [found, added] = indexOf.try_emplace(block.tiles, distinct.size());
            if (added) distinct.push_back(block);
            const std::size_t index = found->second;
            // Two bytes for each block, low byte first: number 300 (0x12C) becomes 0x2C, 0x01.
            q32.push_back(static_cast<std::uint8_t>(index & 0xFF));
            q32.push_back(static_cast<std::uint8_t>(index >> 8));
        }
        expected.q32.push_back(q32);
        expected.counts.push_back(distinct.size());
    }
    return expected;
}

// No separator is added, because the records carry their own newlines. Comparing the result with
// the console output shows that both got the same texts in the same order.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text;
    return all;
}

// Every test has a scratch folder of its own, and run makes it the program's folder, so relative
// names such as "rom.sfc" and the log's name lead there. The log read by log() is that of the
// latest run.
class Quarnpack : public ::testing::Test {
protected:
    test::TempDir dir;

    void writeAreas(const Overworld& areas) {
        for (std::size_t a = 0; a < areas.size(); ++a) {
            test::writeFile(dir / test::areaName(static_cast<int>(a), ".q16"), test::q16OfBlocks(areas[a]));
        }
    }
    // The same size and seed give the same bytes again, which lets a test rebuild the old ROM for
    // a comparison instead of keeping a copy.
    Bytes writeRom(std::size_t size, std::uint32_t seed = 1) {
        Bytes rom = test::randomBytes(size, seed);
        test::writeFile(dir / "rom.sfc", rom);
        return rom;
    }
    test::RunResult run(const std::vector<std::string>& args) { return test::runProgram(QUARNPACK_EXE, args, dir.path()); }
    std::vector<std::string> log() { return test::logRecords(dir / "Quarnpack-log.txt"); }
    // Compares the first areas files and stops at the first that differs. ASSERT_EQ leaves this
    // helper only, so the calling test goes on after a mismatch.
    void expectQ32Files(const Expected& expected, std::size_t areas) {
        for (std::size_t a = 0; a < areas; ++a) {
            const std::string name = test::areaName(static_cast<int>(a), ".q32");
            ASSERT_EQ(test::readFile(dir / name), expected.q32[a]) << name;
        }
    }
};

TEST_F(Quarnpack, CompleteRunWritesQ32FilesTablesAndLog) {
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    const Bytes rom = writeRom(romSize);
    const Expected expected = expectedRun(areas);
    // Q32 files of an earlier run, longer and with other bytes: replaced whole.
    for (int a = 0; a < 160; ++a) test::writeFile(dir / test::areaName(a, ".q32"), test::randomBytes(700, 100u + static_cast<unsigned>(a)));

    const test::RunResult result = run({"rom.sfc"});
    // Quarnpack ends with 1 when it has completed and with 0 when it has failed or shown its
    // usage, the reverse of the usual convention. The status checks on its runs below all rest on
    // this.
    EXPECT_EQ(result.status, 1);

    // A complete run logs 165 records: the opening one, 160 areas and four closing ones.
    std::vector<std::string> records{initiating};
    for (std::size_t a = 0; a < 160; ++a) records.push_back(completedArea(a, expected.counts[a]));
    records.insert(records.end(), {finishedQ32, finishedPacking, completed, runQuarn});
    EXPECT_EQ(log(), records);
    // 165 records of 512 bytes make 84480, so short texts are padded to a whole record.
    EXPECT_EQ(fs::file_size(dir / "Quarnpack-log.txt"), 84480u);
    EXPECT_EQ(result.output, joined(records));
    expectQ32Files(expected, 160);

    const Bytes after = test::readFile(dir / "rom.sfc");
    EXPECT_TRUE(after == test::romAfterRun(rom, areas)) << "ROM differs outside or inside the tables";

    // The second run starts from the ROM the first one wrote, so packing the same areas again must
    // give the same bytes.
    EXPECT_EQ(run({"rom.sfc"}).status, 1);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == after) << "a second run changed the ROM";
    expectQ32Files(expected, 160);
}

// A Q32 file that is a symbolic link, or one of two names of a file, is
// replaced as the file it is: the link stays and names the new bytes, and
// both names of the linked file see them.
TEST_F(Quarnpack, LinkedQ32FilesKeepTheirLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the links are POSIX ones ***";
#else
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    writeRom(romSize);
    const Expected expected = expectedRun(areas);
    fs::create_directory(dir / "kept");
    test::writeFile(dir / "kept/real.q32", Bytes(512, 0xAA));
    // The link's text is relative to the folder it lies in. It is read back after the run, since a
    // link replaced by a plain file would still give the right bytes under OW005.q32.
    fs::create_symlink("kept/real.q32", dir / "OW005.q32");
    test::writeFile(dir / "kept/copy.q32", Bytes(512, 0xBB));
    fs::create_hard_link(dir / "kept/copy.q32", dir / "OW006.q32");

    ASSERT_EQ(run({"rom.sfc"}).status, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "OW005.q32"));
    EXPECT_EQ(fs::read_symlink(dir / "OW005.q32"), "kept/real.q32");
    EXPECT_EQ(test::readFile(dir / "kept/real.q32"), expected.q32[5]);
    EXPECT_TRUE(fs::equivalent(dir / "OW006.q32", dir / "kept/copy.q32"));
    // Read through the other name: had the run put a new file under OW006.q32 alone, this one
    // would still hold 0xBB bytes.
    EXPECT_EQ(test::readFile(dir / "kept/copy.q32"), expected.q32[6]);
    expectQ32Files(expected, 160);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
    // The folder of the link's target is searched as well, because the file really replaced lies
    // there.
    EXPECT_TRUE(test::temporaryFiles(dir / "kept").empty());
#endif
}

TEST_F(Quarnpack, MissingRomConvertsEveryAreaAndWritesNothing) {
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    const test::RunResult result = run({"missing.sfc"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> records = log();
    // The ROM's failure is logged twice, before the conversion and after the packing. Record 0 is
    // the first message, 1 the opening text, 2 to 161 the areas, 162 and 163 the two finished
    // stages, and 164 the second message, which differs from the first by the spaces before its
    // newline.
    ASSERT_EQ(records.size(), 165u);
    EXPECT_EQ(records.front(), "\nFailed opening rom file 'missing.sfc'\n");
    EXPECT_EQ(records[1], initiating);
    EXPECT_EQ(records[162], finishedQ32);
    EXPECT_EQ(records[163], finishedPacking);
    EXPECT_EQ(records.back(), "\nFailed opening rom file 'missing.sfc'                  \n");
    EXPECT_EQ(result.output, joined(records));
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_FALSE(fs::exists(dir / "OW159.q32"));
    EXPECT_FALSE(fs::exists(dir / "missing.sfc"));
}

// An area file that cannot be opened for update: missing, or a folder (which
// opens for reading alone on some systems).
class QuarnpackUnusableArea : public Quarnpack, public ::testing::WithParamInterface<bool> {};

// The parameter chooses the obstacle: false leaves OW037.q16 missing, true puts a folder in its
// place. Both must end in the same message and the same untouched files.
TEST_P(QuarnpackUnusableArea, EndsTheRunAndKeepsEveryQ32File) {
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    fs::remove(dir / "OW037.q16");
    if (GetParam()) fs::create_directory(dir / "OW037.q16");
    test::writeFile(dir / "OW037.q32", "from an earlier run");
    const Bytes rom = writeRom(romSize);

    const test::RunResult result = run({"rom.sfc"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> records = log();
    // The opening record, areas 0 to 36 and the error: 1 + 37 + 1.
    ASSERT_EQ(records.size(), 39u);
    EXPECT_EQ(records.back(), "\nError opening 'OW037.q16'     \n");
    EXPECT_EQ(result.output, joined(records));
    // Area 0 was converted long before the failure, yet has no Q32 file: outputs do not appear
    // under their names while a later area can still fail.
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_EQ(test::readText(dir / "OW037.q32"), "from an earlier run");
    EXPECT_FALSE(fs::exists(dir / "OW038.q32"));
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

INSTANTIATE_TEST_SUITE_P(Area37, QuarnpackUnusableArea, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Folder" : "Missing"; });

struct FullSetCase {
    int area;    // where the 8872nd distinct block appears
    int record;
    bool completes;
    // Read only when completes is false.
    int failingArea;
};

void PrintTo(const FullSetCase& c, std::ostream* os) { *os << "full at area " << c.area << " record " << c.record; }

class QuarnpackFullSet : public Quarnpack, public ::testing::WithParamInterface<FullSetCase> {};

// Filling the set is no failure in itself; the next record is, whatever block it holds. An area
// has records 0 to 255, so a set filled at record 255 of area 100 fails in area 101, one filled at
// record 9 of area 50 fails in area 50, and one filled at the last record of area 159 completes.
TEST_P(QuarnpackFullSet, RecordAfterTheFullSetFails) {
    const FullSetCase c = GetParam();
    const Overworld areas = workspace::fullSetOverworld(c.area, c.record);
    writeAreas(areas);
    const Bytes rom = writeRom(romSize);
    const test::RunResult result = run({"rom.sfc"});
    const std::vector<std::string> records = log();
    if (c.completes) {
        EXPECT_EQ(result.status, 1);
        ASSERT_EQ(records.size(), 165u);
        // Record 0 is the opening text, so area 159 is at 160; its count is the full set's.
        EXPECT_EQ(records[160], completedArea(159, 8872));
        return;
    }
    EXPECT_EQ(result.status, 0);
    const std::string message = "\nERROR creating blockSet64 - TOO MANY UNIQUE TILES \n\nDuring conversion of " +
                                test::areaName(c.failingArea, "") + "\n";
    // The opening record, one for each area before the failing one, and the error: 101 + 2 = 103
    // records when area 101 fails.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(c.failingArea) + 2);
    EXPECT_EQ(records.back(), message);
    // Not even the areas before it get a Q32 file.
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_FALSE(fs::exists(dir / test::areaName(c.failingArea, ".q32")));
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuarnpackFullSet,
                         ::testing::Values(FullSetCase{159, 255, true, 0},  // the very last record
                                           FullSetCase{100, 255, false, 101},
                                           FullSetCase{50, 9, false, 50}),
                         [](const ::testing::TestParamInfo<FullSetCase>& p) {
                             return "FullAtArea" + std::to_string(p.param.area) + "Record" +
                                    std::to_string(p.param.record);
                         });

TEST_F(Quarnpack, WrongArgumentCountShowsUsageOnly) {
    const std::string usage =
        "Quarn External 16x16 Overworld Compiler\n"
        "Written by the Quarn tools developers\n"
        "\n"
        "    Usage: Quarnpack.exe ROM.FILE\n"
        "\n"
        "    Requires all 160 'OW###.q16' files in the directory.\n"
        "\n"
        "    Writes 160 new OW###.q32 files and imports the new 32x32 blockset to the ROM\n"
        "\n"
        "    Run 'Edit->Import All Q32 Files' in Quarn to import the new .q32 files\n";
    writeAreas(workspace::sampleOverworld());
    // The old log must outlive both runs, which holds as long as the argument count is checked
    // before the log is created.
    test::writeFile(dir / "Quarnpack-log.txt", "an old log");
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a.sfc", "b.sfc"}}) {
        const test::RunResult result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, usage);
    }
    EXPECT_EQ(test::readText(dir / "Quarnpack-log.txt"), "an old log");
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
}

TEST_F(Quarnpack, Q32FileThatCannotBeCreatedEndsTheRun) {
    writeAreas(workspace::sampleOverworld());
    const Bytes rom = writeRom(romSize);
    fs::create_directory(dir / "OW005.q32");
    const test::RunResult result = run({"rom.sfc"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> records = log();
    // The opening record, areas 0 to 4 and the error. The obstacle is met in the area loop, before
    // area 5 is reported complete and before anything is packed.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records.back(), "\nError creating 'OW005.q32'     \n");
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

TEST_F(Quarnpack, FailedQ32WriteIsNotASuccess) {
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    const Bytes rom = writeRom(romSize);
    if (!test::linkToFullDevice(dir / "OW005.q32")) GTEST_SKIP() << test::noFullDeviceLink;
    const test::RunResult result = run({"rom.sfc"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> records = log();
    // The opening record, areas 0 to 4, the error and the system's reason. A link to a device is
    // written during the area loop, so the failure shows at area 5 and not after the packing.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[5], completedArea(4, expectedRun(areas).counts[4]));
    EXPECT_EQ(records[6], "\nError writing 'OW005.q32'     \n");
    EXPECT_EQ(records.back(), "No space left on device\n");
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

// A ROM write that fails after the area loop: 160 areas, the packing,
// then "Failed writing rom file" and the system's reason in place of the
// two completion messages.
void expectFailedRomWrite(const std::vector<std::string>& records, const test::RunResult& result, const std::string& rom,
                          const std::string& reason) {
    EXPECT_EQ(result.status, 0);
    // Record 0 is the opening text, 1 to 160 the areas, 161 and 162 the two finished stages, 163
    // the failure and 164 the reason.
    ASSERT_EQ(records.size(), 165u);
    EXPECT_EQ(records[162], finishedPacking);
    EXPECT_EQ(records[163], "\nFailed writing rom file '" + rom + "'\n");
    EXPECT_EQ(records.back(), reason);
    EXPECT_EQ(result.output, joined(records));
}

TEST_F(Quarnpack, FailedRomWriteIsNotASuccess) {
    writeAreas(workspace::sampleOverworld());
    const test::RunResult result = run({test::fullDevice()});
    expectFailedRomWrite(log(), result, test::fullDevice(), "No space left on device\n");
    // The device is written in place, first: the Q32 files are not.
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
}

TEST_F(Quarnpack, FailedRomCloseIsNotASuccess) {
    if (const char* why = test::noFailingCloses()) GTEST_SKIP() << why;
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    fs::create_directory(dir / "rom");
    test::writeFile(dir / "rom" / "old.sfc", test::randomBytes(romSize, 1));
    // The Q32 files up to date already: the batch is the ROM alone, and
    // both runs start from the old ROM.
    ASSERT_EQ(run({"rom/old.sfc"}).status, 1);
    test::writeFile(dir / "rom" / "old.sfc", test::randomBytes(romSize, 1));
    // Closes fail in the rom folder alone. The log and the Q32 files lie one folder up, outside
    // it, so the run gets as far as the ROM.
    const test::RunResult result = test::runProgramWithFailingCloses(QUARNPACK_EXE, {"rom/rom.sfc"}, dir.path(), dir / "rom",
                                                                     "cp rom/old.sfc rom/rom.sfc");
    expectFailedRomWrite(log(), result, "rom/rom.sfc", "Input/output error\n");
    // The ROM still has the bytes copied from old.sfc: a failed close must stop the new contents
    // from taking its name.
    EXPECT_TRUE(test::readFile(dir / "rom" / "rom.sfc") == test::randomBytes(romSize, 1));
    EXPECT_TRUE(test::temporaryFiles(dir / "rom").empty());
}

TEST_F(Quarnpack, FailedQ32CloseEndsTheRun) {
    if (const char* why = test::noFailingCloses()) GTEST_SKIP() << why;
    const Overworld areas = workspace::sampleOverworld();
    writeAreas(areas);
    const Bytes rom = writeRom(romSize);
    // The ROM up to date already: the batch is the Q32 files alone. Every
    // close in the folder fails: the first one checked is OW000.q32's, in
    // the batch after the packing.
    ASSERT_EQ(run({"rom.sfc"}).status, 1);
    // The Q32 files are deleted first so that they have to be written again, while the ROM already
    // has its new tables and stays out of the batch.
    const test::RunResult result =
        test::runProgramWithFailingCloses(QUARNPACK_EXE, {"rom.sfc"}, dir.path(), dir.path(), "rm -f OW*.q32");
    EXPECT_EQ(result.status, 0);
    // The packing's text comes directly before the error, which places the failure after the area
    // loop. The console output is searched here; the log itself lies in the folder where closes
    // fail.
    const std::string failed = std::string(finishedPacking) + "\nError writing 'OW000.q32'     \nInput/output error\n";
    EXPECT_NE(result.output.find(failed), std::string::npos) << result.output.substr(result.output.size() - 300);
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == test::romAfterRun(rom, areas));
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
}

TEST_F(Quarnpack, LogThatCannotBeCreatedEndsTheRunBeforeAnyArea) {
    writeAreas(workspace::sampleOverworld());
    const Bytes rom = writeRom(romSize);
    // A folder under the log's name makes its creation fail, also for a user whom file permissions
    // would not stop. With no log, the message can be seen on the console alone.
    fs::create_directory(dir / "Quarnpack-log.txt");
    const test::RunResult result = run({"rom.sfc"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "\nError creating 'Quarnpack-log.txt'\n");
    EXPECT_FALSE(fs::exists(dir / "OW000.q32"));
    EXPECT_TRUE(test::readFile(dir / "rom.sfc") == rom);
}

TEST_F(Quarnpack, RomNameIsShownAsTypedAndCutToFitARecord) {
    writeAreas(workspace::sampleOverworld());
    struct Case { std::string name; std::string shown; };
    const std::string longName = "no/such/folder/" + std::string(700, 'x');
    // What the fixed parts take from a record. One of its 512 bytes is the closing zero, so 511 -
    // frame characters are left for the name, and the 715-character name is cut to that.
    const std::size_t frame = std::string("\nFailed opening rom file '").size() + std::string("'                  \n").size();
    for (const Case& c : {Case{"50%d%s%n%%.sfc", "50%d%s%n%%.sfc"}, Case{longName, longName.substr(0, 511 - frame)}}) {
        SCOPED_TRACE(c.shown.size());
        const test::RunResult result = run({c.name});
        EXPECT_EQ(result.status, 0);
        const std::vector<std::string> records = log();
        ASSERT_EQ(records.size(), 165u);
        EXPECT_EQ(records.back(), "\nFailed opening rom file '" + c.shown + "'                  \n");
        // The first message has a shorter ending than the last, so its cut falls later in a long
        // name. Its first 400 characters and its ending are compared instead of the whole text.
        EXPECT_EQ(records.front().rfind("\nFailed opening rom file '" + c.shown.substr(0, 400), 0), 0u);
        EXPECT_EQ(records.front().substr(records.front().size() - 2), "'\n");
        EXPECT_EQ(result.output, joined(records));
    }
}

}  // namespace
}  // namespace quarn
