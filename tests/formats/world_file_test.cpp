#include "formats/world_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"

namespace quarn {
namespace {

// The Tiled extension's world of the Q16 files is the one the world file's
// writer gives for them.
TEST(WorldFile, TheExtensionsWorldIsTheWorldOfTheQ16Files) {
    static WorldFileText text;
    const std::size_t length = formatWorldFile(text, ".q16");
    EXPECT_EQ(std::string(text, length), test::readText(QUARN_DIST_WORLD));
}

}  // namespace
}  // namespace quarn
