/*
 * Packs the run's block set into the ROM's table form, and reports completion only once the
 * packing has returned.
 */
#include "compiler/block_set48.h"

namespace quarn {

void packBlockSet48(const BlockSet64& set, BlockSet48& packed) {
    packQuadrantTables(set.entries, packed);
}

void createBlockSet48(const BlockSet64& set, BlockSet48& packed, CompilerLog& log) {
    packBlockSet48(set, packed);
    reportMessage(log, "\nFinished BlockSet48 creation, inserting to rom.       ");
}

}  // namespace quarn
