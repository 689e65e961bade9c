// Runs the real Quarnimport on documents that Tiled 1.8.2 saved after
// ordinary edits of an exported area (tests/import/documents/, written by
// make_documents.py there, with what Quarnimport must make of each): the
// edits that would give a wrong area are refused with their message and
// leave the Q16 file as it was; the others give the area's Q16 file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/tmx_document.h"
#include "tests/support/support.h"
#include "tests/support/tmx_expect.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

const std::string keep = "an earlier area file that must survive";

const char* const toCsv = "; set Tile Layer Format to CSV in the map properties";

const std::string documentsDir = QUARN_DOCUMENTS_DIR;

class QuarnimportTiledDocuments : public ::testing::Test {
protected:
    test::TempDir dir;
    // The area every document there holds.
    const Bytes area = test::readFile(fs::path(documentsDir) / "exported.q16");
    void expect(const std::string& name, const std::string& message, bool read) {
        test::writeFile(dir / "out.q16", keep);
        const test::RunResult result = test::runProgram(QUARNIMPORT_EXE, {name, "out.q16"}, dir.path());
        if (read) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.output, "        Sucessfully converted " + name + " to out.q16\n");
            EXPECT_EQ(test::readFile(dir / "out.q16"), area);
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, message);
            EXPECT_EQ(test::readText(dir / "out.q16"), keep);
        }
    }
};

// Each NAME.tmx there with its console output NAME.out and, where it
// imports, its Q16 file NAME.q16.
TEST_F(QuarnimportTiledDocuments, EachEditIsReadOrRefusedWithItsMessage) {
    test::expectGoldenFiles(QUARNIMPORT_EXE, documentsDir, ".tmx", ".q16");
}

TEST_F(QuarnimportTiledDocuments, AnyWellFormedStartTagIsRead) {
    // The exported document with its tags written by hand or by other tools.
    const std::string exported = test::readText(fs::path(documentsDir) / "exported.tmx");
    const std::string data = "<data encoding=\"csv\">\r\n";
    const std::string mapTag = exported.substr(exported.find("<map "), exported.find('>', exported.find("<map ")) -
                                                                         exported.find("<map ") + 1);
    std::string singleQuotes = mapTag;
    std::replace(singleQuotes.begin(), singleQuotes.end(), '"', '\'');
    const struct {
        std::string from, to;
    } edits[] = {
        {data, "<data\r\n    encoding=\"csv\"\r\n  >\r\n"},
        {data, "<data encoding='csv'>\r\n"},
        {data, "<data\tencoding = \"csv\" >"},
        {mapTag, singleQuotes},
        {" <layer id=\"1\"", " <layer\n id='1'\n"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.to);
        std::string doc = exported;
        ASSERT_NE(doc.find(e.from), std::string::npos);
        doc.replace(doc.find(e.from), e.from.size(), e.to);
        test::writeFile(dir / "hand.tmx", doc);
        expect("hand.tmx", "", true);
    }
}

TEST_F(QuarnimportTiledDocuments, DocumentsUpTo1MiBAreRead) {
    // The exported document padded with a comment to the limit, then one
    // byte more.
    const std::string exported = test::readText(fs::path(documentsDir) / "exported.tmx");
    for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
        SCOPED_TRACE(size);
        const std::string padded = exported + "<!--" + std::string(size - exported.size() - 7, '-') + "-->";
        ASSERT_EQ(padded.size(), size);
        test::writeFile(dir / "big.tmx", padded);
        expect("big.tmx", "Error reading Tiled file big.tmx: the file is larger than 1 MiB; the map of one area is far smaller\n",
               size == std::size_t{1} << 20);
    }
}

