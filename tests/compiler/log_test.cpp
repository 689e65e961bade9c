/*
 * Checks how messages are built and logged: a name goes as plain text between two fixed parts, and
 * a failure is written as 512-byte records, the message first and the system's reason after it.
 * The noted reason is state that outlives a call, so the failure test clears it before each case
 * and once more at its end.
 */
#include "compiler/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "system/platform.h"

namespace quarn {
namespace {

TEST(FormatNamedMessage, NameIsTextEvenWithPercentSigns) {
    MessageText text;
    formatNamedMessage(text, "\nFailed opening rom file '", "%s%d%n%%.sfc", "'\n");
    EXPECT_STREQ(text, "\nFailed opening rom file '%s%d%n%%.sfc'\n");
}

TEST(FormatNamedMessage, LongNameIsCutSoTheMessageFitsOneRecord) {
    const std::string name(2000, 'r');
    const char* before = "\nFailed opening rom file '";
    const char* after = "'                  \n";
    MessageText text;
    formatNamedMessage(text, before, name.c_str(), after);
    const std::string message = text;
    // The message fills the limit exactly: the name gives way, and both fixed parts stay whole.
    ASSERT_EQ(message.size(), maxMessageLength);
    EXPECT_EQ(message.rfind(before, 0), 0u);
    EXPECT_EQ(message.substr(message.size() - std::string(after).size()), after);
}

// The texts of the 512-byte records written to file, each up to its first
// zero byte.
std::vector<std::string> recordsOf(std::FILE* file) {
    std::vector<std::string> records;
    // Besides going back to the start, this is the repositioning C requires between writing a
    // stream and reading it.
    std::rewind(file);
    char record[512];
    while (std::fread(record, 1, sizeof record, file) == sizeof record) records.emplace_back(record, strnlen(record, 512));
    return records;
}

TEST(ReportFailure, TheFormattedMessageThenTheSystemsReasonWhenOneWasNoted) {
    const struct {
        int error;  // 0: no reason noted
        std::vector<std::string> records;
    } cases[] = {
        {ENOSPC, {"\nError writing 'OW007.q32'     \n", std::string(std::strerror(ENOSPC)) + "\n"}},
        {0, {"\nError writing 'OW007.q32'     \n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        CompilerLog log;
        log.file = std::tmpfile();
        ASSERT_NE(log.file, nullptr);
        clearFailureReason();
        if (c.error != 0) {
            // The reason is taken from errno, so nothing may come between these two lines.
            errno = c.error;
            noteFailure();
        }
        reportFailure(log, "\nError writing 'OW%03d.q32'     \n", 7);
        EXPECT_EQ(recordsOf(log.file), c.records);
        std::fclose(log.file);
    }
    clearFailureReason();
}

}  // namespace
}  // namespace quarn
