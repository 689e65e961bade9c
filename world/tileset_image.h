// QUAR16.png, the stand-in tileset image: 4032 tiles of 16 x 16 pixels, 64
// to a row in tile-number order (tile n at column n % 64, row n / 64), each
// showing its number in dark digits on a light square, neighbours in two
// tints. Quarnworld export writes it beside the maps when the folder has no
// image; the same bytes are dist/QUAR16.png.
#pragma once

#include <cstddef>

namespace quarn {

inline constexpr int tilesetImageColumns = 64;
inline constexpr int tilesetImageRows = 63;
inline constexpr int tilesetImageTileSide = 16;
inline constexpr int tilesetImageWidth = tilesetImageColumns * tilesetImageTileSide;   // 1024
inline constexpr int tilesetImageHeight = tilesetImageRows * tilesetImageTileSide;     // 1008

// A PNG of 2-bit palette pixels, its image data in stored deflate blocks.
inline constexpr std::size_t tilesetImageRowBytes = 1 + tilesetImageWidth / 4;  // filter byte, 4 pixels a byte
inline constexpr std::size_t tilesetImageRawBytes = tilesetImageRowBytes * tilesetImageHeight;
inline constexpr std::size_t tilesetImageStoredBlock = 65535;
inline constexpr std::size_t tilesetImageBlocks =
    (tilesetImageRawBytes + tilesetImageStoredBlock - 1) / tilesetImageStoredBlock;
inline constexpr std::size_t tilesetImageZlibBytes = 2 + tilesetImageRawBytes + 5 * tilesetImageBlocks + 4;
inline constexpr std::size_t tilesetImageSize = 8 + (12 + 13) + (12 + 12) + (12 + tilesetImageZlibBytes) + 12;

// Writes the PNG into image.
void buildTilesetImage(unsigned char (&image)[tilesetImageSize]);

}  // namespace quarn
