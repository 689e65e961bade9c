// A reader of the PNGs Quarnworld writes, for the tests: its own, apart
// from the writer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/support.h"

namespace quarn::test {

// A PNG of 2-bit palette pixels whose image data is one zlib stream of
// stored blocks, read into RGB pixels; readPng fails the test on anything else.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::array<std::uint8_t, 3>> pixels;
    const std::array<std::uint8_t, 3>& at(std::uint32_t x, std::uint32_t y) const { return pixels[y * width + x]; }
};

void readPng(const Bytes& png, Image& image);

}  // namespace quarn::test
