#include "compiler/log.h"

#include <gtest/gtest.h>

#include <string>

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
    ASSERT_EQ(message.size(), maxMessageLength);
    EXPECT_EQ(message.rfind(before, 0), 0u);
    EXPECT_EQ(message.substr(message.size() - std::string(after).size()), after);
}

}  // namespace
}  // namespace quarn
