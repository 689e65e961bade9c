// The Q32 area file that Quarnpack writes for each area: 512 bytes, for
// each record k of the area's Q16 file the block index of that block,
// little-endian at offset 2k.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/q16.h"

namespace quarn {

inline constexpr std::size_t q32FileSize = 2 * areaBlocks;  // 512

// The block indices of one area, in record order.
using Q32Indices = std::array<std::uint16_t, areaBlocks>;
// The bytes of one Q32 file.
using Q32Bytes = std::array<std::uint8_t, q32FileSize>;

// Decodes the 256 block indices from the bytes of a Q32 file.
Q32Indices decodeQ32Indices(const Q32Bytes& bytes);
// Encodes 256 block indices as the bytes of a Q32 file.
Q32Bytes encodeQ32Indices(const Q32Indices& indices);

}  // namespace quarn
