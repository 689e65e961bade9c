// The numbered refusals of a cell that both converters print as
// "Error-#N reading tilemap at ...": N is the enumerator's value.
#pragma once

namespace quarn {

enum class TilemapError : int {
    badValue = 0,       // Quarnexport: a cell value above 4000; Quarnimport: a byte neither a digit nor the terminator
    tooManyDigits = 1,  // Quarnexport: cell value 4000 (tile number 3999); Quarnimport: no terminator in the value's window
    badTileNumber = 2,  // Quarnimport: value - 1 outside 0 to 3900
};

// N of "Error-#N".
constexpr int errorNumber(TilemapError error) {
    return static_cast<int>(error);
}

}  // namespace quarn
