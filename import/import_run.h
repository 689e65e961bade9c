// Quarnimport: one TMX map document back to one Q16 area file.
#pragma once

#include <cstddef>

#include "formats/output_file.h"
#include "formats/q16.h"

namespace quarn {

// A message as Quarnimport prints it; it may hold any byte (Error-#0 shows
// the failing byte raw, a zero byte included), so it has a length.
struct ImportMessage {
    char text[outputPathCapacity + 512];
    std::size_t length;
};

// Opens and reads the document at path and reads its 1024 cells into grid.
// False with the message Quarnimport prints for it: "Error loading Tiled
// file <path>" when it cannot be opened, else the cell error.
bool loadTmxArea(const char* path, AreaGrid& grid, ImportMessage& message);

// Writes message to standard output, every byte of it.
void printImportMessage(const ImportMessage& message);

// Runs Quarnimport; returns the exit status, 1 after a written Q16 file and
// 0 otherwise. The output is opened only once all 1024 cells are accepted.
int runQuarnimport(int argc, char** argv);

}  // namespace quarn
