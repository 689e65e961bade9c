// The bytes of dist/QUAR16.tsx, the tileset every exported map names;
// Quarnworld export writes them beside the maps when the folder has none.
#pragma once

#include <cstddef>

namespace quarn {

extern const unsigned char sampleTileset[];
extern const std::size_t sampleTilesetSize;

}  // namespace quarn
