// Every program that writes, run as an ordinary user (root writes any file,
// so the tests run the programs as nobody): a read-only output, a new
// output in a read-only folder and an input the user may not read are
// failures that change nothing; writable files in a read-only folder are
// written back in place from complete copies and come out as in a folder
// the user may write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Used as user id and as group id alike, always as a number, so no account of that name has to
// exist.
constexpr unsigned nobody = 65534;

#ifndef _WIN32
// Gives the folder and all below it to one user and the group of the same number. The folder has
// its own chown because the iterator yields only what is inside. A failed ASSERT leaves just this
// helper: the test is marked failed, but its caller goes on.
void chownTree(const fs::path& dir, unsigned user) {
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) ASSERT_EQ(chown(entry.path().c_str(), user, user), 0);
}

// What root may read and nobody may not.
void makeUnreadable(const fs::path& file) {
    // The owner has to change too: with 0600 alone nobody, who owns the copied files, could still
    // read this one.
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
}
#endif

// Googletest builds the fixture anew for each test, so the packing in SetUp is done once per test
// and its cases work on copies. The test process stays root to prepare and inspect files; only the
// programs under test run as nobody.
class OrdinaryUser : public ::testing::Test {
protected:
    // A workspace packed once, then changed so that each program has work:
    // OW005.q32 holds OW006's indices, each map in maps/ is the next
    // area's, out/ holds older areas. Everything is nobody's.
    test::TempDir original;
    // Shared by all cases of a test and expected to be empty after each, so a copy left by one
    // case also fails the ones after it.
    test::TempDir scratch;  // TMPDIR: where copies go for a read-only folder

    void SetUp() override {
#ifndef _WIN32
        // Leaves the workspace empty when the user cannot be switched; each test asks the same
        // question first and skips before it copies anything.
        if (noOtherUser() != nullptr) return;
        const fs::path& d = original.path();
        workspace::writeOverworld(d, workspace::sampleOverworld());
        test::writeFile(d / "rom.sfc", test::randomBytes(0x100000, 4));
        // Success is 1 for Quarnpack, as for the two converters, but 0 for Quarnworld below; the
        // expected statuses in the tests follow from this.
        ASSERT_EQ(test::runProgram(QUARNPACK_EXE, {"rom.sfc"}, d).status, 1);
        fs::create_directories(d / "maps");
        fs::create_directories(d / "out");
        ASSERT_EQ(test::runProgram(QUARNWORLD_EXE, {"export", "maps"}, d).status, 0);
        // Read before the loop, whose first turn overwrites this file. Going upwards, each turn
        // reads a map not yet replaced: area 0 takes area 1's, area 158 takes area 159's, and area
        // 159 takes the one saved here.
        const Bytes first = test::readFile(d / "maps/OW000.tmx");
        for (int n = 0; n < 160; ++n) {
            test::writeFile(d / "maps" / test::areaName(n, ".tmx"),
                            n < 159 ? test::readFile(d / "maps" / test::areaName(n + 1, ".tmx")) : first);
            test::writeFile(d / "out" / test::areaName(n, ".q16"), "an older area");
        }
        test::writeFile(d / "OW005.q32", test::readFile(d / "OW006.q32"));
        // Comes after the last write, since files made by this process belong to root and nobody
        // could not write them.
        chownTree(d, nobody);
        chownTree(scratch.path(), nobody);
#endif
    }
    static const char* noOtherUser() { return test::noOtherUser(); }

    // A copy of the workspace, nobody's.
    void copyTo(const fs::path& dir) const {
        // Copies the contents into the existing folder. Root makes the copies, so they have to be
        // handed to nobody afterwards.
        fs::copy(original.path(), dir, fs::copy_options::recursive);
#ifndef _WIN32
        chownTree(dir, nobody);
        // Starts every case from a folder its owner, nobody, may create files in; a case that
        // needs less takes it away later.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
#endif
    }
    // TMPDIR is exported in the setup part, ahead of the switch of user, so the program finds its
    // copies' folder there; the last part, the redirections, stays empty.
    test::RunResult runAsNobody(const char* program, const std::vector<std::string>& args, const fs::path& dir) const {
        return test::runProgramWith(program, args, dir,
                                    {"export TMPDIR=" + scratch.path().string(), test::asUser(nobody, nobody), ""});
    }
};

