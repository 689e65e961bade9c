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
//     embedded and named QUAR16) at a firstgid other than 1;
//   - more than one tile layer (layer element, in groups too) whose data
//     holds a non-zero cell;
//   - the data of the tile layer that holds tiles in a format other than CSV.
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
    notCsv,           // the tile layer's data is not CSV: encoding, compression
};

// An attribute value in the document: its first byte and its length; a
// length of -1 when the attribute is not there.
struct TmxText {
    std::int32_t offset;
    std::int32_t length;
};

struct TmxDocumentCheck {
    TmxProblem problem;
    bool hasMap;
    // The first byte of the "csv" marker of the one tile layer that holds
    // tiles when its data is CSV; -1 otherwise (then the cell reader finds
    // the marker as it always has).
    std::int32_t markerOffset;
    TmxText width, height;
    TmxText firstGid;
    int layersWithTiles;
    TmxText encoding, compression;
};

// True when the text is there and holds exactly literal.
bool tmxTextIs(const std::uint8_t* doc, TmxText text, const char* literal);

// Checks the length bytes of doc (fewer than 2^31).
TmxDocumentCheck checkTmxDocument(const std::uint8_t* doc, std::size_t length);

}  // namespace quarn