TEST_F(QuarnimportTiledDocuments, MessagesShowTheValuesAsFound) {
    const std::string layer = "<layer><data encoding=\"csv\">\n1</data></layer>";
    std::string threeTilesets = "<map width=\"32\" height=\"32\"><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/>"
                                "<tileset firstgid=\"4033\" name=\"Extra\"/><tileset firstgid=\"4049\" name=\"More\"/>"
                                "<layer width=\"32\" height=\"32\"><data encoding=\"csv\">\n";
    for (int cell = 0; cell < 1024; ++cell) {
        threeTilesets += cell == 70 ? "4035" : "1";  // 4035: tile 2 of the tileset at 4033
        threeTilesets += cell == 1023 ? "\n" : cell % 32 == 31 ? ",\n" : ",";
    }
    threeTilesets += "</data></layer></map>";
    const struct {
        std::string doc;
        std::string problem;
    } cases[] = {
        {"<map height=\"12345678901234567890\">", "the map is ? x 1234567890123456... tiles; an area is 32 x 32"},
        {"<map><tileset firstgid=\"0\" source=\"QUAR16.tsx\"/></map>",
         "the tileset QUAR16 has firstgid 0; it must be the map's first tileset, with firstgid 1"},
        {"<map><layer><data encoding=\"hex\" compression=\"lz4\">00</data></layer></map>",
         "the tile layer is stored with encoding \"hex\" and compression \"lz4\"" + std::string(toCsv)},
        {"<map><layer><data encoding=\"base64\" compression=\"lz4\">AA==</data></layer>" + layer + "</map>",
         "the tile layer is stored with encoding \"base64\" and compression \"lz4\"" + std::string(toCsv)},
        {"<map><layer><data encoding=\"base64\" compression=\"\">AAAB</data></layer></map>",
         "the tile layer is stored as Base64 (uncompressed)" + std::string(toCsv)},
        // Two QUAR16 tilesets, neither at firstgid 1: the first is named.
        {"<map><tileset firstgid=\"1\" source=\"a.tsx\"/><tileset firstgid=\"17\" source=\"QUAR16.tsx\"/>"
         "<tileset firstgid=\"4049\" source=\"again/QUAR16.tsx\"/></map>",
         "the tileset QUAR16 has firstgid 17; it must be the map's first tileset, with firstgid 1"},
        {"<map width=\"\" height=\"32\">", "the map is  x 32 tiles; an area is 32 x 32"},
        // A tile of the second of three tilesets, at cell 70 (row 2, column 6).
        {threeTilesets, "the tile at row 2, column 6 is tile 2 of the tileset 'Extra'; an area holds tiles of the map's "
                        "first tileset only"},
        {"<map>" + layer + "</map>",
         "the map has no tileset; an area's tiles are those of QUAR16.tsx, so add it to the map (Map > Add External "
         "Tileset)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        test::writeFile(dir / "in.tmx", c.doc);
        expect("in.tmx", "Error reading Tiled file in.tmx: " + c.problem + "\n", false);
    }
}

// The check over small documents: what it refuses, and where the data of
// the layer that holds tiles starts (just past its start tag).
TEST(CheckTmxDocument, FindsOnlyWhatIsThere) {
    // Each layer after a tileset element: a map without one is refused.
    const std::string csvLayer = "<tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer><data encoding=\"csv\">\n1,2</data></layer>";
    const std::string emptyLayer = "<tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer><data encoding=\"csv\">\n0,0</data></layer>";
    const struct {
        std::string doc;
        TmxProblem problem;
        bool dataAfterLastCsv;  // else -1: the cell reader finds the first marker itself
    } cases[] = {
        {"", TmxProblem::none, false},
        {"<map width=\"32\" height=\"32\" infinite=\"0\">" + csvLayer + "</map>", TmxProblem::none, true},
        {"<map width=\"032\" height=\"32\">" + emptyLayer + csvLayer + "</map>", TmxProblem::none, true},
        {"<map>" + emptyLayer + emptyLayer + "</map>", TmxProblem::none, false},
        // No map element: nothing is checked, even where a map would be refused.
        {"<!-- <map width=\"64\"> -->" + csvLayer + csvLayer, TmxProblem::none, false},
        {"<![CDATA[<map width=\"64\">]]><?pi <map width=\"64\"> ?>", TmxProblem::none, false},
        {"<map width=\"64\"", TmxProblem::none, false},  // cut short inside the tag
        // What the scanner steps over.
        {"<?xml version=\"1.0\"?><!DOCTYPE map [<!ENTITY e \"<map width='64'>\">]><map width=\"32\">"
         "<!-- <layer><data encoding=\"csv\">1</data></layer> -->" + csvLayer + "</map>",
         TmxProblem::none, true},
        {"<map class=\"a>b\" width='64' height=\"32\">", TmxProblem::mapSize, false},
        {"<map width=\"32\" height=\"33\">", TmxProblem::mapSize, false},
        {"<map width=\"32\" height=\"\">", TmxProblem::mapSize, false},
        {"<map width=\"\" height=\"32\">", TmxProblem::mapSize, false},
        {"<map width=\"32\" infinite=\"1\">", TmxProblem::infinite, false},
        {"<map width=\"32\" height=\"32\" infinite=\"\">", TmxProblem::infinite, false},  // not 0: not taken for finite
        // Markup in a CDATA section of a property is text, not tags.
        {"<map width=\"32\" height=\"32\"><properties><property name=\"notes\"><![CDATA[The stumps' row: <tileset firstgid=\"5\" "
         "source=\"QUAR16.tsx\"/><layer width=\"64\"><data encoding=\"csv\">\n1,2</data></layer>]]></property>"
         "</properties>" + csvLayer + "</map>",
         TmxProblem::none, true},
        // The tileset QUAR16 by its file name, or embedded by its name.
        // At another firstgid than 1 it must be the map's first tileset.
        {"<map><tileset firstgid=\"1\" source=\"a.tsx\"/><tileset firstgid=\"5\" source=\"..\\tiles\\QUAR16.tsx\"/></map>",
         TmxProblem::tilesetFirstGid, false},
        {"<map><tileset firstgid=\"1\" source=\"a.tsx\"/><tileset firstgid=\"5\" source=\"tiles/QUAR16.tsx\"/></map>",
         TmxProblem::tilesetFirstGid, false},
        {"<map><tileset firstgid=\"1\" name=\"a\"/><tileset firstgid=\"2\" name=\"QUAR16\"><image source=\"a.png\"/></tileset></map>",
         TmxProblem::tilesetFirstGid, false},
        {"<map><tileset firstgid=\"5\" source=\"tiles/QUAR16.tsx\"/></map>", TmxProblem::none, false},
        {"<map><layer><data encoding=\"csv\">\n1,2</data></layer></map>", TmxProblem::noTileset, false},
        {"<map><tileset firstgid=\"01\" source=\"QUAR16.tsx\"/>" + csvLayer + "</map>", TmxProblem::none, true},
        {"<map><tileset firstgid=\"5\" source=\"MYQUAR16.tsx\"/><tileset firstgid=\"9\" source=\"QUAR16.tsx.old\"/>"
         "<tileset firstgid=\"7\" name=\"QUAR16b\"/></map>",
         TmxProblem::none, false},
        // Layers that hold tiles, in groups too; empty ones in any format.
        {"<map><group>" + csvLayer + "</group><group><group>" + csvLayer + "</group></group></map>", TmxProblem::layersWithTiles, false},
        {"<map><layer><data><tile/><tile gid=\"0\"/></data></layer>" + csvLayer + "</map>", TmxProblem::none, true},
        {"<map><layer><data><tile gid=\"12\"/></data></layer>" + csvLayer + "</map>", TmxProblem::layersWithTiles, false},
        {"<map><layer><data encoding=\"base64\">\n AAAAAAAA\n</data></layer>" + csvLayer + "</map>", TmxProblem::none, true},
        {"<map><layer><data encoding=\"base64\">AAAAAAAB</data></layer>" + csvLayer + "</map>", TmxProblem::layersWithTiles, false},
        {"<map><objectgroup><object id=\"1\"/></objectgroup><imagelayer><image source=\"a.png\"/></imagelayer>" + csvLayer + "</map>",
         TmxProblem::none, true},
        // Data that cannot be looked into is not counted, and is refused.
        {"<map>" + csvLayer + "<layer><data encoding=\"base64\" compression=\"zlib\">eJw=</data></layer></map>", TmxProblem::notCsv, false},
        {"<map><layer><data encoding=\"base64\">AAAA</data></layer></map>", TmxProblem::notCsv, false},
        {"<map><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer><data encoding=\"csv\" compression=\"zlib\">\n1</data></layer></map>", TmxProblem::none, true},
        // Any spacing and either quote in the start tag.
        {"<map><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer><data encoding='csv'>\n1,2</data></layer></map>", TmxProblem::none, true},
        {"<map><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer><data\r\n   encoding = \"csv\"\n\t>1,2</data></layer></map>", TmxProblem::none, true},
        // The QUAR16 tileset at firstgid 1 and again further on.
        {"<map><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><tileset firstgid=\"4033\" source=\"QUAR16.tsx\"/>" + csvLayer + "</map>",
         TmxProblem::none, true},
        {"<map><tileset firstgid=\"1\" source=\"a.tsx\"/><tileset firstgid=\"9\" source=\"QUAR16.tsx\"/>"
         "<layer><data encoding=\"csv\">\n1,2</data></layer></map>",
         TmxProblem::tilesetFirstGid, false},
        // The layer that holds tiles by its own size; an empty one of any size.
        {"<map width=\"32\" height=\"32\"><layer width=\"32\" height=\"33\"><data encoding=\"csv\">\n1</data></layer></map>",
         TmxProblem::layerSize, false},
        {"<map><layer width=\"31\"><data encoding=\"csv\">\n1</data></layer></map>", TmxProblem::layerSize, false},
        {"<map><tileset firstgid=\"1\" source=\"QUAR16.tsx\"/><layer width=\"64\" height=\"64\"><data encoding=\"csv\">\n0</data></layer>"
         "<layer width=\"32\" height=\"32\"><data encoding=\"csv\">\n1</data></layer></map>",
         TmxProblem::none, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        const TmxDocumentCheck check = checkTmxDocument(reinterpret_cast<const std::uint8_t*>(c.doc.data()), c.doc.size());
        EXPECT_EQ(check.problem, c.problem);
        const std::size_t data = c.doc.find('>', c.doc.rfind("csv")) + 1;
        EXPECT_EQ(check.dataOffset, c.dataAfterLastCsv ? static_cast<std::int32_t>(data) : -1);
    }
}

}  // namespace
}  // namespace quarn
