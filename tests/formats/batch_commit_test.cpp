// A batch of outputs is committed in two rounds: nothing replaces its target
// before every file of the batch is written and durable, and a rename that
// fails leaves the files after it as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Opens each path as an output and writes its new bytes, without committing.
void openAndWrite(std::vector<OutputFile>& outputs, const std::vector<std::string>& paths,
                  const std::vector<Bytes>& bytes) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(openOutputFile(outputs[i], paths[i].c_str())) << paths[i];
        std::fwrite(bytes[i].data(), 1, bytes[i].size(), outputs[i].file);
    }
}

class CommitOutputFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    const Bytes oldA = test::randomBytes(700, 1);
    const Bytes oldC = test::randomBytes(900, 3);
    const std::vector<Bytes> fresh = {test::randomBytes(5000, 11), test::randomBytes(5000, 12),
                                      test::randomBytes(5000, 13)};
    std::vector<std::string> paths;
    std::vector<OutputFile> outputs = std::vector<OutputFile>(3);

    void SetUp() override {
        test::writeFile(dir / "a.q16", oldA);
        test::writeFile(dir / "c.q16", oldC);
        for (const char* name : {"a.q16", "b.q16", "c.q16"}) paths.push_back((dir / name).string());
    }
};

TEST_F(CommitOutputFiles, EveryFileReplacesItsTarget) {
    openAndWrite(outputs, paths, fresh);
    const BatchCommit result = commitOutputFiles(outputs.data(), outputs.size());
    EXPECT_TRUE(result.ok);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(test::readFile(paths[i]), fresh[i]) << paths[i];
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

TEST_F(CommitOutputFiles, FailedRenameLeavesTheFilesAfterItAsTheyWere) {
    openAndWrite(outputs, paths, fresh);
    // b.q16 becomes a folder with a file in it: no rename can replace it.
    fs::create_directory(dir / "b.q16");
    test::writeFile(dir / "b.q16" / "kept", Bytes{1, 2, 3});
    const BatchCommit result = commitOutputFiles(outputs.data(), outputs.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.placed, 1u);
    EXPECT_EQ(test::readFile(dir / "a.q16"), fresh[0]);
    EXPECT_TRUE(fs::is_directory(dir / "b.q16"));
    EXPECT_EQ(test::readFile(dir / "c.q16"), oldC);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

TEST_F(CommitOutputFiles, FailedWriteLeavesEveryTargetAsItWas) {
    // The last output of the batch is a device whose writes fail: its flush
    // fails in the first round, before any target changes.
    paths[1] = test::fullDevice();
    openAndWrite(outputs, paths, fresh);
    const BatchCommit result = commitOutputFiles(outputs.data(), outputs.size());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.placed, 0u);
    EXPECT_EQ(test::readFile(dir / "a.q16"), oldA);
    EXPECT_EQ(test::readFile(dir / "c.q16"), oldC);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

}  // namespace
}  // namespace quarn
