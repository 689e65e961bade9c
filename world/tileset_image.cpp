#include "world/tileset_image.h"

#include <cstdint>

#include "world/png_image.h"

namespace quarn {

namespace {

constexpr int digitTop = 5;

// Palette entries.
constexpr unsigned paper = 0, tint = 1, ink = 2;
constexpr std::uint8_t palette[12] = {248, 244, 232, 214, 226, 244, 24, 24, 40, 160, 160, 160};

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
    return smallDigitPixel(digit, column % 4, y - digitTop) ? ink : background;
}

// The palette entry of pixel x, y of the image.
unsigned imagePixel(int x, int y) {
    const int tile = y / tilesetImageTileSide * tilesetImageColumns + x / tilesetImageTileSide;
    return tilePixel(tile, x % tilesetImageTileSide, y % tilesetImageTileSide);
}

}  // namespace

void buildTilesetImage(unsigned char (&image)[tilesetImageSize]) {
    writePngImage(image, PngPicture{tilesetImageWidth, tilesetImageHeight, &palette, imagePixel});
}

}  // namespace quarn
