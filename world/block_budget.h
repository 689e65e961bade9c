// Quarnworld blocks: the distinct blocks of the 160 areas against the
// capacity of Quarnpack's block set, where Quarnpack would stop, the
// blocks each area adds and the areas with the most blocks of their own.
#pragma once

namespace quarn {

// Reads the Q16 files and prints the report; returns the exit status (1
// when Quarnpack would stop, or after a failed read).
int reportBlockBudget();

// Quarnworld blocks OWnnn: the area's blocks used in no other area, as a
// count and as a picture of # (its own) and . (shared) in record order.
// The same exit status as reportBlockBudget; 1 for a name that is no area.
int reportAreaBlocks(const char* name);

// Quarnworld blocks --image FILE: a PNG of the 160 areas in the world's
// layout, each area's own blocks red and its shared ones grey, its count of
// own blocks above it; written through the output layer. The same exit
// status as reportBlockBudget, 1 too when the image is not written.
int writeBlockImage(const char* path);

}  // namespace quarn
