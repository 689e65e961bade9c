// A run killed (SIGKILL) at any point of its batch: the next ordinary run
// of the same program finishes or undoes what the killed one left, ends
// as a run on the untouched workspace would, and leaves no temporary file
// and no batch record.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "tests/workspace/harness.h"

namespace quarn::test::ws {
namespace {

struct Point {
    const char* name;
    std::vector<Call> (*calls)(const std::vector<Call>&);
    bool ends;  // only the first, the middle and the last of them
};

const Point points[] = {
    {"TemporaryCreation", temporaryCreations, true},
    {"EverySync", syncs, false},
    {"RecordWrite", recordWrites, false},
    {"EveryRename", renames, false},
    {"RecordRemoval", recordRemovals, false},
};

struct Kill {
    const Job* job;
    const Point* point;
};

void PrintTo(const Kill& k, std::ostream* os) { *os << k.job->name << " killed at " << k.point->name; }

std::vector<Kill> kills() {
    std::vector<Kill> all;
    for (const Job* job : {&pack, &import, &unpack}) {
        for (const Point& point : points) all.push_back(Kill{job, &point});
    }
    return all;
}

class Killed : public ::testing::TestWithParam<Kill> {};

TEST_P(Killed, NextRunEndsAsAnUntouchedOne) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the kill comes from strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    const Job& job = *GetParam().job;
    const TempDir reference;
    job.make(reference.path());
    ASSERT_EQ(run(job, reference.path()).status, job.success);
    ASSERT_EQ(check(reference.path()).status, 0);
    const auto after = snapshot(reference.path());
    const auto afterNames = names(reference.path());

    std::vector<Call> at = GetParam().point->calls(record(job));
    ASSERT_FALSE(at.empty()) << job.name << " made no such call";
    if (GetParam().point->ends && at.size() > 3) at = {at.front(), at[at.size() / 2], at.back()};
    std::size_t done = 0;
    for (const Call& call : at) {
        SCOPED_TRACE(describe(call));
        ++done;
        // Killed as it enters the call, before the call is made.
        std::unique_ptr<TempDir> killedIn;
        for (long delay = 20000; delay < 5000000 && killedIn == nullptr; delay *= 5) {
            auto dir = std::make_unique<TempDir>();
            job.make(dir->path());
            HeldRun held(job, dir->path(), call, delay);
            ASSERT_TRUE(held.reached()) << held.result().output;
            if (held.kill()) killedIn = std::move(dir);
        }
        ASSERT_NE(killedIn, nullptr) << "the kill always came too late";
        const TempDir& dir = *killedIn;
        const RunResult next = run(job, dir.path());
        EXPECT_EQ(next.status, job.success) << next.output;
        EXPECT_EQ(check(dir.path()).status, 0);
        EXPECT_TRUE(snapshot(dir.path()) == after) << "the workspace differs from an untouched run's";
        EXPECT_EQ(names(dir.path()), afterNames);
        if (HasFailure()) break;
    }
    std::cout << job.name << ": killed at " << done << " of " << at.size() << " points (" << GetParam().point->name
              << ")\n";
}

INSTANTIATE_TEST_SUITE_P(Table, Killed, ::testing::ValuesIn(kills()), [](const ::testing::TestParamInfo<Kill>& p) {
    return std::string(p.param.job->name) + "At" + p.param.point->name;
});

}  // namespace
}  // namespace quarn::test::ws
