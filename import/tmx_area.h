// Reading and checking the TMX map document of one area: the cells of its
// tile layer as the tile numbers of an area grid, or the message that says
// why the document cannot be one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/q16.h"
#include "system/output_file.h"

namespace quarn {

// What refused a document.
enum class TmxAreaFailure {
    none,
    unreadable,  // it cannot be opened or read
    tooLarge,    // longer than tmxDocumentLimit
    document,    // the document check refused the map
    tile,        // a cell holds a flipped tile or one of another tileset
    cell,        // a cell value is not a tile number (Error-#0 to Error-#2)
};

// A message as Quarnimport prints it; it may hold any byte (Error-#0 shows
// the failing byte raw, a zero byte included), so it has a length.
struct ImportMessage {
    char text[outputPathCapacity + 512];
    std::size_t length;
    TmxAreaFailure failure;  // what failed
    bool namesPath;          // whether text names the document's path
};

// Opens and reads the document at path (whole, up to tmxDocumentLimit
// bytes) and reads its 1024 cells into grid. False with the message
// Quarnimport prints for it: "Error loading Tiled file <path>" when it
// cannot be opened or read, else that of readTmxArea.
bool loadTmxArea(const char* path, AreaGrid& grid, ImportMessage& message);

// The same for the length bytes of a document read from path (named in
// the messages): a document longer than tmxDocumentLimit is refused; the
// document check (formats/tmx_document.h) refuses a map that would be read
// wrongly; otherwise the cells are read from the marker of the one tile
// layer that holds tiles, else from the first marker, and the first bad
// cell is reported.
bool readTmxArea(const std::uint8_t* doc, std::size_t length, const char* path, AreaGrid& grid, ImportMessage& message);

// Writes message to standard output, every byte of it.
void printImportMessage(const ImportMessage& message);

}  // namespace quarn
