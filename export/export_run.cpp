#include "export/export_run.h"

#include <cstdint>
#include <cstdio>

#include "formats/tmx.h"

namespace quarn {

namespace {

void printUsage(const char* invocation) {
    std::fputs("Q16 to TMX Tilemap Conversion Utility v1.0\n", stdout);
    std::fputs("Written by the Quarn tools developers\n", stdout);
    std::fputs("\n    Converts tilemaps from Quarn .q16 to Tiled .tmx UTF-8 format\n\n", stdout);
    std::fputs("Proper Usage:\n", stdout);
    std::fputs(invocation, stdout);
    std::fputs(" 'MAP_NAME.Q16' 'MAP_NAME.TMX'\n", stdout);
    std::fputs("eg: ", stdout);
    std::fputs(invocation, stdout);
    std::fputs(" OW000.q16 Lost_Woods_NW.tmx\n", stdout);
}

// Prints text, then path as typed, then a line feed.
void printWithPath(const char* text, const char* path) {
    std::fputs(text, stdout);
    std::fputs(path, stdout);
    std::fputc('\n', stdout);
}

}  // namespace

ExportCheck checkExportCells(const AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        const std::uint32_t value = std::uint32_t{grid[cell]} + tmxFirstGid;
        if (value > tmxLargestWrittenValue + 1) return ExportCheck{false, cell, 0};
        if (value > tmxLargestWrittenValue) return ExportCheck{false, cell, 1};
    }
    return ExportCheck{true, 0, 0};
}

int runQuarnexport(int argc, char** argv) {
    if (argc != 3) {
        printUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "Quarnexport");
        return 0;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];

    std::FILE* input = std::fopen(inputPath, q16ReadMode);
    if (input == nullptr) {
        printWithPath("Error Opening Q16 file ", inputPath);
        return 0;
    }
    const AreaGrid grid = blocksToGrid(readQ16Blocks(input));
    std::fclose(input);

    const ExportCheck check = checkExportCells(grid);
    if (!check.ok) {
        std::printf("Error-#%d reading tilemap at %u\n", check.error, static_cast<unsigned>(check.cell));
        return 0;
    }

    std::FILE* output = std::fopen(outputPath, "wb");
    if (output == nullptr) {
        printWithPath("Error Creating TMX file ", outputPath);
        return 0;
    }
    // The whole document fits the buffer, so it goes out in one write.
    static char buffer[8192];
    static_assert(sizeof buffer >= tmxLargestDocumentSize);
    std::setvbuf(output, buffer, _IOFBF, sizeof buffer);
    writeTmxHeader(output);
    for (std::size_t cell = 0; cell < gridCells; ++cell) writeTmxCell(output, cell, std::uint32_t{grid[cell]} + tmxFirstGid);
    writeTmxFooter(output);
    const bool written = std::ferror(output) == 0;
    if (std::fclose(output) != 0 || !written) {
        printWithPath("Error Writing TMX file ", outputPath);
        return 0;
    }

    std::fputs("        Sucessfully converted ", stdout);
    std::fputs(inputPath, stdout);
    printWithPath(" to ", outputPath);
    return 1;
}

}  // namespace quarn
