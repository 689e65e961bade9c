// What Quarnexport and Quarnimport do alike, one row for each: the usage
// text on a wrong argument count, and a write or a close that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct Converter {
    const char* name;
    const char* program;
    const char* usageHead;  // the usage text up to "Proper Usage:\n"
    const char* arguments;  // after the invocation name
    const char* example;    // after "eg: " and the invocation name
    const char* input;      // "in.q16" or "in.tmx"
    const char* extension;  // of the output
    const char* writeError; // followed by the output path and a line feed
    const char* closedOutput;
};

void PrintTo(const Converter& c, std::ostream* os) { *os << c.name; }

const Converter converters[] = {
    {"Quarnexport", QUARNEXPORT_EXE,
     "Q16 to TMX Tilemap Conversion Utility v1.0\n"
     "Written by the Quarn tools developers\n"
     "\n    Converts tilemaps from Quarn .q16 to Tiled .tmx UTF-8 format\n\n",
     "'MAP_NAME.Q16' 'MAP_NAME.TMX'", "OW000.q16 Lost_Woods_NW.tmx", "in.q16", ".tmx", "Error Writing TMX file ",
     "doc.tmx"},
    {"Quarnimport", QUARNIMPORT_EXE,
     "TMX to Q16 Tilemap Conversion Utility v1.1\n"
     "Written by the Quarn tools developers\n"
     "\n    Converts tilemaps from Tiled .tmx UTF-8 to Quarn .q16 format.\n\n",
     "'MAP_NAME.TMX' 'MAP_NAME.Q16'", "Lost_Woods_NW.tmx OW000.q16", "in.tmx", ".q16", "Error Writing Q16 file ",
     "area.q16"},
};

class ConverterRun : public ::testing::TestWithParam<Converter> {
protected:
    test::TempDir dir;
    const Converter& c = GetParam();
    const bool exports = std::string(c.input).ends_with(".q16");

    // The input, the area of tile 0 only, and what a converter writes for it.
    void SetUp() override {
        if (exports) test::writeFile(dir / c.input, Bytes(2048, 0));
        else test::writeFile(dir / c.input, test::expectedDocument(AreaGrid{}));
    }
    Bytes converted() const {
        if (!exports) return test::q16Of(AreaGrid{});
        const std::string document = test::expectedDocument(AreaGrid{});
        return Bytes(document.begin(), document.end());
    }
    test::RunResult run(const std::vector<std::string>& args) { return test::runProgram(c.program, args, dir.path()); }
};

TEST_P(ConverterRun, WrongArgumentCountShowsUsageWithTheInvocationName) {
    const std::string name = test::invocationName(c.program);
    const std::string usage = c.usageHead + std::string("Proper Usage:\n") + name + " " + c.arguments + "\neg: " + name +
                              " " + c.example + "\n";
    const std::string out = std::string("out") + c.extension, extra = std::string("extra") + c.extension;
    for (const auto& args : {std::vector<std::string>{}, {c.input}, {c.input, out, extra}}) {
        const test::RunResult result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, usage);
    }
    EXPECT_FALSE(fs::exists(dir / out));
    EXPECT_FALSE(fs::exists(dir / extra));
}

TEST_P(ConverterRun, FailedWriteIsNotASuccess) {
    const test::RunResult result = run({c.input, test::fullDevice()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.writeError + std::string(test::fullDevice()) + "\n");
}

TEST_P(ConverterRun, FailedCloseIsNotASuccess) {
    if (const char* why = test::noFailingCloses()) GTEST_SKIP() << why;
    fs::create_directory(dir / "out");
    const std::string output = std::string("out/") + c.closedOutput;
    const test::RunResult result = test::runProgramWithFailingCloses(c.program, {c.input, output}, dir.path(), dir / "out");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, c.writeError + output + "\n");
    // As the first, complete run left it.
    EXPECT_EQ(test::readFile(dir / "out" / c.closedOutput), converted());
    EXPECT_TRUE(test::temporaryFiles(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Converters, ConverterRun, ::testing::ValuesIn(converters),
                         [](const ::testing::TestParamInfo<Converter>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace quarn
