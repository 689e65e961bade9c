#include "world/world_run.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "formats/area_name.h"
#include "formats/export_check.h"
#include "formats/q16.h"
#include "formats/tmx.h"
#include "formats/world_file.h"
#include "system/failure.h"
#include "system/output_file.h"
#include "system/path.h"
#include "system/platform.h"
#include "system/workspace.h"
#include "world/block_budget.h"
#include "world/packed_world.h"
#include "world/sample_tileset.h"
#include "world/tileset_image.h"
#include "world/world_areas.h"

namespace quarn {

namespace {

enum class Command { exportMaps, importMaps, unpackAreas };

// The 160 documents (or Q16 files), the world, the tileset and its image.
constexpr int worldOutputs = areaCount + 3;
constexpr int worldFileOutput = areaCount;
constexpr int tilesetOutput = areaCount + 1;
constexpr int tilesetImageOutput = areaCount + 2;
constexpr const char* tilesetFileName = "QUAR16.tsx";
constexpr const char* tilesetImageFileName = "QUAR16.png";
unsigned char tilesetImage[tilesetImageSize];

constexpr const char* nothingWritten = "Nothing was written.\n";

using Path = char[outputPathCapacity];

// Static: far too large for a stack.
OutputFile outputs[worldOutputs];
// Which output each of those is in an export: the areas, then the world,
// the tileset and its image where DIR has none.
int exportOutputs[worldOutputs];
// A world already in DIR, read to see which maps it lists.
char keptWorld[std::size_t{1} << 20];
// The world file written to DIR.
WorldFileText worldText;
std::size_t worldTextSize;

void printUsage(const char* invocation) {
    std::fputs("Quarnworld: the 160 overworld areas at once\n"
               "Written by the Quarn tools developers\n"
               "\n"
               "Run it in the folder of the 160 'OW###.q16' files:\n"
               "\n",
               stdout);
    std::printf("    %s export DIR\n", invocation);
    std::fputs("        OW000.q16 .. OW159.q16 to DIR/OW000.tmx .. DIR/OW159.tmx, as Quarnexport\n"
               "        writes each, and DIR/overworld.world, DIR/QUAR16.tsx and DIR/QUAR16.png\n"
               "        (a stand-in image of numbered tiles) when DIR has none\n",
               stdout);
    std::printf("    %s import DIR\n", invocation);
    std::fputs("        DIR/OW000.tmx .. DIR/OW159.tmx back to OW000.q16 .. OW159.q16, as Quarnimport\n"
               "        reads and writes each\n",
               stdout);
    std::printf("    %s blocks\n", invocation);
    std::fputs("        the distinct blocks of the 160 areas against Quarnpack's limit of 8872;\n"
               "        writes nothing\n",
               stdout);
    std::printf("    %s blocks OW###\n", invocation);
    std::fputs("        which blocks of the area no other area uses, as # in a picture of its\n"
               "        16 x 16 blocks; writes nothing\n",
               stdout);
    std::printf("    %s blocks --image FILE.png\n", invocation);
    std::fputs("        a picture of the 160 areas' blocks: red where no other area uses one\n",
               stdout);
    std::printf("    %s check ROM\n", invocation);
    std::fputs("        whether OW000.q32 .. OW159.q32 and ROM's quadrant tables give back the tiles\n"
               "        of OW000.q16 .. OW159.q16: did Quarnpack run after the last edit?\n",
               stdout);
    std::printf("    %s unpack ROM DIR\n", invocation);
    std::fputs("        DIR/OW000.q16 .. DIR/OW159.q16 rebuilt from OW000.q32 .. OW159.q32 and ROM's\n"
               "        tables; it replaces this folder's own Q16 files only when DIR is '.' itself\n"
               "        (not './' or another name for this folder, nor links to those files)\n",
               stdout);
    std::printf("    %s show FILE\n", invocation);
    std::fputs("        an OW###.q16 file as 32 lines of 32 tile numbers, an OW###.q32 file as\n"
               "        16 lines of 16 block indices (a textconv driver for git diff)\n"
               "\n"
               "Every input is read and checked before anything is written.\n"
               "Exit status: 0 after success, 1 after a failure or a difference found.\n",
               stdout);
}

}  // namespace

bool checkFolder(const char* dir) {
    // Room for the longest name in it and the output layer's temporary names.
    if (std::strlen(dir) + 64 >= sizeof(Path)) {
        std::fputs("Folder name too long: ", stdout);
        std::fputs(dir, stdout);
        std::fputc('\n', stdout);
        return false;
    }
    switch (pathKind(dir)) {
    case PathKind::folder:
        return true;
    case PathKind::missing:
        std::fputs("Folder not found: ", stdout);
        break;
    case PathKind::other:
        std::fputs("Not a folder: ", stdout);
        break;
    case PathKind::unknown:
        std::fputs("Cannot examine folder: ", stdout);
        break;
    }
    std::fputs(dir, stdout);
    std::fputc('\n', stdout);
    return false;
}

namespace {

bool outputPath(Command command, const char* dir, int output, Path& path) {
    AreaFileName name;
    if (command == Command::importMaps) {
        areaFileName(name, output, ".q16");
        std::snprintf(path, sizeof path, "%s", name);
        return true;
    }
    if (command == Command::unpackAreas) {
        areaFileName(name, output, ".q16");
        return joinPath(path, dir, name);
    }
    if (output >= 0 && output < worldFileOutput) {
        areaFileName(name, output, ".tmx");
        return joinPath(path, dir, name);
    }
    if (output == worldFileOutput) return joinPath(path, dir, worldFileName);
    if (output == tilesetOutput) return joinPath(path, dir, tilesetFileName);
    if (output == tilesetImageOutput) return joinPath(path, dir, tilesetImageFileName);
    return false;
}

// The bytes of one output: a pointer to them and their length.
struct OutputBytes {
    const void* data;
    std::size_t size;
};

OutputBytes outputBytes(Command command, int output) {
    static Q16Bytes q16;
    static char document[tmxLargestDocumentSize];
    if (command == Command::importMaps) {
        q16 = encodeQ16Records(gridToBlocks(areaGrids[output]));
        return OutputBytes{q16.data(), q16.size()};
    }
    if (command == Command::unpackAreas) {
        q16 = encodeQ16Records(unpackedArea(output));
        return OutputBytes{q16.data(), q16.size()};
    }
    if (output == worldFileOutput) return OutputBytes{worldText, worldTextSize};
    if (output == tilesetOutput) return OutputBytes{sampleTileset, sampleTilesetSize};
    if (output == tilesetImageOutput) {
        buildTilesetImage(tilesetImage);
        return OutputBytes{tilesetImage, sizeof tilesetImage};
    }
    return OutputBytes{document, formatTmxDocument(document, areaGrids[output])};
}

void abandonOutputs(int from, int to) {
    for (int output = from; output < to; ++output) abandonOutputFile(outputs[output]);
}

// Which outputs go into the batch (the others hold their bytes already),
// and how many did not change.
int changedOutput[worldOutputs];
int unchangedCount;
int replacedCount;

// Says why a batch of count outputs failed, and what it left.
void printFailedCommit(const BatchCommit& commit, Command command, const char* dir, int count) {
    if (commit.changedInput != nullptr) {
        std::printf("%s changed during the run: nothing was replaced. Run again.\n", commit.changedInput);
        return;
    }
    Path path = "";
    outputPath(command, dir, changedOutput[commit.failed], path);
    printFailure("Error writing %s\n", path);
    static char state[2 * outputPathCapacity];
    formatBatchState(state, sizeof state, outputs, static_cast<std::size_t>(count), commit);
    std::fputs(state, stdout);
}

// Takes the locks of a command: the folder it reads (and that of rom, when
// given) shared, the folder it writes into alone (either may be null).
bool lockFolders(const char* program, const char* readFolder, const char* rom, const char* writeFolder) {
    return (readFolder == nullptr || lockFolder(readFolder, FolderUse::read, program)) &&
           (rom == nullptr || lockFolderOf(rom, FolderUse::read, program)) &&
           (writeFolder == nullptr || lockFolder(writeFolder, FolderUse::write, program));
}

// Writes the outputs 0 .. count - 1 that change, in two rounds: first every
// one into its temporary file, flushed, checked, made durable and closed,
// then each in place of its target (commitOutputFiles). A failure in the
// first round leaves every target as it was; one in the second (a failed
// rename) leaves the targets before it replaced. An output whose file holds
// its bytes already is not written.
bool writeOutputs(Command command, const char* dir, int count) {
    int written = 0;
    unchangedCount = 0;
    for (int output = 0; output < count; ++output) {
        Path path = "";
        OutputFile& out = outputs[written];
        const int id = command == Command::exportMaps ? exportOutputs[output] : output;
        const bool named = outputPath(command, dir, id, path);
        const OutputBytes bytes = outputBytes(command, id);
        const OutputOpen opened = named ? openChangedOutput(out, path, bytes.data, bytes.size) : OutputOpen::failed;
        if (opened == OutputOpen::holds) {
            ++unchangedCount;
            continue;
        }
        if (opened == OutputOpen::failed) {
            abandonOutputs(0, written);
            printFailure("Error creating %s\n", path);
            std::fputs(nothingWritten, stdout);
            return false;
        }
        changedOutput[written++] = id;
        if (std::fwrite(bytes.data, 1, bytes.size, out.file) != bytes.size || std::fflush(out.file) != 0 ||
            std::ferror(out.file) != 0) {
            noteFailure();
            abandonOutputs(0, written);
            printFailure("Error writing %s\n", path);
            std::fputs(nothingWritten, stdout);
            return false;
        }
    }
    const BatchCommit commit = commitOutputFiles(outputs, static_cast<std::size_t>(written));
    if (!commit.ok) {
        printFailedCommit(commit, command, dir, written);
        return false;
    }
    replacedCount = written;
    return true;
}

// The maps OW000.tmx .. OW159.tmx that a world file lists: each named as
// a fileName value, alone or after a folder.
void findListedMaps(const char* text, std::size_t length, bool (&listed)[areaCount]) {
    constexpr std::size_t nameLength = 9;  // OW000.tmx
    for (std::size_t at = 1; at + nameLength < length; ++at) {
        const char before = text[at - 1];
        if (text[at] != 'O' || text[at + 1] != 'W' || (before != '"' && before != '/' && before != '\\')) continue;
        if (std::memcmp(text + at + 5, ".tmx\"", 5) != 0) continue;
        int area = 0;
        bool digits = true;
        for (std::size_t k = 2; k < 5; ++k) {
            digits = digits && text[at + k] >= '0' && text[at + k] <= '9';
            area = 10 * area + (text[at + k] - '0');
        }
        if (digits && area < areaCount) listed[area] = true;
    }
}

// Says which maps of DIR the kept world file does not list, in runs.
void reportMapsMissingFrom(const char* world) {
    bool listed[areaCount] = {};
    std::FILE* file = openFile(world, "rb");
    if (file != nullptr) {
        const std::size_t length = std::fread(keptWorld, 1, sizeof keptWorld, file);
        std::fclose(file);
        findListedMaps(keptWorld, length, listed);
    }
    bool any = false;
    for (int area = 0; area < areaCount;) {
        if (listed[area]) {
            ++area;
            continue;
        }
        int last = area;
        while (last + 1 < areaCount && !listed[last + 1]) ++last;
        if (any) std::printf(", OW%03d.tmx", area);
        else std::printf("%s does not list OW%03d.tmx", world, area);
        if (last > area) std::printf(" .. OW%03d.tmx", last);
        any = true;
        area = last + 1;
    }
    if (any) std::printf(": add them with Tiled's World Tool, or move it away and export again\n");
}

// "N replaced, M already up to date", for the closing message.
void printReplaced() {
    std::printf("%d file%s replaced, %d already up to date\n", replacedCount, replacedCount == 1 ? "" : "s",
                unchangedCount);
}

int exportWorld(const char* dir) {
    if (!checkFolder(dir) || !readQ16Areas()) {
        std::fputs(nothingWritten, stdout);
        return 1;
    }
    for (int area = 0; area < areaCount; ++area) {
        areaGrids[area] = blocksToGrid(areaBlocksRead[area]);
        const ExportCheck check = checkExportCells(areaGrids[area]);
        if (!check.ok) {
            std::printf("OW%03d.q16: Error-#%d reading tilemap at %zu (row %zu, column %zu): tile number %u, a map "
                        "carries 0 to %u\n%s",
                        area, errorNumber(check.error), check.cell, check.cell / gridSide, check.cell % gridSide,
                        static_cast<unsigned>(areaGrids[area][check.cell]),
                        static_cast<unsigned>(largestDocumentTile), nothingWritten);
            return 1;
        }
    }
    worldTextSize = formatWorldFile(worldText, ".tmx");
    Path tileset, image, world;
    joinPath(tileset, dir, tilesetFileName);
    joinPath(image, dir, tilesetImageFileName);
    joinPath(world, dir, worldFileName);
    // The world, the tileset and its image are the user's once there:
    // written only when missing, never over one that may be there.
    const PathKind tilesetKind = pathKind(tileset);
    const PathKind imageKind = pathKind(image);
    const PathKind worldKind = pathKind(world);
    const struct {
        const char* path;
        PathKind kind;
    } examined[] = {{tileset, tilesetKind}, {image, imageKind}, {world, worldKind}};
    for (const auto& file : examined) {
        if (file.kind == PathKind::unknown) {
            std::printf("Cannot examine %s\n%s", file.path, nothingWritten);
            return 1;
        }
    }
    const bool writeTileset = tilesetKind == PathKind::missing;
    const bool writeImage = imageKind == PathKind::missing;
    const bool writeWorld = worldKind != PathKind::other;  // a folder in the way fails as an output
    int count = 0;
    for (int area = 0; area < areaCount; ++area) exportOutputs[count++] = area;
    if (writeWorld) exportOutputs[count++] = worldFileOutput;
    if (writeTileset) exportOutputs[count++] = tilesetOutput;
    if (writeImage) exportOutputs[count++] = tilesetImageOutput;
    if (!writeOutputs(Command::exportMaps, dir, count)) return 1;
    constexpr const char* kept = " (already there, kept)";
    std::printf("Exported OW000.q16 .. OW159.q16 to %s: 160 maps, %s%s, %s%s, %s%s\n", dir, worldFileName,
                writeWorld ? "" : kept, tilesetFileName, writeTileset ? "" : kept, tilesetImageFileName,
                writeImage ? "" : kept);
    printReplaced();
    if (!writeWorld) reportMapsMissingFrom(world);
    return 0;
}

int importWorld(const char* dir) {
    if (!checkFolder(dir)) {
        std::fputs(nothingWritten, stdout);
        return 1;
    }
    if (!readTmxAreas(dir)) {
        std::fputs(nothingWritten, stdout);
        return 1;
    }
    if (!writeOutputs(Command::importMaps, dir, areaCount)) return 1;
    std::fputs("Imported ", stdout);
    std::fputs(dir, stdout);
    std::fputs(": 160 maps to OW000.q16 .. OW159.q16\n", stdout);
    printReplaced();
    return 0;
}

int runCommand(int argc, char** argv) {
    const char* invocation = argc > 0 && argv[0] != nullptr ? argv[0] : "Quarnworld";
    // Each command holds the folders it uses for its whole run: the one
    // it writes into alone, the others shared with other readers.
    if (argc == 3 && std::strcmp(argv[1], "export") == 0) {
        return lockFolders("Quarnworld export", "", nullptr, argv[2]) ? exportWorld(argv[2]) : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) {
        return lockFolders("Quarnworld import", argv[2], nullptr, "") ? importWorld(argv[2]) : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "blocks") == 0) {
        return lockFolders("Quarnworld blocks", "", nullptr, nullptr) ? reportBlockBudget() : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "blocks") == 0 && argv[2][0] != '-') {
        return lockFolders("Quarnworld blocks", "", nullptr, nullptr) ? reportAreaBlocks(argv[2]) : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "blocks") == 0 && std::strcmp(argv[2], "--image") == 0) {
        const bool locked = lockFolders("Quarnworld blocks", "", nullptr, nullptr) &&
                            lockFolderOf(argv[3], FolderUse::write, "Quarnworld blocks");
        return locked ? writeBlockImage(argv[3]) : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) {
        return lockFolders("Quarnworld check", "", argv[2], nullptr) ? checkWorld(argv[2]) : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
        return lockFolders("Quarnworld unpack", "", argv[2], argv[3]) ? unpackWorld(argv[2], argv[3]) : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "show") == 0) return showAreaFile(argv[2]);
    printUsage(invocation);
    return 1;
}

}  // namespace

bool writeUnpackedAreas(const char* dir) {
    return writeOutputs(Command::unpackAreas, dir, areaCount);
}

void printReplacedCount() {
    printReplaced();
}

int runQuarnworld(int argc, char** argv) {
    const int status = runCommand(argc, argv);
    // What Quarnworld prints is what it was run for (the block report
    // above all): output that did not all go out is a failed run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("Quarnworld: error writing standard output\n", stderr);
        return 1;
    }
    return status;
}

}  // namespace quarn
