// Runs the real Quarnimport on damaged documents: the Q16 file it was given
// is touched only when the document check and all 1024 cells pass, and then
// it holds exactly the grid that the reader, run in this process, reads from
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "formats/tmx_document.h"
#include "formats/tmx_reader.h"
#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

const std::string keep = "an earlier area file that must survive";

// Bytes that make a damaged cell interesting: digits, separators, line
// ends, a space, a byte that is not text.
char interestingByte(std::mt19937& random) {
    const char bytes[] = "0123456789,,\r\n \xFF";
    return random() % 4 == 0 ? static_cast<char>(random()) : bytes[random() % (sizeof bytes - 1)];
}

// One to three random changes: a byte replaced, bytes deleted, bytes
// inserted, the document cut short, or a long tail added (past the bytes
// the cell reader can reach).
std::string damaged(std::string doc, std::mt19937& random) {
    const std::size_t changes = 1 + random() % 3;
    for (std::size_t n = 0; n < changes; ++n) {
        const std::size_t at = doc.empty() ? 0 : random() % doc.size();
        switch (random() % 9) {
        case 0:
        case 1:
        case 2:
            if (!doc.empty()) doc[at] = interestingByte(random);
            break;
        case 3:
        case 4:
            doc.erase(at, 1 + random() % 4);
            break;
        case 5:
        case 6:
            for (std::size_t k = 1 + random() % 4; k > 0; --k) doc.insert(at, 1, interestingByte(random));
            break;
        case 7:
            doc.resize(at);
            break;
        default:
            doc += std::string(tmxReadLimit - std::min(doc.size(), tmxReadLimit) + random() % 64, 'x');
            break;
        }
    }
    return doc;
}

int errorNumber(CellError error) {
    switch (error) {
    case CellError::notDigit: return 0;
    case CellError::digitCount: return 1;
    case CellError::tileNumber: return 2;
    case CellError::none:
    case CellError::otherTileset:
    case CellError::flipped: break;
    }
    return -1;
}

TEST(QuarnimportDamagedDocuments, OutputIsTouchedOnlyWhenEveryCellPasses) {
    test::TempDir dir;
    std::mt19937 random(6);
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string lineEnd = round % 3 == 0 ? "\n" : "\r\n";
        const std::string doc = damaged(test::expectedDocument(test::randomImportableGrid(static_cast<std::uint32_t>(random())), lineEnd), random);
        SCOPED_TRACE("round " + std::to_string(round));
        test::writeFile(dir / "in.tmx", doc);
        test::writeFile(dir / "out.q16", keep);

        const auto* bytes = reinterpret_cast<const std::uint8_t*>(doc.data());
        const TmxDocumentCheck check = checkTmxDocument(bytes, doc.size());
        AreaGrid grid{};
        const TmxReadResult read = check.dataOffset >= 0
                                       ? readTmxMapCells(bytes, doc.size(), check.dataOffset, check.gids, grid)
                                       : readTmxCells(bytes, doc.size(), grid);
        const test::RunResult result = test::runProgram(QUARNIMPORT_EXE, {"in.tmx", "out.q16"}, dir.path());
        if (check.problem != TmxProblem::none || read.error == CellError::otherTileset || read.error == CellError::flipped) {
            // A damaged map attribute, tileset or data element, or a cell value
            // with a flag bit.
            ++refused;
            ASSERT_EQ(result.status, 0);
            ASSERT_EQ(result.output.rfind("Error reading Tiled file in.tmx: ", 0), 0u) << result.output;
            ASSERT_EQ(test::readText(dir / "out.q16"), keep);
        } else if (read.error == CellError::none) {
            ++accepted;
            ASSERT_EQ(result.status, 1) << result.output;
            ASSERT_EQ(test::readFile(dir / "out.q16"), test::q16Of(grid));
        } else {
            ++refused;
            ASSERT_EQ(result.status, 0);
            const std::string reported = "Error-#" + std::to_string(errorNumber(read.error)) + " reading tilemap at " +
                                         std::to_string(read.offset) + "\n";
            ASSERT_EQ(result.output.substr(0, reported.size()), reported);
            ASSERT_EQ(test::readText(dir / "out.q16"), keep);
        }
    }
    // Both outcomes came up often enough for the property to mean something.
    EXPECT_GE(accepted, 30);
    EXPECT_GE(refused, 30);
}

}  // namespace
}  // namespace quarn
