// The document check of Quarnimport: what a TMX map document says about
// itself, as far as it decides whether the cell reader would read the right
// 1024 cells. A scanner of start and end tags over the raw bytes (element
// names and attribute values; comments, processing instructions, CDATA, the
// DOCTYPE and text are skipped, except the text of a tile layer's data),
// with no XML library and no allocation.
//
// It refuses a document only for what it positively finds there:
//   - a map element that is infinite, or whose width or height is there and
//     is not 32;
//   - the tileset QUAR16 (external, file name QUAR16.tsx in any folder, or
//     embedded and named QUAR16) at a firstgid other than 1, unless QUAR16
//     is also at firstgid 1 or is the map's first tileset (then its tiles
//     are the gids from its firstgid on, as Tiled shows them);
//   - more than one tile layer (layer element, in groups too) whose data
//     holds a non-zero cell;
//   - the tile layer that holds tiles with a width or height that is there
//     and is not 32;
//   - the data of the tile layer that holds tiles in a format other than CSV;
//   - and, when nothing else is wrong, no tileset element at all (Tiled does
//     not open such a map).
// It also lists the tilesets, so the cell reader can refuse a tile that is
// not of the map's first tileset (its firstgid up to the next firstgid), or
// of that same tileset named again (the same source).
// A layer whose data is compressed cannot be looked into: it may hold tiles,
// it is not counted among the layers that do, and it is refused as not CSV.
// A document with no map element is not checked at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

enum class TmxProblem {
    none,
    infinite,         // the map's infinite attribute is not 0
    mapSize,          // width or height not 32: width, height
    tilesetFirstGid,  // QUAR16 not at firstgid 1: firstGid
    layersWithTiles,  // more than one tile layer holds tiles: layersWithTiles
    layerSize,        // the tile layer is not 32 x 32: layerName, layerWidth, layerHeight
    notCsv,           // the tile layer's data is not CSV: encoding, compression
    noTileset,        // the map has no tileset element
};

// An attribute value in the document: its first byte and its length; a
// length of -1 when the attribute is not there.
struct TmxText {
    std::int32_t offset;
    std::int32_t length;
};

// A tileset of the map: its firstgid and what names it (the name of an
// embedded one, the source of an external one).
struct TmxTileset {
    std::uint32_t firstGid;
    TmxText label;
};
// Tilesets the check lists, in document order; later ones are not named.
inline constexpr int tmxTilesetLimit = 64;

// The gids of the area's tileset: firstGid up to end; and those of the same
// tileset named again (the same source), againFirstGid up to againEnd, none
// when both are 0.
struct TmxAreaGids {
    std::uint32_t firstGid = 1;
    std::uint32_t end = 0xFFFFFFFF;
    std::uint32_t againFirstGid = 0;
    std::uint32_t againEnd = 0;
};

struct TmxDocumentCheck {
    TmxProblem problem;
    bool hasMap;
    // The first byte of the text of the data element of the one tile layer
    // that holds tiles when its data is CSV (just past the start tag); -1
    // otherwise (then the cell reader reads from the first marker, readTmxCells).
    std::int32_t dataOffset;
    TmxText width, height;
    TmxText firstGid;
    int layersWithTiles;
    TmxText encoding, compression;
    TmxText layerName, layerWidth, layerHeight;
    // The gids whose tiles are the area's.
    TmxAreaGids gids;
    TmxTileset tilesets[tmxTilesetLimit];
    int tilesetCount;
};

// The listed tileset that holds gid (the one with the largest firstgid at
// most gid), or nullptr.
const TmxTileset* tmxTilesetOf(const TmxDocumentCheck& check, std::uint32_t gid);

// True when the text is there and holds exactly literal.
bool tmxTextIs(const std::uint8_t* doc, TmxText text, const char* literal);

// Checks the length bytes of doc (fewer than 2^31).
TmxDocumentCheck checkTmxDocument(const std::uint8_t* doc, std::size_t length);

}  // namespace quarn
