// --help, -h and /? show the usage text and touch nothing, not even
// Quarnpack's log; --version names the project's version. For all four
// programs and make_workspace, each run in a workspace of areas, a ROM, Q32 files and maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
