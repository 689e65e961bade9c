// Quarnworld blocks: the distinct blocks of the 160 areas against the
// capacity of Quarnpack's block set, where Quarnpack would stop, the
// blocks each area adds and the areas with the most blocks of their own.
#pragma once

namespace quarn {

// Reads the Q16 files and prints the report; returns the exit status (1
// when Quarnpack would stop, or after a failed read).
int reportBlockBudget();

}  // namespace quarn
