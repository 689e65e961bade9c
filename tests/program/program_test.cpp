// --help, -h and /? show the usage text and touch nothing, not even
// Quarnpack's log; --version names the project's version; closed standard
// handles change no file a run writes. For all four programs and
// make_workspace, each run in a workspace of areas, a ROM, Q32 files and maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/model/model.h"
#include "tests/support/support.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Program {
    const char* path;
    const char* name;
};

const Program programs[] = {{QUARNPACK_EXE, "Quarnpack"},
                            {QUARNEXPORT_EXE, "Quarnexport"},
                            {QUARNIMPORT_EXE, "Quarnimport"},
                            {QUARNWORLD_EXE, "Quarnworld"},
                            {MAKE_WORKSPACE_EXE, "make_workspace"}};

class ProgramQuestions : public ::testing::Test {
protected:
    void SetUp() override {
        workspace::writeOverworld(dir.path(), workspace::sampleOverworld());
        workspace::writeBlankRom(dir / "--help", 1 << 20, 0x00);  // a ROM of that name, never touched
        test::writeFile(dir / "OW000.q32", "an older Q32 file");
        fs::create_directories(dir / "maps");
        test::writeFile(dir / "maps" / "OW000.tmx", "an older map");
    }
    test::TempDir dir;
};

TEST_F(ProgramQuestions, HelpShowsTheUsageTextAndTouchesNothing) {
    const auto before = test::snapshot(dir.path());
    for (const Program& program : programs) {
        // The usage text is what the program prints with no arguments.
        const test::RunResult usage = test::runProgram(program.path, {}, dir.path());
        ASSERT_NE(usage.output, "") << program.name;
        for (const char* question : {"--help", "-h", "/?"}) {
            const test::RunResult answer = test::runProgram(program.path, {question}, dir.path(), true);
            EXPECT_EQ(answer.status, 0) << program.name << " " << question;
            EXPECT_EQ(answer.output, usage.output) << program.name << " " << question;
        }
    }
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
}

TEST_F(ProgramQuestions, VersionIsOneLineWithTheProjectVersion) {
    const auto before = test::snapshot(dir.path());
    for (const Program& program : programs) {
        const test::RunResult answer = test::runProgram(program.path, {"--version"}, dir.path(), true);
        EXPECT_EQ(answer.status, 0) << program.name;
        EXPECT_EQ(answer.output, std::string(program.name) + " " + QUARN_PROJECT_VERSION + "\n");
    }
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
}

// Only the argument alone is a question: with more, each program runs as
// it always has (here: the usage, since none takes two arguments this way).
TEST_F(ProgramQuestions, AQuestionAmongOtherArgumentsIsNoQuestion) {
    const test::RunResult version = test::runProgram(QUARNWORLD_EXE, {"--version", "maps"}, dir.path());
    EXPECT_EQ(version.status, 1);
    EXPECT_EQ(version.output, test::runProgram(QUARNWORLD_EXE, {}, dir.path()).output);
}

struct HandlesRun {
    const char* name;
    const char* program;
    std::vector<std::string> args;
};

void PrintTo(const HandlesRun& r, std::ostream* os) { *os << r.name; }

class ClosedStandardHandles : public ::testing::TestWithParam<HandlesRun> {};

// Started with standard input, standard output or both closed, a program
// opens the null device in their place first: no file it writes takes
// descriptor 0 or 1, so its files come out as in a run with every handle
// open (and no console text lands in one of them).
TEST_P(ClosedStandardHandles, FilesComeOutAsWithThemOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (the handles are closed by its redirections) ***";
#else
    const HandlesRun& r = GetParam();
    // Areas of one tile each (n in area n), the maps of other areas (n + 1),
    // a ROM, an older map.
    const auto make = [](const fs::path& dir) {
        fs::create_directories(dir / "maps");
        for (int n = 0; n < 160; ++n) {
            AreaGrid grid;
            grid.fill(static_cast<TileNumber>(n));
            test::writeFile(dir / test::areaName(n, ".q16"), test::q16Of(grid));
            grid.fill(static_cast<TileNumber>(n + 1));
            test::writeFile(dir / "maps" / test::areaName(n, ".tmx"), test::expectedDocument(grid));
        }
        workspace::writeBlankRom(dir / "rom.sfc", 1 << 20, 0x00);
        test::writeFile(dir / "out.tmx", "an older map");
    };
    const test::TempDir reference;
    make(reference.path());
    const int status = test::runProgram(r.program, r.args, reference.path()).status;
    const auto expected = test::snapshot(reference.path());
    for (const char* closed : {"<&-", ">&-", "<&- >&-"}) {
        SCOPED_TRACE(closed);
        const test::TempDir dir;
        make(dir.path());
        EXPECT_EQ(test::runProgramWith(r.program, r.args, dir.path(), {"", {}, closed}).status, status);
        EXPECT_TRUE(test::snapshot(dir.path()) == expected) << "a file differs from the run with every handle open";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedStandardHandles,
                         ::testing::Values(HandlesRun{"Quarnpack", QUARNPACK_EXE, {"rom.sfc"}},
                                           HandlesRun{"Quarnexport", QUARNEXPORT_EXE, {"OW000.q16", "out.tmx"}},
                                           HandlesRun{"Quarnimport", QUARNIMPORT_EXE, {"maps/OW001.tmx", "OW001.q16"}},
                                           HandlesRun{"QuarnworldImport", QUARNWORLD_EXE, {"import", "maps"}},
                                           HandlesRun{"QuarnworldExport", QUARNWORLD_EXE, {"export", "maps"}}),
                         [](const ::testing::TestParamInfo<HandlesRun>& p) { return std::string(p.param.name); });

// make_workspace takes any other argument written as an option for a
// mistyped one, never for a folder to fill: status 2, nothing made.
TEST_F(ProgramQuestions, MakeWorkspaceRefusesAnOptionItDoesNotKnow) {
    const auto before = test::snapshot(dir.path());
    std::vector<std::vector<std::string>> commands = {{"-x"}, {"--worst"}, {"--worst-case", "-v"}, {"-"}};
#ifdef _WIN32
    commands.push_back({"/version"});
    commands.push_back({"--worst-case", "/x"});
#endif
    for (const std::vector<std::string>& command : commands) {
        const test::RunResult answer = test::runProgram(MAKE_WORKSPACE_EXE, command, dir.path(), true);
        EXPECT_EQ(answer.status, 2) << command.back();
        EXPECT_EQ(answer.output, test::invocationName(MAKE_WORKSPACE_EXE) + ": unknown option: " + command.back() + "\n");
    }
    EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed, appeared or went";
}

}  // namespace
}  // namespace quarn
