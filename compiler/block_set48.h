// The run's block set in its packed form: the ROM's four quadrant tables
// (formats/quadrant_tables.h), written by Quarnpack's last stage.
#pragma once

#include "compiler/block_set.h"
#include "compiler/log.h"
#include "formats/quadrant_tables.h"

namespace quarn {

using BlockSet48 = QuadrantTables;

// Packs all 8872 entries of the block set (zero ones included).
void packBlockSet48(const BlockSet64& set, BlockSet48& packed);

// packBlockSet48, then reports that the packing is finished.
void createBlockSet48(const BlockSet64& set, BlockSet48& packed, CompilerLog& log);

}  // namespace quarn
