#include "import/import_run.h"

#include <cstdio>

#include "formats/console.h"
#include "formats/q16.h"
#include "import/tmx_reader.h"

namespace quarn {

namespace {

void printCellError(const TmxReadResult& result) {
    switch (result.error) {
    case CellError::notDigit:
        std::printf("Error-#0 reading tilemap at %d\n INVALID UTF-8 DECIMAL VALUE: ", static_cast<int>(result.offset));
        std::fputc(result.byte, stdout);
        std::fputc('\n', stdout);
        break;
    case CellError::digitCount:
        std::printf("Error-#1 reading tilemap at %d\n INVALID DIGIT COUNT: 0\n", static_cast<int>(result.offset));
        break;
    case CellError::tileNumber:
        std::printf("Error-#2 reading tilemap at %d\n INVALID TILENUMBER: %d\n", static_cast<int>(result.offset),
                    result.tileNumber);
        break;
    case CellError::none:
        break;
    }
}

// Static: too large for a small stack.
TmxDocument document;

}  // namespace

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

    std::FILE* input = std::fopen(inputPath, "rb");
    if (input == nullptr) {
        printWithPath("Error loading Tiled file ", inputPath);
        return 0;
    }
    readTmxDocument(input, document);
    std::fclose(input);

    AreaGrid grid{};
    const TmxReadResult result = readTmxCells(document.bytes.data(), document.length, grid);
    if (result.error != CellError::none) {
        printCellError(result);
        return 0;
    }

    std::FILE* output = std::fopen(outputPath, q16WriteMode);
    if (output == nullptr) return 0;  // a failure to open the output is silent
    const bool written = writeQ16Blocks(output, gridToBlocks(grid));
    if (std::fclose(output) != 0 || !written) {
        printWithPath("Error Writing Q16 file ", outputPath);
        return 0;
    }
    printConverted(inputPath, outputPath);
    return 1;
}

}  // namespace quarn
