// Power cuts during a Quarnpack run and a Quarnworld import: the run's
// file-system calls are recorded (strace, with the bytes written), and
// tests/workspace/power_cut.py builds from them every state the disk may
// hold after a cut and checks that the next run finds the old set or the
// new one, with nothing left over.
#include <gtest/gtest.h>

#include <iostream>

#include "tests/workspace/harness.h"

namespace quarn::test::ws {
namespace {

struct Cut {
    const Job* job;
    const char* input;  // the first input the program opens
};

void PrintTo(const Cut& c, std::ostream* os) { *os << "a power cut during " << c.job->name; }

const Cut cuts[] = {{&pack, "OW000.q16"}, {&import, "maps/OW000.tmx"}};

class PowerCut : public ::testing::TestWithParam<Cut> {};

TEST_P(PowerCut, NextRunFindsTheOldSetOrTheNewOne) {
#ifdef _WIN32
    GTEST_SKIP() << "*** SKIPPED: the calls are recorded by strace, a Linux tool; " << needsPosixShell << " ***";
#endif
    if (!straceInstalled()) GTEST_SKIP() << noStrace;
    if (std::string(PYTHON3_EXE).empty()) GTEST_SKIP() << "*** SKIPPED: no Python 3 (Debian package python3) ***";
    const Job& job = *GetParam().job;
    const TempDir before, after, recorded, scratch;
    for (const TempDir* dir : {&before, &after, &recorded}) job.make(dir->path());
    ASSERT_EQ(run(job, after.path()).status, job.success);
    const fs::path trace = scratch / "calls.txt";
    ASSERT_EQ(runUnder(job, recorded.path(), {"-y", "-x", "-s", "1048576", "-o", trace.string(), "-e",
                                              "trace=open,openat,creat,write,pwrite64,writev,pwritev,lseek,ftruncate,"
                                              "fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,unlink,unlinkat,"
                                              "close,dup,dup2,dup3,fcntl"})
                  .status,
              job.success);

    std::vector<std::string> args = {QUARN_POWER_CUT_TOOL, "--name", job.name, "--trace", trace.string(),
                                     "--recorded", recorded.path().string(), "--before", before.path().string(),
                                     "--after", after.path().string(), "--input", GetParam().input,
                                     "--success", std::to_string(job.success), "--check", QUARNWORLD_EXE,
                                     "--rom", "overworld.sfc", "--", job.program};
    args.insert(args.end(), job.args.begin(), job.args.end());
    const RunResult result = runProgram(PYTHON3_EXE, args, scratch.path(), true);
    std::cout << result.output;
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PowerCut, ::testing::ValuesIn(cuts),
                         [](const ::testing::TestParamInfo<Cut>& p) { return std::string(p.param.job->name); });

}  // namespace
}  // namespace quarn::test::ws
