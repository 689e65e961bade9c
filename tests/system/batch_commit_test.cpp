// A batch of outputs is committed in two rounds: nothing replaces its target
// before every file of the batch is written and durable, and a rename that
// fails leaves the files after it as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "system/output_file.h"
#include "tests/support/support.h"

#ifdef _WIN32
#include <windows.h>
#endif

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
    const Bytes oldB = test::randomBytes(800, 2);
    test::writeFile(dir / "b.q16", oldB);
    openAndWrite(outputs, paths, fresh);
#ifdef _WIN32
    // Another program holds b.q16 open without sharing its deletion: no
    // replacement gets past it.
    const HANDLE held = CreateFileA(paths[1].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    // b.q16's temporary file goes away (its stream stays open and
    // writable): its rename has nothing to move.
    fs::remove(outputs[1].temporary);
#endif
    const quarn::BatchCommit result = commitOutputFiles(outputs.data(), outputs.size());
#ifdef _WIN32
    CloseHandle(held);
    if (result.ok) GTEST_SKIP() << "*** SKIPPED: this Windows (Wine) replaced a file that another program holds open ***";
#endif
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.placed, 1u);
    EXPECT_EQ(test::readFile(dir / "a.q16"), fresh[0]);
    EXPECT_EQ(test::readFile(dir / "b.q16"), oldB);
    EXPECT_EQ(test::readFile(dir / "c.q16"), oldC);
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
}

// Another program saves over a target while the batch is written (a new
// file renamed over it, a file made where there was none, the file
// removed): nothing is replaced, and the batch says why.
TEST_F(CommitOutputFiles, TargetChangedDuringTheRunReplacesNothing) {
    const Bytes theirs = test::randomBytes(100, 77);
    struct Change {
        const char* name;
        std::size_t file;
        void (*make)(const fs::path& dir, const Bytes& theirs);
    };
    const Change changes[] = {
        {"saved over", 2, [](const fs::path& d, const Bytes& t) {
             test::writeFile(d / "theirs", t);
             fs::rename(d / "theirs", d / "c.q16");
         }},
        {"made where there was none", 1, [](const fs::path& d, const Bytes& t) { test::writeFile(d / "b.q16", t); }},
        {"made a folder", 1, [](const fs::path& d, const Bytes&) { fs::create_directory(d / "b.q16"); }},
        {"removed", 0, [](const fs::path& d, const Bytes&) { fs::remove(d / "a.q16"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        test::writeFile(dir / "a.q16", oldA);
        test::writeFile(dir / "c.q16", oldC);
        fs::remove_all(dir / "b.q16");
        std::vector<OutputFile> batch(3);
        openAndWrite(batch, paths, fresh);
        change.make(dir.path(), theirs);
        const quarn::BatchCommit result = commitOutputFiles(batch.data(), batch.size());
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.changed);
        EXPECT_TRUE(batch[change.file].changed);
        EXPECT_EQ(result.failed, change.file);
        EXPECT_EQ(result.placed, 0u);
        EXPECT_EQ(fs::exists(dir / "a.q16"), change.file != 0);
        if (change.file != 0) {
            EXPECT_EQ(test::readFile(dir / "a.q16"), oldA);
        }
        EXPECT_EQ(test::readFile(dir / "c.q16"), change.file == 2 ? theirs : oldC);
        if (fs::is_regular_file(dir / "b.q16")) {
            EXPECT_EQ(test::readFile(dir / "b.q16"), theirs);
        }
        EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
    }
}

// An indexer or a virus scanner holds a target open for a moment: the
// replacement waits for it, for about a second, and then goes through.
TEST_F(CommitOutputFiles, TargetHeldOpenForAMomentIsReplacedAfterIt) {
#ifndef _WIN32
    GTEST_SKIP() << "*** SKIPPED: only Windows refuses to replace a file that another program holds open ***";
#else
    openAndWrite(outputs, paths, fresh);
    const HANDLE held = CreateFileA(paths[2].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CloseHandle(held);
    });
    const quarn::BatchCommit result = commitOutputFiles(outputs.data(), outputs.size());
    release.join();
    EXPECT_TRUE(result.ok);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(test::readFile(paths[i]), fresh[i]) << paths[i];
    EXPECT_TRUE(test::temporaryFiles(dir.path()).empty());
#endif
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
