#include "world/tileset_image.h"

#include <cstdint>
#include <initializer_list>

namespace quarn {

namespace {

// Digits 0-9 of 3 x 5 pixels: a row of 3 bits each, the leftmost pixel the
// highest bit.
constexpr std::uint8_t digitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr int digitTop = 5;

// Palette entries.
constexpr unsigned paper = 0, tint = 1, ink = 2;
constexpr std::uint8_t palette[] = {248, 244, 232, 214, 226, 244, 24, 24, 40, 160, 160, 160};

// The palette entry of pixel x, y of tile t.
unsigned tilePixel(int t, int x, int y) {
    const unsigned background = (t % tilesetImageColumns + t / tilesetImageColumns) % 2 == 0 ? paper : tint;
    if (y < digitTop || y >= digitTop + 5) return background;
    int digits[4];
    int count = 0;
    for (int n = t; count == 0 || n > 0; n /= 10) digits[count++] = n % 10;
    // The number centred: 3 pixels a digit, 1 between.
    const int width = 4 * count - 1;
    const int left = tilesetImageTileSide - width - (tilesetImageTileSide - width) / 2;
    const int column = x - left;
    if (column < 0 || column >= width || column % 4 == 3) return background;
    const int digit = digits[count - 1 - column / 4];
    return (digitRows[digit][y - digitTop] >> (2 - column % 4) & 1) != 0 ? ink : background;
}

std::uint32_t crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Writer {
    unsigned char* out;
    std::size_t at;

    void byte(unsigned value) { out[at++] = static_cast<unsigned char>(value); }
    void be32(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) byte(value >> shift & 0xFFu);
    }
    // A chunk's length and type; endChunk adds its CRC.
    std::size_t beginChunk(std::uint32_t length, const char* type) {
        be32(length);
        const std::size_t start = at;
        for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(type[i]));
        return start;
    }
    void endChunk(std::size_t start) { be32(crc32(out + start, at - start)); }
};

// The image data as a zlib stream of stored blocks.
struct RawWriter {
    Writer& w;
    std::size_t written = 0;
    std::uint32_t a = 1, b = 0;

    void byte(unsigned value) {
        if (written % tilesetImageStoredBlock == 0) {
            const std::size_t left = tilesetImageRawBytes - written;
            const unsigned size = static_cast<unsigned>(left < tilesetImageStoredBlock ? left : tilesetImageStoredBlock);
            w.byte(left == size ? 1 : 0);  // BFINAL on the last block, BTYPE 00: stored
            w.byte(size & 0xFFu);
            w.byte(size >> 8);
            w.byte(~size & 0xFFu);
            w.byte(~size >> 8 & 0xFFu);
        }
        w.byte(value);
        ++written;
        a = (a + value) % 65521;
        b = (b + a) % 65521;
    }
};

}  // namespace

void buildTilesetImage(unsigned char (&image)[tilesetImageSize]) {
    Writer w{image, 0};
    for (unsigned value : {0x89u, 0x50u, 0x4Eu, 0x47u, 0x0Du, 0x0Au, 0x1Au, 0x0Au}) w.byte(value);

    std::size_t chunk = w.beginChunk(13, "IHDR");
    w.be32(tilesetImageWidth);
    w.be32(tilesetImageHeight);
    for (unsigned value : {2u, 3u, 0u, 0u, 0u}) w.byte(value);  // 2 bits, palette, deflate, filter 0, no interlace
    w.endChunk(chunk);

    chunk = w.beginChunk(sizeof palette, "PLTE");
    for (std::uint8_t value : palette) w.byte(value);
    w.endChunk(chunk);

    chunk = w.beginChunk(static_cast<std::uint32_t>(tilesetImageZlibBytes), "IDAT");
    w.byte(0x78);  // deflate, 32 KiB window
    w.byte(0x01);  // no preset dictionary, fastest; 0x7801 is a multiple of 31
    RawWriter raw{w};
    for (int y = 0; y < tilesetImageHeight; ++y) {
        raw.byte(0);  // filter: none
        const int tileRow = y / tilesetImageTileSide;
        for (int x = 0; x < tilesetImageWidth; x += 4) {
            unsigned packed = 0;
            for (int k = 0; k < 4; ++k) {
                const int px = x + k;
                const int tile = tileRow * tilesetImageColumns + px / tilesetImageTileSide;
                packed = packed << 2 | tilePixel(tile, px % tilesetImageTileSide, y % tilesetImageTileSide);
            }
            raw.byte(packed);
        }
    }
    w.be32(raw.b << 16 | raw.a);
    w.endChunk(chunk);

    chunk = w.beginChunk(0, "IEND");
    w.endChunk(chunk);
}

}  // namespace quarn
