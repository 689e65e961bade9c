/*
 * Turns the bytes of a PNG into RGB pixels and fails the running test where they leave the narrow
 * form it takes. One pass over the chunks collects the size, the palette and the joined image
 * data; the stored blocks of that data are then unwrapped into rows, whose 2-bit indices are
 * looked up in the palette. A fatal assertion returns from readPng but not from its caller, which
 * may then hold a partly filled Image.
 */
#include "tests/world/png_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::test {

namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
}

// CRC-32 of the bytes from up to but not including to, one bit at a time. Indexing is unchecked
// here, unlike in be32, so the caller must have compared to with the size first.
std::uint32_t crc(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint32_t c = 0xFFFFFFFF;
    for (std::size_t i = from; i < to; ++i) {
        c ^= b[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

}  // namespace

void readPng(const Bytes& png, Image& image) {
    const Bytes signature = {137, 80, 78, 71, 13, 10, 26, 10};
    ASSERT_GE(png.size(), 8u);
    ASSERT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
    Bytes palette, zlib;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        ASSERT_LE(at + 12, png.size());
        const std::uint32_t length = be32(png, at);
        // A chunk is 12 bytes longer than its data: length, type and CRC of four bytes each. The
        // length comes from the file, so it is bounded before anything is sliced by it.
        ASSERT_LE(at + 12 + length, png.size());
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        ASSERT_EQ(be32(png, at + 8 + length), crc(png, at + 4, at + 8 + length)) << type << " CRC";
        const Bytes data(png.begin() + static_cast<std::ptrdiff_t>(at + 8), png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        if (type == "IHDR") {
            ASSERT_EQ(length, 13u);
            image.width = be32(data, 0);
            image.height = be32(data, 4);
            EXPECT_EQ(data[8], 2) << "bit depth";
            EXPECT_EQ(data[9], 3) << "colour type: palette";
            EXPECT_EQ(data[10] | data[11] | data[12], 0) << "deflate, filter method 0, no interlace";
        } else if (type == "PLTE") {
            palette = data;
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
        if (ended) {
            EXPECT_EQ(at, png.size()) << "bytes after IEND";
        }
    }
    ASSERT_GE(palette.size(), 12u);
    // zlib: CMF 0x78 (deflate, 32 KiB window), a check over CMF and FLG, then
    // stored blocks (BTYPE 00: LEN, NLEN, bytes), then the Adler-32 of the data.
    ASSERT_GE(zlib.size(), 6u);
    ASSERT_EQ(zlib[0], 0x78);
    ASSERT_EQ((zlib[0] * 256 + zlib[1]) % 31, 0);
    Bytes raw;
    std::size_t at = 2;
    for (bool last = false; !last;) {
        ASSERT_LE(at + 5, zlib.size());
        last = (zlib[at] & 1) != 0;
        ASSERT_EQ(zlib[at] >> 1, 0) << "a stored block";
        const unsigned len = zlib[at + 1] | unsigned{zlib[at + 2]} << 8, nlen = zlib[at + 3] | unsigned{zlib[at + 4]} << 8;
        ASSERT_EQ(len ^ 0xFFFF, nlen);
        ASSERT_LE(at + 5 + len, zlib.size());
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + len));
        at += 5 + len;
    }
    ASSERT_EQ(at + 4, zlib.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    ASSERT_EQ(be32(zlib, at), b << 16 | a) << "Adler-32";
    // One filter byte, then four pixels to a byte, rounded up: a width of 5 gives 1 + 17 / 8 = 3
    // bytes.
    const std::size_t stride = 1 + (image.width * 2 + 7) / 8;
    ASSERT_EQ(raw.size(), stride * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        ASSERT_EQ(raw[y * stride], 0) << "filter of row " << y;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // The leftmost pixel is in the top two bits: x = 5 reads the second data byte, shifted
            // right by 4.
            const unsigned index = raw[y * stride + 1 + x / 4] >> (6 - 2 * (x % 4)) & 3;
            ASSERT_LT(3 * index + 2, palette.size());
            image.pixels.push_back({palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]});
        }
    }
}

}  // namespace quarn::test
