#include "import/import_run.h"

#include <cstdio>

#include "formats/q16.h"
#include "import/tmx_area.h"
#include "system/console.h"
#include "system/output_file.h"
#include "system/workspace.h"

namespace quarn {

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
    // One run at a time in the output's folder; a device has none.
    if (!lockFolderOf(outputPath, FolderUse::write, "Quarnimport")) return 0;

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
    if (!written) abandonOutputFile(output);
    if (!written || !commitOutputFile(output)) {
        printWithPath("Error Writing Q16 file ", outputPath);
        return 0;
    }
    printConverted(inputPath, outputPath);
    return 1;
}

}  // namespace quarn
