#include "import/import_run.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/console.h"
#include "formats/q16.h"
#include "import/tmx_reader.h"

namespace quarn {

namespace {

// Appends formatted text to the message, cut to fit.
void appendFormatted(ImportMessage& message, const char* format, ...) {
    const std::size_t room = sizeof message.text - message.length;
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(message.text + message.length, room, format, args);
    va_end(args);
    if (written < 0) return;
    message.length += static_cast<std::size_t>(written) < room ? static_cast<std::size_t>(written) : room - 1;
}

void appendText(ImportMessage& message, const char* text) {
    const std::size_t room = sizeof message.text - 1 - message.length;
    std::size_t length = std::strlen(text);
    if (length > room) length = room;
    std::memcpy(message.text + message.length, text, length);
    message.length += length;
}

void appendByte(ImportMessage& message, char byte) {
    if (message.length + 1 < sizeof message.text) message.text[message.length++] = byte;
}

void setCellError(ImportMessage& message, const TmxReadResult& result) {
    switch (result.error) {
    case CellError::notDigit:
        appendFormatted(message, "Error-#0 reading tilemap at %d\n INVALID UTF-8 DECIMAL VALUE: ",
                        static_cast<int>(result.offset));
        appendByte(message, static_cast<char>(result.byte));
        appendByte(message, '\n');
        break;
    case CellError::digitCount:
        appendFormatted(message, "Error-#1 reading tilemap at %d\n INVALID DIGIT COUNT: 0\n",
                        static_cast<int>(result.offset));
        break;
    case CellError::tileNumber:
        appendFormatted(message, "Error-#2 reading tilemap at %d\n INVALID TILENUMBER: %d\n",
                        static_cast<int>(result.offset), result.tileNumber);
        break;
    case CellError::none:
        break;
    }
}

// Static: too large for a small stack.
TmxDocument document;

}  // namespace

bool loadTmxArea(const char* path, AreaGrid& grid, ImportMessage& message) {
    message.length = 0;
    std::FILE* input = std::fopen(path, "rb");
    if (input == nullptr) {
        appendText(message, "Error loading Tiled file ");
        appendText(message, path);
        appendByte(message, '\n');
        return false;
    }
    readTmxDocument(input, document);
    std::fclose(input);

    const TmxReadResult result = readTmxCells(document.bytes.data(), document.length, grid);
    if (result.error != CellError::none) {
        setCellError(message, result);
        return false;
    }
    return true;
}

void printImportMessage(const ImportMessage& message) {
    std::fwrite(message.text, 1, message.length, stdout);
}

int runQuarnimport(int argc, char** argv) {
    if (argc != 3) {
        printConverterUsage("TMX to Q16 Tilemap Conversion Utility v1.1\n",
                            "\n    Converts tilemaps from Tiled .tmx UTF-8 to Quarn .q16 format.\n\n",
                            argc > 0 && argv[0] != nullptr ? argv[0] : "Quarnimport", " 'MAP_NAME.TMX' 'MAP_NAME.Q16'\n",
                            " Lost_Woods_NW.tmx OW000.q16\n");
        return 0;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];

    // Static: the message has room for a long path.
    static ImportMessage message;
    static AreaGrid grid;
    if (!loadTmxArea(inputPath, grid, message)) {
        printImportMessage(message);
        return 0;
    }

    static OutputFile output;
    if (!openOutputFile(output, outputPath)) return 0;  // a failure to open the output is silent
    const bool written = writeQ16Blocks(output.file, gridToBlocks(grid));
    if (!written) {
        abandonOutputFile(output);
        printWithPath("Error Writing Q16 file ", outputPath);
        return 0;
    }
    if (!commitOutputFile(output)) {
        printWithPath("Error Writing Q16 file ", outputPath);
        return 0;
    }
    printConverted(inputPath, outputPath);
    return 1;
}

}  // namespace quarn
