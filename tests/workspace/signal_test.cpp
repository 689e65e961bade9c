// Ctrl-C at the worst moments, and a write-back that fails half way.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/workspace/harness.h"

namespace quarn::test::ws {
namespace {

struct Interrupt {
    const Job* job;
    bool atRename;  // at the middle rename of the batch, else at the first temporary's creation
};

void PrintTo(const Interrupt& i, std::ostream* os) {
    *os << i.job->name << (i.atRename ? " at a rename" : " at a temporary's creation");
}

const Interrupt interrupts[] = {
    {&pack, false}, {&pack, true}, {&import, false}, {&import, true}, {&unpack, false}, {&unpack, true},
};

class Interrupted : public ::testing::TestWithParam<Interrupt> {};

// SIGINT delivered as the program enters the call: a temporary file is
// then created before the handler runs, and a rename is done. At a
// temporary's creation the run ends with nothing replaced and nothing left
// over; during the renames the batch, the console output and the log are
// completed first. Either way the next run goes through.
TEST_P(Interrupted, EndsWholeAndTheNextRunGoes) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the signal comes from strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    const Job& job = *GetParam().job;
    const TempDir reference;
    job.make(reference.path());
    const RunResult clean = run(job, reference.path());
    ASSERT_EQ(clean.status, job.success);

    const std::vector<Call> calls = record(job);
    const std::vector<Call> at = GetParam().atRename ? renames(calls) : temporaryCreations(calls);
    ASSERT_FALSE(at.empty());
    const Call call = GetParam().atRename ? at[at.size() / 2] : at.front();
    SCOPED_TRACE(describe(call));

    const TempDir dir;
    job.make(dir.path());
    const auto before = snapshot(dir.path());
    const auto namesBefore = names(dir.path());
    const RunResult interrupted = runUnder(
        job, dir.path(), {"-e", "trace=" + call.name, "-e", "inject=" + call.name + ":signal=INT:when=" + std::to_string(call.ordinal)});
    EXPECT_EQ(interrupted.status, -1) << "not ended by the signal:\n" << interrupted.output;
    if (GetParam().atRename) {
        EXPECT_TRUE(interrupted.output == clean.output)
            << "the output is " << interrupted.output.size() << " bytes, not " << clean.output.size() << ", and ends: "
            << interrupted.output.substr(interrupted.output.size() - std::min<std::size_t>(interrupted.output.size(), 200));
        EXPECT_TRUE(snapshot(dir.path()) == snapshot(reference.path())) << "the batch was not completed";
        EXPECT_EQ(names(dir.path()), names(reference.path()));
        if (job.program == pack.program) {
            const auto log = logRecords(dir / "Quarnpack-log.txt");
            EXPECT_TRUE(log == logRecords(reference / "Quarnpack-log.txt")) << "the log has " << log.size() << " records";
        }
    } else {
        EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was replaced";
        EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
        const RunResult next = run(job, dir.path());
        EXPECT_EQ(next.status, job.success) << next.output;
        EXPECT_TRUE(snapshot(dir.path()) == snapshot(reference.path()));
        EXPECT_EQ(names(dir.path()), names(reference.path()));
    }
    EXPECT_EQ(check(dir.path()).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Interrupted, ::testing::ValuesIn(interrupts),
                         [](const ::testing::TestParamInfo<Interrupt>& p) {
                             return std::string(p.param.job->name) + (p.param.atRename ? "AtARename" : "AtATemporary");
                         });

// Quarnpack's workspace with the ROM hard-linked into an emulator's
// folder: the ROM is written back in place, from a complete copy.
void makeLinkedRom(const fs::path& dir) {
    pack.make(dir);
    fs::create_directory(dir / "emulator");
    fs::create_hard_link(dir / "overworld.sfc", dir / "emulator/game.sfc");
}
const Job linkedPack{"QuarnpackLinkedRom", pack.program, pack.args, pack.success, makeLinkedRom, pack.input};

// The write-back fails half way (EIO): the run fails and says that the
// complete copy is kept for the next run, which finishes the ROM through
// both names and says so.
TEST(WriteBack, FailingHalfWayIsFinishedByTheNextRun) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the error comes from strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    const TempDir reference;
    linkedPack.make(reference.path());
    ASSERT_EQ(run(linkedPack, reference.path()).status, 1);

    std::vector<Call> writes;
    for (const Call& c : record(linkedPack)) {
        if (c.name == "write" && c.line.find("/overworld.sfc>") != std::string::npos) writes.push_back(c);
    }
    ASSERT_GT(writes.size(), 2u) << "the ROM was not written back in place";
    const Call& half = writes[writes.size() / 2];
    SCOPED_TRACE(describe(half));

    const TempDir dir;
    linkedPack.make(dir.path());
    const RunResult failed =
        runUnder(linkedPack, dir.path(), {"-e", "trace=write", "-e", "inject=write:error=EIO:when=" + std::to_string(half.ordinal)});
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.output.find("successfully"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("next run"), std::string::npos) << failed.output;

    const RunResult next = run(linkedPack, dir.path());
    EXPECT_EQ(next.status, 1) << next.output;
    EXPECT_EQ(next.output.rfind("Finished the batch of a stopped run: 81 files replaced\n", 0), 0u) << next.output;
    EXPECT_TRUE(snapshot(dir.path()) == snapshot(reference.path()));
    EXPECT_EQ(names(dir.path()), names(reference.path()));
    EXPECT_TRUE(fs::equivalent(dir / "overworld.sfc", dir / "emulator/game.sfc"));
    EXPECT_EQ(check(dir.path()).status, 0);
}

}  // namespace
}  // namespace quarn::test::ws
