// The 160 areas as Quarnworld reads them, all before any output is opened:
// the Q16 files of the current folder, or the TMX documents of a folder.
#pragma once

#include "formats/area_name.h"
#include "formats/q16.h"

namespace quarn {

// Static: far too large for a stack.
extern AreaGrid areaGrids[areaCount];         // the maps read, or the grids to export
extern AreaBlocks areaBlocksRead[areaCount];  // the Q16 files read

// Reads OW000.q16 .. OW159.q16 of the current folder into areaBlocksRead
// as Quarnexport and Quarnpack open them ("r+b"); false after a message
// naming the area.
bool readQ16Areas();

// Reads and checks dir/OW000.tmx .. dir/OW159.tmx into areaGrids as
// Quarnimport reads each; false after its message, the path put before it
// when the message does not name it.
bool readTmxAreas(const char* dir);

}  // namespace quarn
