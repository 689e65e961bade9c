// The Q32 area file that Quarnpack writes for each area: 512 bytes, for
// each record k of the area's Q16 file the block index of that block,
// little-endian at offset 2k.
#pragma once

#include <cstddef>

#include "formats/q16.h"

namespace quarn {

inline constexpr std::size_t q32FileSize = 2 * areaBlocks;  // 512

}  // namespace quarn