TEST_F(OrdinaryUser, RefusalsChangeNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the user comes from setpriv; " << test::needsPosixShell << " ***";
#else
    // Has to come before any use of the workspace, which SetUp left empty for the same reason.
    if (const char* reason = noOtherUser()) GTEST_SKIP() << reason;
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        void (*make)(const fs::path& dir);
        std::string output;  // the whole output; Quarnpack's last lines
        // A refusal is 0 for Quarnexport, Quarnimport and Quarnpack, and 1 for Quarnworld.
        int status;
    };
    // In the read-only output cases the folder itself stays writable, so a rename over the 0444
    // file would succeed. They check that the programs respect the file's own bits. Each lambda
    // captures nothing, which lets it convert to the plain function pointer in Case.
    const Case cases[] = {
        {"Quarnexport, read-only output", QUARNEXPORT_EXE, {"OW000.q16", "maps/OW000.tmx"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "maps/OW000.tmx").c_str(), 0444), 0); },
         "Error Creating TMX file maps/OW000.tmx\n", 0},
        {"Quarnexport, new output in a read-only folder", QUARNEXPORT_EXE, {"OW000.q16", "maps/new.tmx"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "maps").c_str(), 0555), 0); },
         "Error Creating TMX file maps/new.tmx\n", 0},
        {"Quarnexport, input the user may not read", QUARNEXPORT_EXE, {"OW005.q16", "maps/OW005.tmx"},
         [](const fs::path& d) { makeUnreadable(d / "OW005.q16"); }, "Error Opening Q16 file OW005.q16\n", 0},
        // A failure to open Quarnimport's output is silent.
        {"Quarnimport, read-only output", QUARNIMPORT_EXE, {"maps/OW001.tmx", "OW001.q16"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "OW001.q16").c_str(), 0444), 0); }, "", 0},
        {"Quarnimport, input the user may not read", QUARNIMPORT_EXE, {"maps/OW001.tmx", "OW001.q16"},
         [](const fs::path& d) { makeUnreadable(d / "maps/OW001.tmx"); }, "Error loading Tiled file maps/OW001.tmx\n", 0},
        {"Quarnpack, read-only ROM", QUARNPACK_EXE, {"rom.sfc"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "rom.sfc").c_str(), 0444), 0); },
         "\nFailed opening rom file 'rom.sfc'                  \n", 0},
        {"Quarnpack, read-only Q32 file", QUARNPACK_EXE, {"rom.sfc"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "OW005.q32").c_str(), 0444), 0); },
         "\nError creating 'OW005.q32'     \n", 0},
        {"Quarnpack, area the user may not read", QUARNPACK_EXE, {"rom.sfc"},
         [](const fs::path& d) { makeUnreadable(d / "OW005.q16"); }, "\nError opening 'OW005.q16'     \n", 0},
        {"Quarnworld export, read-only map", QUARNWORLD_EXE, {"export", "maps"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "maps/OW042.tmx").c_str(), 0444), 0); },
         "Error creating maps/OW042.tmx\nNothing was written.\n", 1},
        {"Quarnworld export, new world in a read-only folder", QUARNWORLD_EXE, {"export", "maps"},
         [](const fs::path& d) {
             // Without the removal the world file could be written in place, as the next test
             // shows for a read-only folder. Missing, it needs a new directory entry, which 0555
             // denies.
             fs::remove(d / "maps/overworld.world");
             ASSERT_EQ(chmod((d / "maps").c_str(), 0555), 0);
         },
         "Error creating maps/overworld.world\nPermission denied\nNothing was written.\n", 1},
        {"Quarnworld export, area the user may not read", QUARNWORLD_EXE, {"export", "maps"},
         [](const fs::path& d) { makeUnreadable(d / "OW005.q16"); },
         "Error Opening Q16 file OW005.q16\nNothing was written.\n", 1},
        {"Quarnworld import, read-only area", QUARNWORLD_EXE, {"import", "maps"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "OW042.q16").c_str(), 0444), 0); },
         "Error creating OW042.q16\nNothing was written.\n", 1},
        {"Quarnworld import, map the user may not read", QUARNWORLD_EXE, {"import", "maps"},
         [](const fs::path& d) { makeUnreadable(d / "maps/OW001.tmx"); },
         "Error loading Tiled file maps/OW001.tmx\nNothing was written.\n", 1},
        {"Quarnworld unpack, read-only area", QUARNWORLD_EXE, {"unpack", "rom.sfc", "out"},
         [](const fs::path& d) { ASSERT_EQ(chmod((d / "out/OW042.q16").c_str(), 0444), 0); },
         "Error creating out/OW042.q16\nNothing was written.\n", 1},
        {"Quarnworld unpack, new area in a read-only folder", QUARNWORLD_EXE, {"unpack", "rom.sfc", "out"},
         [](const fs::path& d) {
             // Only this area is missing; the others exist and could be written in place, so the
             // unchanged snapshot shows that one impossible output holds back all 160.
             fs::remove(d / "out/OW042.q16");
             ASSERT_EQ(chmod((d / "out").c_str(), 0555), 0);
         },
         "Error creating out/OW042.q16\nPermission denied\nNothing was written.\n", 1},
        {"Quarnworld unpack, ROM the user may not read", QUARNWORLD_EXE, {"unpack", "rom.sfc", "out"},
         [](const fs::path& d) { makeUnreadable(d / "rom.sfc"); }, "Error Opening ROM file rom.sfc\nNothing was written.\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir;
        copyTo(dir.path());
        c.make(dir.path());
        // Taken after make, so a file the case itself removed is not counted as a change. The log
        // is left out because Quarnpack writes it even when it fails.
        const auto before = test::snapshot(dir.path(), "Quarnpack-log.txt");
        const test::RunResult result = runAsNobody(c.program, c.args, dir.path());
        EXPECT_EQ(result.status, c.status);
        // Compared as a string, since comparing two const char pointers would compare addresses.
        if (std::string(c.program) == QUARNPACK_EXE) {
            EXPECT_TRUE(result.output.ends_with(c.output)) << result.output;
        } else {
            EXPECT_EQ(result.output, c.output);
        }
        EXPECT_TRUE(test::snapshot(dir.path(), "Quarnpack-log.txt") == before) << "a file changed, appeared or went";
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "a copy was left in TMPDIR";
    }
