// The PNG writer of Quarnworld's pictures (the stand-in tileset image, the
// picture of the block budget): 2-bit palette pixels, four colours, the
// image data one zlib stream of stored deflate blocks. And the digits the
// pictures write numbers in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// Digits 0-9 of 3 x 5 pixels: a row of 3 bits each, the leftmost pixel the
// highest bit.
inline constexpr std::uint8_t smallDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
inline constexpr int smallDigitWidth = 3;
inline constexpr int smallDigitHeight = 5;

// Whether pixel x (0 to 2), y (0 to 4) of digit is inked.
constexpr bool smallDigitPixel(int digit, int x, int y) {
    return (smallDigitRows[digit][y] >> (2 - x) & 1) != 0;
}

// Bytes of an image row: the filter byte, then 4 pixels a byte.
constexpr std::size_t pngRowBytes(int width) {
    return 1 + (static_cast<std::size_t>(width) + 3) / 4;
}
inline constexpr std::size_t pngStoredBlock = 65535;

// The size of the PNG of a width x height picture.
constexpr std::size_t pngImageSize(int width, int height) {
    const std::size_t raw = pngRowBytes(width) * static_cast<std::size_t>(height);
    const std::size_t blocks = (raw + pngStoredBlock - 1) / pngStoredBlock;
    const std::size_t zlib = 2 + raw + 5 * blocks + 4;
    return 8 + (12 + 13) + (12 + 12) + (12 + zlib) + 12;
}

struct PngPicture {
    int width;
    int height;
    const std::uint8_t (*palette)[12];  // red, green, blue of entries 0 to 3
    unsigned (*pixel)(int x, int y);    // the palette entry of a pixel
};

// Writes the PNG of picture into out, pngImageSize(width, height) bytes.
void writePngImage(unsigned char* out, const PngPicture& picture);

}  // namespace quarn
