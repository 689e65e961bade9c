// The converters' outputs are replaced, never rewritten in place: a write
// that fails (a file-size limit) or a run killed part way leaves the old
// file byte for byte, a symbolic link stays, permission bits are kept, and
// a device is written where it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// One converter and the files it is tested with. The extensions of input and output matter: the
// fixture uses them to decide which of the two formats to write and to expect.
struct Converter {
    const char* name;
    const char* program;
    const char* input;
    const char* output;
    const char* writeError;  // followed by the output path and a line feed
};

void PrintTo(const Converter& c, std::ostream* os) { *os << c.name; }

// A grid whose document has values of every length.
AreaGrid someGrid() {
    AreaGrid grid{};
    // The remainder keeps tile numbers within 0 to 3900, which both converters accept. 37 and 3901
    // have no common factor, so the 1024 cells all differ and a misplaced cell shows.
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = static_cast<TileNumber>((i * 37) % 3901);
    return grid;
}

// Runs the same tests for both converters. SetUp writes the input from one grid, and fresh() gives
// the bytes that the converter must make of it, so a test can tell the old output from the new.
class ConverterOutput : public ::testing::TestWithParam<Converter> {
protected:
    test::TempDir dir;
    const Converter& c = GetParam();
    const AreaGrid grid = someGrid();
    const Bytes old = test::randomBytes(3000, 9);

    void SetUp() override {
        const std::string document = test::expectedDocument(grid);
        if (std::string(c.input).ends_with(".q16")) test::writeFile(dir / c.input, test::q16Of(grid));
        else test::writeFile(dir / c.input, document);
    }
    // The mirror image of SetUp: the same grid in the format of the output's extension.
    Bytes fresh() const {
        const std::string document = test::expectedDocument(grid);
        return std::string(c.output).ends_with(".q16") ? test::q16Of(grid) : Bytes(document.begin(), document.end());
    }
    test::RunResult run(const std::string& output, const test::ShellRun& shell = {}) {
        return test::runProgramWith(c.program, {c.input, output}, dir.path(), shell);
    }
};

TEST_P(ConverterOutput, FailedWriteLeavesTheOldOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: a file-size limit is a POSIX resource limit; " << test::needsPosixShell << " ***";
#endif
    // The limit has to stop both converters, and the smaller of their outputs, the Q16 file, is
    // just 2048 bytes.
    test::writeFile(dir / c.output, old);
    const test::RunResult result = run(c.output, test::fileSizeLimit(1024));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.writeError) + c.output + "\n");
    EXPECT_TRUE(test::readFile(dir / c.output) == old);
    // The failed run must also remove the temporary file it was writing.
    EXPECT_EQ(test::temporaryFiles(dir.path()), std::vector<std::string>{});
}

TEST_P(ConverterOutput, KilledPartWayLeavesTheOldOutputOrTheNew) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << test::needsPosixShell << " ***";
#endif
    if (!test::straceInstalled()) GTEST_SKIP() << test::noStrace;
    bool sawOld = false;
    bool sawNew = false;
    // Each entry has strace send SIGKILL at the given call of that kind: the first or second
    // write, the first fsync, the first rename. Together they stop the run before, during and
    // after the output is replaced.
    for (const char* injection : {"inject=write:signal=KILL:when=1", "inject=write:signal=KILL:when=2",
                                  "inject=fsync:signal=KILL:when=1", "inject=rename:signal=KILL:when=1"}) {
        SCOPED_TRACE(injection);
        // Restored in each round, because the run before may already have put the new file in
        // place.
        test::writeFile(dir / c.output, old);
        // The run's result is not looked at, since the process is meant to die; the state of the
        // folder is what counts.
        run(c.output, test::underStrace({"-e", injection}));
        const Bytes after = test::readFile(dir / c.output);
        EXPECT_TRUE(after == old || after == fresh()) << "the output is neither the old file nor the new one";
        sawOld = sawOld || after == old;
        sawNew = sawNew || after == fresh();
        // A killed process cannot clean up after itself, so a leftover temporary file is expected
        // here and is removed before the next round.
        for (const std::string& name : test::temporaryFiles(dir.path())) fs::remove(dir / name);
    }
    // If every kill came before the replacement, or every one after it, the check in the loop
    // would pass without testing the switch from old to new.
    EXPECT_TRUE(sawOld && sawNew) << "the kills did not span the replacement";
}

TEST_P(ConverterOutput, SymbolicLinkStaysAndPermissionsAreKept) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: symbolic links, permission bits and the umask are POSIX ones ***";
#endif
    // Mode 0604, with read for others but not for the group, is one that a newly created file
    // would hardly get by default, so finding it afterwards means it was carried over.
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::create_directory(dir / "maps");
    test::writeFile(dir / "maps/real", old);
    fs::permissions(dir / "maps/real", kept);
    // The link's text is relative and is resolved from the link's own folder, so it leads to
    // maps/real inside the temporary folder.
    fs::create_symlink("maps/real", dir / c.output);
    ASSERT_EQ(run(c.output).status, 1);
    EXPECT_EQ(fs::read_symlink(dir / c.output), "maps/real");
    EXPECT_TRUE(test::readFile(dir / "maps/real") == fresh());
    EXPECT_EQ(fs::status(dir / "maps/real").permissions(), kept);
    EXPECT_TRUE(test::temporaryFiles(dir / "maps").empty());

    // A new file gets what fopen would give it: 0666 less the umask.
    ASSERT_EQ(run("maps/new", {"umask 027", {}, ""}).status, 1);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(fs::status(dir / "maps/new").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_P(ConverterOutput, DeviceIsWrittenInPlace) {
    const test::RunResult result = test::runProgram(c.program, {c.input, test::fullDevice()}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(c.writeError) + test::fullDevice() + "\n");
#ifndef _WIN32
    // A rename over the path would have left a regular file there.
    EXPECT_TRUE(fs::is_character_file(test::fullDevice())) << "the device was replaced";
#endif
}

// The error texts end in a space because the tests append the output path directly.
INSTANTIATE_TEST_SUITE_P(Converters, ConverterOutput,
                         ::testing::Values(Converter{"Quarnexport", QUARNEXPORT_EXE, "in.q16", "out.tmx", "Error Writing TMX file "},
                                           Converter{"Quarnimport", QUARNIMPORT_EXE, "in.tmx", "out.q16", "Error Writing Q16 file "}),
                         [](const ::testing::TestParamInfo<Converter>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarn
