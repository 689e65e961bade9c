// Quarnimport: one TMX map document back to one Q16 area file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/output_file.h"
#include "formats/q16.h"

namespace quarn {

// A message as Quarnimport prints it; it may hold any byte (Error-#0 shows
// the failing byte raw, a zero byte included), so it has a length.
struct ImportMessage {
    char text[outputPathCapacity + 512];
    std::size_t length;
};

// Opens and reads the document at path (whole, up to tmxDocumentLimit
// bytes) and reads its 1024 cells into grid. False with the message
// Quarnimport prints for it: "Error loading Tiled file <path>" when it
// cannot be opened or read, else that of readTmxArea.
bool loadTmxArea(const char* path, AreaGrid& grid, ImportMessage& message);

// The same for the length bytes of a document read from path (named in
// the messages): a document longer than tmxDocumentLimit is refused; the
// document check (import/tmx_document.h) refuses a map that would be read
// wrongly; otherwise the cells are read from the marker of the one tile
// layer that holds tiles, else from the first marker, and the first bad
// cell is reported.
bool readTmxArea(const std::uint8_t* doc, std::size_t length, const char* path, AreaGrid& grid, ImportMessage& message);

// Writes message to standard output, every byte of it.
void printImportMessage(const ImportMessage& message);

// Runs Quarnimport; returns the exit status, 1 after a written Q16 file and
// 0 otherwise. The output is opened only once all 1024 cells are accepted.
int runQuarnimport(int argc, char** argv);

}  // namespace quarn
