// While a program writes to a console, that console's output code page is
// UTF-8, and the one it had comes back at the end; output to a file, or a
// console in UTF-8 already, is left as it is. Windows only: this test
// program carries the programs' manifest (UTF-8 as the process code page)
// and needs a console of its own, which under Wine a pseudo-terminal gives
// (tests/system/CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include "system/console_code_page.h"
#include "tests/support/support.h"

namespace quarn {
namespace {

// Standard output on the console for the test's length, put back after.
class ConsoleCodePage : public ::testing::Test {
protected:
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE console = INVALID_HANDLE_VALUE;
    UINT before = 0;

    void SetUp() override {
        ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program runs without its manifest";
        DWORD mode = 0;
        console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
#ifdef QUARN_CONSOLE_REQUIRED
            FAIL() << "no console: the test runs on a pseudo-terminal under Wine";
#else
            GTEST_SKIP() << "*** SKIPPED: no console to write to ***";
#endif
        }
        before = GetConsoleOutputCP();
        SetStdHandle(STD_OUTPUT_HANDLE, console);
    }
    void TearDown() override {
        SetStdHandle(STD_OUTPUT_HANDLE, saved);
        if (before != 0) SetConsoleOutputCP(before);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    }
};

TEST_F(ConsoleCodePage, IsUtf8ForTheRunAndComesBackAfter) {
    for (const UINT own : {437u, 850u, 1252u}) {
        SCOPED_TRACE(own);
        ASSERT_NE(SetConsoleOutputCP(own), 0);
        const unsigned previous = useUtf8ConsoleOutput();
        EXPECT_EQ(previous, own);
        EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
        restoreConsoleOutput(previous);
        EXPECT_EQ(GetConsoleOutputCP(), own);
    }
}

TEST_F(ConsoleCodePage, ConsoleInUtf8AlreadyIsLeftAsItIs) {
    ASSERT_NE(SetConsoleOutputCP(CP_UTF8), 0);
    const unsigned previous = useUtf8ConsoleOutput();
    EXPECT_EQ(previous, 0u);
    restoreConsoleOutput(previous);
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
}

TEST_F(ConsoleCodePage, OutputToAFileLeavesTheConsoleAsItIs) {
    ASSERT_NE(SetConsoleOutputCP(850), 0);
    const test::TempDir dir;
    const HANDLE file = CreateFileW((dir.path() / "out.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    const unsigned previous = useUtf8ConsoleOutput();
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
    restoreConsoleOutput(previous);
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
    SetStdHandle(STD_OUTPUT_HANDLE, console);
    CloseHandle(file);
}

}  // namespace
}  // namespace quarn
