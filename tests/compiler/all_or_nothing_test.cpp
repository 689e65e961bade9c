// A Quarnpack run that does not finish changes no Q32 file, no area and no
// ROM: each slip and failure below runs on a workspace left by an earlier
// run, and every file but the log must hold its old bytes afterwards. An
// output whose bytes would not change is not written again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Written by every run, finished or not.
const std::string compilerLog = "Quarnpack-log.txt";

// An earlier run's workspace: the sample areas, Q32 files of other bytes,
// a 1 MiB ROM.
void writeEarlierRun(const fs::path& dir) {
    workspace::writeOverworld(dir, workspace::sampleOverworld());
    for (int a = 0; a < 160; ++a) test::writeFile(dir / test::areaName(a, ".q32"), test::randomBytes(512, 500u + static_cast<unsigned>(a)));
    test::writeFile(dir / "rom.sfc", test::randomBytes(0x100000, 7));
}

struct Slip {
    const char* name;
    std::string rom;                            // the argument
    std::function<void(const fs::path&)> make;  // what differs from the earlier run
    std::string message;                        // in the output
    std::vector<std::string> strace;            // run under strace with these options (POSIX only)
    std::size_t fileSizeLimit = 0;              // run under this file-size limit (POSIX only)
};

void PrintTo(const Slip& s, std::ostream* os) { *os << s.name; }

const std::string tooShort = " bytes: a ROM holds its quadrant tables up to offset 0x26800, so it has at least 157696 bytes\n";

const Slip slips[] = {
    {"MissingRom", "missing.sfc", [](const fs::path&) {}, "\nFailed opening rom file 'missing.sfc'                  \n", {}, 0},
    {"RomIsAFolder", "roms", [](const fs::path& d) { fs::create_directory(d / "roms"); },
     "\nFailed opening rom file 'roms'\n", {}, 0},
    {"RomWithHeader", "rom.sfc", [](const fs::path& d) { test::writeFile(d / "rom.sfc", test::randomBytes(0x100200, 3)); },
     "\nRom file 'rom.sfc' starts with a 512-byte header: remove it first\n", {}, 0},
    {"RomOneByteShort", "rom.sfc", [](const fs::path& d) { test::writeFile(d / "rom.sfc", test::randomBytes(0x267FF, 4)); },
     "\nRom file 'rom.sfc' is 157695" + tooShort, {}, 0},
    {"EmptyRom", "rom.sfc", [](const fs::path& d) { test::writeFile(d / "rom.sfc", Bytes{}); },
     "\nRom file 'rom.sfc' is 0" + tooShort, {}, 0},
    {"AreaFileAsTheRom", "OW000.q16", [](const fs::path&) {}, "\nRom file 'OW000.q16' is 2048" + tooShort, {}, 0},
    {"MissingArea", "rom.sfc", [](const fs::path& d) { fs::remove(d / "OW037.q16"); }, "\nError opening 'OW037.q16'     \n", {}, 0},
    {"BlockSetOverflows", "rom.sfc",
     [](const fs::path& d) { workspace::writeOverworld(d, workspace::fullSetOverworld(100, 255)); },
     "\nERROR creating blockSet64 - TOO MANY UNIQUE TILES \n\nDuring conversion of OW101\n", {}, 0},
    {"Q32FileIsAFolder", "rom.sfc",
     [](const fs::path& d) {
         fs::remove(d / "OW005.q32");
         fs::create_directory(d / "OW005.q32");
     },
     "\nError creating 'OW005.q32'     \n", {}, 0},
    {"RomCopyOverTheFileSizeLimit", "rom.sfc", [](const fs::path&) {},
     "\nFailed writing rom file 'rom.sfc'\nFile too large\n", {}, 0x80000},
    // The ROM goes first in the batch: its name is the one reported.
    {"SyncFails", "rom.sfc", [](const fs::path&) {}, "\nFailed writing rom file 'rom.sfc'\nInput/output error\n",
     {"-e", "inject=fsync,syncfs:error=EIO"}, 0},
    {"FirstRenameFails", "rom.sfc", [](const fs::path&) {}, "\nFailed writing rom file 'rom.sfc'\nInput/output error\n",
     {"-e", "inject=rename:error=EIO:when=1"}, 0},
    // The ROM is read in chunks of 64 KiB after its four tables (two reads
    // each): read 12 is in the middle of the copy. A copy that stops there
    // must not stand for the ROM, whether the read fails or ends early.
    {"RomReadFailsInTheCopy", "rom.sfc", [](const fs::path&) {},
     "\nFailed writing rom file 'rom.sfc'\nInput/output error\n", {"-P", "rom.sfc", "-e", "inject=read:error=EIO:when=12"}, 0},
    {"RomReadEndsEarlyInTheCopy", "rom.sfc", [](const fs::path&) {}, "\nFailed writing rom file 'rom.sfc'\n",
     {"-P", "rom.sfc", "-e", "inject=read:retval=0:when=12"}, 0},
    {"RomReadEndsAtTheCopysFirstChunk", "rom.sfc", [](const fs::path&) {}, "\nFailed writing rom file 'rom.sfc'\n",
     {"-P", "rom.sfc", "-e", "inject=read:retval=0:when=9"}, 0},
    // An output that cannot be examined is not taken for missing.
    {"Q32FileCannotBeExamined", "rom.sfc", [](const fs::path&) {}, "\nError creating 'OW005.q32'     \n",
     {"-P", "OW005.q32", "-e", "inject=lstat,newfstatat,stat,statx:error=EIO"}, 0},
    {"RomCannotBeExamined", "rom.sfc", [](const fs::path&) {}, "\nFailed writing rom file 'rom.sfc'\n",
     {"-P", "rom.sfc", "-e", "inject=lstat,newfstatat,stat,statx:error=ESTALE"}, 0},
};

