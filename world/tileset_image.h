// QUAR16.png, the stand-in tileset image: 4032 tiles of 16 x 16 pixels, 64
// to a row in tile-number order (tile n at column n % 64, row n / 64), each
// showing its number in dark digits on a light square, neighbours in two
// tints. Quarnworld export writes it beside the maps when the folder has no
// image; the same bytes are dist/QUAR16.png.
#pragma once

#include <cstddef>

#include "world/png_image.h"

namespace quarn {

inline constexpr int tilesetImageColumns = 64;
inline constexpr int tilesetImageRows = 63;
inline constexpr int tilesetImageTileSide = 16;
inline constexpr int tilesetImageWidth = tilesetImageColumns * tilesetImageTileSide;   // 1024
inline constexpr int tilesetImageHeight = tilesetImageRows * tilesetImageTileSide;     // 1008

// The PNG's size in bytes.
inline constexpr std::size_t tilesetImageSize = pngImageSize(tilesetImageWidth, tilesetImageHeight);

// Writes the PNG into image.
void buildTilesetImage(unsigned char (&image)[tilesetImageSize]);

}  // namespace quarn
