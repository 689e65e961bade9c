/*
 * Turns one Q16 file into one TMX document in stages: read the blocks, turn them into a grid,
 * check its cells, write, commit. A stage that reports failure ends the run with 0, so
 * writeTmxDocument only gets a grid that passed checkExportCells.
 */
#include "export/export_run.h"

#include <cstdio>

#include "formats/export_check.h"
#include "formats/q16.h"
#include "formats/tmx.h"
#include "system/console.h"
#include "system/output_file.h"
#include "system/workspace.h"

namespace quarn {

int runQuarnexport(int argc, char** argv) {
    if (argc != 3) {
        // argc can be 0 and argv[0] null, so both are tested before the program's name is printed;
        // a fixed name stands in otherwise.
        printConverterUsage("Q16 to TMX Tilemap Conversion Utility v1.0\n",
                            "\n    Converts tilemaps from Quarn .q16 to Tiled .tmx UTF-8 format\n\n",
                            argc > 0 && argv[0] != nullptr ? argv[0] : "Quarnexport", " 'MAP_NAME.Q16' 'MAP_NAME.TMX'\n",
                            " OW000.q16 Lost_Woods_NW.tmx\n");
        return 0;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];
    // One run at a time in the output's folder; a device has none.
    if (!lockFolderOf(outputPath, FolderUse::write, "Quarnexport")) return 0;

    std::FILE* input = openFile(inputPath, q16ReadMode);
    if (input == nullptr) {
        printWithPath("Error Opening Q16 file ", inputPath);
        return 0;
    }
    watchInput(inputPath, input);
    AreaBlocks blocks;
    const Q16Read read = readQ16BlocksChecked(input, blocks);
    std::fclose(input);
    if (read != Q16Read::ok) {
        printWithPath("Error Reading Q16 file ", inputPath);
        // A Tiled document is still a failed read: the advice follows the general error, and the
        // run ends with 0 all the same.
        if (read == Q16Read::tiledDocument) std::printf("%s%s", inputPath, tiledDocumentAdvice);
        return 0;
    }
    const AreaGrid grid = blocksToGrid(blocks);

    const ExportCheck check = checkExportCells(grid);
    if (!check.ok) {
        // The cast gives printf the unsigned int that %u expects, whatever integer type cell has.
        std::printf("Error-#%d reading tilemap at %u\n", errorNumber(check.error), static_cast<unsigned>(check.cell));
        return 0;
    }

    static OutputFile output;  // static: room for two long paths
    if (!openOutputFile(output, outputPath)) {
        printWithPath("Error Creating TMX file ", outputPath);
        return 0;
    }
    // The document goes out in one write.
    writeTmxDocument(output.file, grid);
    // No result of the write is looked at above, so this call decides whether the run reports
    // success.
    if (!commitOutputFile(output)) {
        printWithPath("Error Writing TMX file ", outputPath);
        return 0;
    }

    printConverted(inputPath, outputPath);
    return 1;
}

}  // namespace quarn