class SlipsAndFailures : public ::testing::TestWithParam<Slip> {};

TEST_P(SlipsAndFailures, ChangeNoFile) {
    const Slip& slip = GetParam();
    const bool shell = !slip.strace.empty() || slip.fileSizeLimit != 0;
#ifdef _WIN32
    if (shell) GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " ***";
#endif
    if (!slip.strace.empty() && !test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    const test::TempDir dir;
    writeEarlierRun(dir.path());
    slip.make(dir.path());
    const auto before = test::snapshot(dir.path(), compilerLog);

    const test::RunResult result =
        !shell ? test::runProgram(QUARNPACK_EXE, {slip.rom}, dir.path())
        : slip.fileSizeLimit != 0
            ? test::runProgramWith(QUARNPACK_EXE, {slip.rom}, dir.path(), test::fileSizeLimit(slip.fileSizeLimit))
            : test::runProgramWith(QUARNPACK_EXE, {slip.rom}, dir.path(), test::underStrace(slip.strace));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find(slip.message), std::string::npos) << result.output.substr(result.output.size() - 400);
    EXPECT_EQ(result.output.find("successfully"), std::string::npos);
    const auto after = test::snapshot(dir.path(), compilerLog);
    EXPECT_TRUE(after == before) << "a file changed, appeared or went";
}

INSTANTIATE_TEST_SUITE_P(Table, SlipsAndFailures, ::testing::ValuesIn(slips),
                         [](const ::testing::TestParamInfo<Slip>& p) { return std::string(p.param.name); });

// A run over outputs that hold their new bytes already leaves them alone,
// modification time and all; after one area changes, only what depends
// on it is written.
TEST(UnchangedOutputs, KeepTheirModificationTime) {
    const test::TempDir dir;
    workspace::Overworld areas = workspace::sampleOverworld();
    workspace::writeOverworld(dir.path(), areas);
    const Bytes rom = test::randomBytes(0x100000, 9);
    test::writeFile(dir / "rom.sfc", rom);
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);

    // The time as the file system keeps it (Windows rounds).
    fs::last_write_time(dir / "rom.sfc", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto old = fs::last_write_time(dir / "rom.sfc");
    for (int a = 0; a < 160; ++a) fs::last_write_time(dir / test::areaName(a, ".q32"), old);
    const auto unchanged = test::snapshot(dir.path(), compilerLog);
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);
    EXPECT_TRUE(test::snapshot(dir.path(), compilerLog) == unchanged);
    for (int a = 0; a < 160; ++a) EXPECT_EQ(fs::last_write_time(dir / test::areaName(a, ".q32")), old) << a;
    EXPECT_EQ(fs::last_write_time(dir / "rom.sfc"), old);

    // A record of area 159 becomes area 000's first block: a block the set
    // holds already, so the set and the ROM's tables stay as they are
    // unless that record held a block of its own.
    std::size_t k = 0;
    while (areas[159][k] == areas[0][0]) ++k;
    areas[159][k] = areas[0][0];
    test::writeFile(dir / "OW159.q16", test::q16OfBlocks(areas[159]));
    const Bytes romBefore = test::readFile(dir / "rom.sfc");
    ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, dir.path()).status, 1);
    for (int a = 0; a < 159; ++a) EXPECT_EQ(fs::last_write_time(dir / test::areaName(a, ".q32")), old) << a;
    EXPECT_NE(fs::last_write_time(dir / "OW159.q32"), old);
    const Bytes q32 = test::readFile(dir / "OW159.q32");
    EXPECT_EQ(q32[2 * k], 0);  // block index 0, low byte first
    EXPECT_EQ(q32[2 * k + 1], 0);
    const Bytes romAfter = test::readFile(dir / "rom.sfc");
    EXPECT_TRUE(romAfter == test::romAfterRun(rom, areas));
    EXPECT_EQ(fs::last_write_time(dir / "rom.sfc") == old, romAfter == romBefore);
}

// make_workspace never overwrites a user's areas or ROM.
TEST(MakeWorkspace, RefusesAFolderThatHoldsAnAreaOrTheRom) {
    for (const char* mine : {"OW000.q16", "OW159.q16", "overworld.sfc"}) {
        SCOPED_TRACE(mine);
        const test::TempDir dir;
        test::writeFile(dir / mine, "the user's own");
        const test::RunResult result = test::runProgram(MAKE_WORKSPACE_EXE, {dir.path().string()}, dir.path(), true);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(std::string("already holds ") + mine), std::string::npos) << result.output;
        EXPECT_EQ(test::readText(dir / mine), "the user's own");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    const test::TempDir empty;
    test::writeFile(empty / "notes.txt", "kept");
    EXPECT_EQ(test::runProgram(MAKE_WORKSPACE_EXE, {empty.path().string()}, empty.path()).status, 0);
    EXPECT_TRUE(fs::exists(empty / "OW159.q16"));
    EXPECT_EQ(test::readText(empty / "notes.txt"), "kept");
}

}  // namespace
}  // namespace quarn
