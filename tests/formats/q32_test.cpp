/*
 * Checks that block indices are read from and written to Q32 bytes low byte first. Four records
 * are set and the rest stay zero, so a value that lands in the wrong record shows as well.
 */
#include "formats/q32.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Record k's block index at offsets 2k (low byte) and 2k + 1 (high byte).
TEST(Q32File, IndicesAreLittleEndianAtTwiceTheirRecord) {
    struct Case {
        std::size_t record;
        std::uint16_t index;
        std::uint8_t low, high;
    };
    // 258 is 0x0102 and 8871 is 0x22A7; their two bytes differ, so a swapped order cannot pass.
    const Case cases[] = {{0, 258, 0x02, 0x01}, {1, 0x00FF, 0xFF, 0x00}, {127, 8871, 0xA7, 0x22}, {255, 0xFFFF, 0xFF, 0xFF}};
    Q32Bytes bytes{};
    for (const Case& c : cases) {
        bytes[2 * c.record] = c.low;
        bytes[2 * c.record + 1] = c.high;
    }
    const Q32Indices indices = decodeQ32Indices(bytes);
    for (std::size_t k = 0; k < areaBlocks; ++k) {
        std::uint16_t expected = 0;
        for (const Case& c : cases) {
            if (c.record == k) expected = c.index;
        }
        EXPECT_EQ(indices[k], expected) << "record " << k;
    }
    EXPECT_EQ(encodeQ32Indices(indices), bytes);
}

}  // namespace
}  // namespace quarn
