// The Tiled world file of the overworld: the 160 areas' maps side by side,
// 16 to a row, each 512 x 512 pixels (32 x 32 tiles of 16 pixels), as JSON
// with four-space indentation and LF line ends.
#pragma once

#include <cstddef>

#include "formats/area_name.h"
#include "formats/q16.h"

namespace quarn {

inline constexpr const char* worldFileName = "overworld.world";
inline constexpr std::size_t areaPixels = gridSide * 16;  // 512
inline constexpr int worldColumns = 16;

// Room for the file: an entry of at most 256 bytes per area, and its frame.
inline constexpr std::size_t worldFileCapacity = 256 * areaCount + 256;
using WorldFileText = char[worldFileCapacity];

// Formats the world file whose maps are OW000<extension> .. OW159<extension>
// (".tmx" for the exported documents, ".q16" for the Tiled extension's
// world, dist/overworld.world) into text; gives its length.
std::size_t formatWorldFile(WorldFileText& text, const char* extension);

}  // namespace quarn
