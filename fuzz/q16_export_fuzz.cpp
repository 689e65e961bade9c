// The Q16 reader and Quarnexport's cell checks over arbitrary bytes of any
// length, up to the document the program writes.
//
// The input is the Q16 file itself. Its first 2048 bytes are read, any
// missing byte as 0xFF; the rest is ignored. Tile numbers 0 to 3998 pass;
// the lowest cell holding another fails with error 1 for 3999 and error 0
// above. Quarnexport, run in this process on the file, writes a document
// exactly when every cell passes, and then it is the exporter's document
// byte for byte; otherwise the output file it was given stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "export/export_run.h"
#include "formats/export_check.h"
#include "formats/q16.h"
#include "fuzz/fuzz_support.h"

namespace quarn::fuzz {
namespace {

const std::string earlierDocument = "an earlier document that must survive a refusal";

// The first cell whose tile number a document cannot carry, and N of its
// "Error-#N".
struct ExpectedCheck {
    bool ok;
    std::size_t cell;
    int error;
};

ExpectedCheck expectedCheck(const AreaGrid& grid) {
    for (std::size_t cell = 0; cell < gridCells; ++cell) {
        if (grid[cell] == 3999) return ExpectedCheck{false, cell, 1};
        if (grid[cell] > 3999) return ExpectedCheck{false, cell, 0};
    }
    return ExpectedCheck{true, 0, 0};
}

Q16Bytes readThroughFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), q16ReadMode);
    QUARN_FUZZ_CHECK(file != nullptr);
    const Q16Bytes bytes = readQ16Bytes(file);
    std::fclose(file);
    return bytes;
}

int runExport(const std::string& input, const std::string& output) {
    std::string program = "Quarnexport";
    std::string in = input;
    std::string out = output;
    char* argv[] = {program.data(), in.data(), out.data(), nullptr};
    return runQuarnexport(3, argv);
}

}  // namespace
}  // namespace quarn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    using namespace quarn::fuzz;
    const std::string input = (scratchDir() / "in.q16").string();
    const std::string output = (scratchDir() / "out.tmx").string();
    test::writeFile(input, data, size);

    Q16Bytes expected;
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i < size ? data[i] : 0xFF;
    QUARN_FUZZ_CHECK(readThroughFile(input) == expected);

    const AreaGrid grid = test::gridOfQ16(expected);
    QUARN_FUZZ_CHECK(blocksToGrid(decodeQ16Records(expected)) == grid);
    const ExportCheck check = checkExportCells(grid);
    const ExpectedCheck wanted = expectedCheck(grid);
    QUARN_FUZZ_CHECK(check.ok == wanted.ok);
    if (!check.ok) QUARN_FUZZ_CHECK(check.cell == wanted.cell && errorNumber(check.error) == wanted.error);

    test::writeFile(output, earlierDocument);
    const int status = runExport(input, output);
    QUARN_FUZZ_CHECK(status == (wanted.ok ? 1 : 0));
    QUARN_FUZZ_CHECK(test::readText(output) == (wanted.ok ? test::expectedDocument(grid) : earlierDocument));
    return 0;
}
