// Quarnworld show: an area file as text, and as git's textconv driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/world/packed_world_fixture.h"
#include "tools/workspace.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using namespace packed;

// Runs the built program's show command on area files and compares its exit status and output with
// the expected text. The fixture gives each test its own temporary folder, which is also the
// working directory of the run, so bare file names resolve there while fixtures are passed by
// their full path. The last test reaches the same command through git, which calls it to turn both
// versions of a changed file into text before comparing them.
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
        const fs::path fixture = fs::path(QUARN_SHOW_FIXTURES) / name;
        const std::string text = test::readText(fixture.string() + ".txt");
        const test::RunResult result = show(fixture.string());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, text);
        // Any case of the extension, as Windows names files.
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char ch) { return static_cast<char>(std::toupper(ch)); });
        // The copy keeps the bytes and changes only the name, so OW042.Q16 must give the same text
        // as OW042.q16.
        fs::copy_file(fixture, dir / upper);
        EXPECT_EQ(show(upper).output, text);
    }
}

TEST_F(Show, ShowsWhatTheProgramsReadOrSaysWhyNot) {
    // The text expected for a file of no bytes: 16 rows of 16 cells, each 65535 because both of
    // its bytes read as 0xFF.
    std::string all = "";
    for (int column = 0; column < 16; ++column) all += column == 0 ? "65535" : " 65535";
    std::string empty;
    for (int row = 0; row < 16; ++row) empty += all + "\n";
    test::writeFile(dir / "OW000.q32", "");
    test::writeFile(dir / "notes.txt", "");
    // A directory with a valid area name exists but can't be read as a file, so it must end in the
    // same error as the missing OW001.q16.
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

TEST_F(Show, AFailedWriteOfTheTextFails) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: " << test::needsPosixShell << " (standard output on /dev/full) ***";
#else
    const std::string fixture = (fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16").string();
    // Every write to /dev/full fails for lack of space, so the status must report lost output even
    // though the area itself was readable.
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
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    };
    git({"init", "-q"});
    // The commit needs an identity, and setting it in this repository keeps the test independent
    // of the user's own git configuration.
    git({"config", "user.email", "tests@example.org"});
    git({"config", "user.name", "Tests"});
    // Git appends the name of the file to convert to this command. The attribute written next ties
    // *.q16 files to the driver by the name q16.
    git({"config", "diff.q16.textconv", test::invocationName(QUARNWORLD_EXE) + " show"});
    test::writeFile(dir / ".gitattributes", "*.q16 diff=q16\n");
    fs::copy_file(fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16", dir / "OW042.q16");
    git({"add", "."});
    git({"commit", "-q", "-m", "area"});
    // Changed only after the commit, so that the plain diff below finds the working file different
    // from the index.
    setCell(dir / "OW042.q16", 5, 7, 4000);

    const std::string text = test::readText(fs::path(QUARN_SHOW_FIXTURES) / "OW042.q16.txt");
    std::vector<std::string> lines;
    // The text must end in a newline: without one, find gives npos, npos + 1 wraps to 0 and the
    // loop starts over.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    std::string changed = lines[5];
    changed.replace(7 * 6, 5, " 4000");  // column 7: after seven numbers of six characters each
    const std::string diff = git({"diff", "--no-color", "-U0"});
    // The removed and added lines must be adjacent and whole, from newline to newline.
    EXPECT_NE(diff.find("\n-" + lines[5] + "\n+" + changed + "\n"), std::string::npos) << diff;
}

}  // namespace
}  // namespace quarn