#endif
}

// A folder the user may not write, holding files the user may: each program
// writes them back in place from complete copies in TMPDIR, saying so, and
// they come out as in a folder the user may write.
TEST_F(OrdinaryUser, ReadOnlyFolderOfWritableFilesComesOutAsAWritableOne) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the user comes from setpriv; " << test::needsPosixShell << " ***";
#else
    if (const char* reason = noOtherUser()) GTEST_SKIP() << reason;
    const struct {
        const char* program;
        std::vector<std::string> args;
        // Relative to the workspace; "." is the workspace folder itself, and its subfolders keep
        // their own modes.
        const char* folder;  // made read-only
    } cases[] = {
        {QUARNEXPORT_EXE, {"OW000.q16", "maps/OW000.tmx"}, "maps"},
        {QUARNIMPORT_EXE, {"maps/OW001.tmx", "OW001.q16"}, "."},
        {QUARNPACK_EXE, {"rom.sfc"}, "."},
        {QUARNWORLD_EXE, {"export", "maps"}, "maps"},
        {QUARNWORLD_EXE, {"import", "maps"}, "."},
        {QUARNWORLD_EXE, {"unpack", "rom.sfc", "out"}, "out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0]);
        const test::TempDir reference;
        copyTo(reference.path());
        // This run in a writable folder supplies both the expected files and the expected status,
        // so the table needs no success value for each program.
        const test::RunResult wrote = runAsNobody(c.program, c.args, reference.path());
        const auto expected = test::snapshot(reference.path());
        // Without a real change to write, two untouched copies would compare equal below and the
        // case would prove nothing.
        ASSERT_FALSE(expected == test::snapshot(original.path())) << "the run has nothing to write";

        const test::TempDir dir;
        copyTo(dir.path());
        // Changes the folder only: the files in it stay nobody's and writable, so opening one for
        // writing works while creating or renaming one there is denied.
        ASSERT_EQ(chmod((dir / c.folder).c_str(), 0555), 0);
        const test::RunResult result = runAsNobody(c.program, c.args, dir.path());
        EXPECT_EQ(result.status, wrote.status);
        EXPECT_NE(result.output.find(": written in place from a complete copy (its folder takes no new file)\n"),
                  std::string::npos)
            << result.output;
        // Done before the snapshot, so that the mode set by the test cannot count as a difference
        // from the reference.
        ASSERT_EQ(chmod((dir / c.folder).c_str(), 0755), 0);
        EXPECT_TRUE(test::snapshot(dir.path()) == expected) << "a file differs from the run in a folder the user may write";
        // Covers both runs, as the reference run was given the same TMPDIR.
        EXPECT_TRUE(fs::is_empty(scratch.path())) << "a copy was left in TMPDIR";
    }
#endif
}

}  // namespace
}  // namespace quarn
