// Two runs at once, one held by strace at a point of its run while the
// other goes: each either completes, leaving a matching set, or refuses
// and writes nothing (the log included).
#include <gtest/gtest.h>

#include "tests/workspace/harness.h"

namespace quarn::test::ws {
namespace {

// Where the first run is held: the first or the last call of a kind.
struct Hold {
    const char* name;
    std::vector<Call> (*calls)(const Job&, const std::vector<Call>&);
    bool last;
};

const Hold holds[] = {
    {"ReadingInputs", [](const Job& j, const std::vector<Call>& c) { return inputOpens(j, c); }, false},
    {"CreatingATemporary", [](const Job&, const std::vector<Call>& c) { return temporaryCreations(c); }, false},
    {"Syncing", [](const Job&, const std::vector<Call>& c) { return syncs(c); }, false},
    {"AtTheFirstRename", [](const Job&, const std::vector<Call>& c) { return renames(c); }, false},
    {"AtTheLastRename", [](const Job&, const std::vector<Call>& c) { return renames(c); }, true},
};

struct Pair {
    const Job* held;
    const Job* second;
    bool shares;  // both read only what the other does not write: both complete
};

const Pair pairs[] = {
    {&pack, &pack, false},
    {&import, &pack, false},
    {&exportMaps, &exportMaps, false},
    {&exportMaps, &exportOther, true},
};

struct Interleaving {
    const Pair* pair;
    const Hold* hold;
};

void PrintTo(const Interleaving& i, std::ostream* os) {
    *os << i.pair->second->name << " while " << i.pair->held->name << " is held " << i.hold->name;
}

std::vector<Interleaving> interleavings() {
    std::vector<Interleaving> all;
    for (const Pair& pair : pairs) {
        for (const Hold& hold : holds) all.push_back(Interleaving{&pair, &hold});
    }
    return all;
}

constexpr long heldFor = 2000000;  // microseconds, far longer than a run

// The call of the first run that the test holds, from a recorded run.
Call holdingCall(const Job& job, const Hold& hold) {
    const std::vector<Call> calls = hold.calls(job, record(job));
    if (calls.empty()) throw std::runtime_error(std::string(job.name) + " made no call to be held " + hold.name);
    return hold.last ? calls.back() : calls.front();
}

class AtOnce : public ::testing::TestWithParam<Interleaving> {};

TEST_P(AtOnce, OneCompletesTheOtherRefusesUntouched) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the first run is held by strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    const Pair& pair = *GetParam().pair;
    const Call at = holdingCall(*pair.held, *GetParam().hold);
    SCOPED_TRACE(describe(at));
    // What the runs leave when they come one after the other.
    const TempDir reference;
    pair.held->make(reference.path());
    ASSERT_EQ(run(*pair.held, reference.path()).status, pair.held->success);
    if (pair.shares) {
        ASSERT_EQ(run(*pair.second, reference.path()).status, pair.second->success);
    }

    const TempDir dir;
    pair.held->make(dir.path());
    HeldRun first(*pair.held, dir.path(), at, heldFor);
    ASSERT_TRUE(first.reached()) << first.result().output;
    const auto before = snapshot(dir.path(), true);
    const auto namesBefore = names(dir.path());
    const RunResult second = run(*pair.second, dir.path());
    if (pair.shares) {
        EXPECT_EQ(second.status, pair.second->success) << second.output;
    } else {
        EXPECT_NE(second.status, pair.second->success) << second.output;
        EXPECT_TRUE(refusedAsLocked(second)) << second.output;
        EXPECT_TRUE(snapshot(dir.path(), true) == before) << "the refused run wrote into the workspace";
        EXPECT_EQ(names(dir.path()), namesBefore);
    }
    const RunResult held = first.result();
    EXPECT_EQ(held.status, pair.held->success) << held.output;
    EXPECT_TRUE(snapshot(dir.path()) == snapshot(reference.path())) << "not what the runs leave one after the other";
    EXPECT_EQ(names(dir.path()), names(reference.path()));
}

INSTANTIATE_TEST_SUITE_P(Table, AtOnce, ::testing::ValuesIn(interleavings()),
                         [](const ::testing::TestParamInfo<Interleaving>& p) {
                             return std::string(p.param.pair->second->name) + "While" + p.param.pair->held->name +
                                    p.param.hold->name;
                         });

// An editor saves a new OW005.q16 (a temporary renamed over it, as Quarn
// and Tiled save) after Quarnpack has read it: Quarnpack replaces nothing
// and says which file changed; the next run packs the new area.
TEST(AtOnce, EditorSavesAnAreaQuarnpackHasRead) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the run is held by strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    const std::vector<Call> calls = record(pack);
    const std::vector<Call> reads = inputOpens(pack, calls);
    ASSERT_GT(reads.size(), 6u);
    const std::vector<Call> temporaries = temporaryCreations(calls);
    const std::vector<Call> atSync = syncs(calls);
    std::vector<Call> points = {reads[6]};  // OW006.q16, after OW005.q16 was read
    if (!temporaries.empty()) points.push_back(temporaries.front());
    if (!atSync.empty()) points.push_back(atSync.front());
    for (const Call& at : points) {
        SCOPED_TRACE(describe(at));
        const TempDir dir;
        pack.make(dir.path());
        const auto before = snapshot(dir.path());
        HeldRun held(pack, dir.path(), at, heldFor);
        ASSERT_TRUE(held.reached()) << held.result().output;
        Bytes edited = readFile(dir / "OW005.q16");
        std::swap(edited[0], edited[8]);
        std::swap(edited[1], edited[9]);
        writeFile(dir / "OW005.q16.edit", edited);
        fs::rename(dir / "OW005.q16.edit", dir / "OW005.q16");
        const RunResult result = held.result();
        EXPECT_NE(result.status, pack.success) << result.output;
        EXPECT_EQ(result.output.find("successfully"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("OW005.q16"), std::string::npos) << result.output;
        auto expected = before;
        expected["OW005.q16"] = edited;
        EXPECT_TRUE(snapshot(dir.path()) == expected) << "the run replaced files after an input changed";
        EXPECT_EQ(run(pack, dir.path()).status, pack.success);
        EXPECT_EQ(check(dir.path()).status, 0);
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace quarn::test::ws
