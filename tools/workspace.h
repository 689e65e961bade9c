// Sample overworlds for the demo, the benchmark and the tests: 160 areas of
// blocks, written as OW000.q16 .. OW159.q16 into a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "formats/q16.h"

namespace quarn::workspace {

using Overworld = std::vector<AreaBlocks>;  // 160 areas

// A believable overworld: terrain repeated across areas, paths, water edges,
// buildings and details that make some blocks unique to their area.
Overworld sampleOverworld();

// The hardest case for the block set: 8871 distinct blocks in areas 000 to
// 034, then every record repeats one of the most recently added blocks.
Overworld worstCaseOverworld();

// 8871 distinct blocks in the first 8871 records, repeats after them, and the
// 8872nd distinct block at record `record` of area `area` (at or after the
// first 8871 records); the records after it repeat earlier blocks.
Overworld fullSetOverworld(int area, int record);

// 160 copies of one area of 256 distinct blocks: no block is any area's
// own.
Overworld identicalAreasOverworld();

// Distinct block number i (any i below 65536 * 4).
BlockDef distinctBlock(std::size_t i);

// Writes the 160 Q16 files into dir.
void writeOverworld(const std::filesystem::path& dir, const Overworld& areas);

// Writes a ROM image of size bytes, all of them fill.
void writeBlankRom(const std::filesystem::path& path, std::size_t size, unsigned char fill);

}  // namespace quarn::workspace
