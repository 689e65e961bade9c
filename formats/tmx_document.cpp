#include "formats/tmx_document.h"

#include <cstring>

namespace quarn {

namespace {

constexpr TmxText absent{-1, -1};
constexpr int tileLayerSide = 32;

// Element kinds the check tells apart; every other element is "other".
enum class Kind : std::uint8_t { other, map, layer, data };
// Open elements whose kind is kept; deeper ones still count in the depth.
constexpr int kindDepth = 64;

// How a layer's data is stored, as far as the check can look into it.
enum class Format : std::uint8_t {
    csv,
    base64,  // uncompressed
    xml,     // one tile element per cell
    opaque,  // compressed, or an encoding Tiled does not write
};

struct Attributes {
    TmxText width = absent, height = absent, infinite = absent;
    TmxText firstGid = absent, source = absent, name = absent;
    TmxText encoding = absent, compression = absent, gid = absent;
};

// The tile layer being scanned.
struct Layer {
    bool open = false;
    int depth = 0;  // open elements outside it
    bool hasData = false;
    bool dataOpen = false;
    int dataDepth = 0;
    Format format = Format::csv;
    TmxText encoding = absent, compression = absent;
    TmxText name = absent, width = absent, height = absent;
    std::int32_t dataStart = -1;  // the first byte after the data start tag
    bool nonZero = false;
    std::uint32_t bits = 0;  // base64 bits not yet made into a byte
    int bitCount = 0;
};

struct Scanner {
    const std::uint8_t* doc = nullptr;
    std::size_t length = 0;
    std::size_t pos = 0;
    int depth = 0;
    Kind kinds[kindDepth] = {};

    bool hasMap = false;
    TmxText width = absent, height = absent, infinite = absent;
    TmxText tilesetFirstGid = absent;  // of a QUAR16 tileset not at 1
    bool quar16AtOne = false;
    std::uint32_t firstTilesetEnd = 0xFFFFFFFF;  // the smallest firstgid above 1
    bool firstIsQuar16 = false;                  // the first tileset is QUAR16
    int tilesetsSeen = 0;                        // tileset elements, named or not
    TmxTileset tilesets[tmxTilesetLimit] = {};
    int tilesetCount = 0;

    Layer layer;
    int holding = 0;        // layers known to hold tiles
    int opaque = 0;         // layers that cannot be looked into
    std::int32_t holdingDataStart = -1;
    bool holdingIsCsv = false;
    TmxText holdingName = absent, holdingWidth = absent, holdingHeight = absent;
    bool haveNotCsv = false;         // a layer not in CSV that holds or may hold tiles
    TmxText notCsvEncoding = absent, notCsvCompression = absent;
    bool haveAnyNotCsv = false;      // any layer with data not in CSV
    TmxText anyNotCsvEncoding = absent, anyNotCsvCompression = absent;
};

bool isSpace(std::uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n'; }

bool startsWith(const Scanner& s, std::size_t at, const char* text) {
    const std::size_t size = std::strlen(text);
    return at <= s.length && s.length - at >= size && std::memcmp(s.doc + at, text, size) == 0;
}

// Offset just past the first occurrence of text at or after from; the
// document's length when there is none.
std::size_t pastNext(const Scanner& s, std::size_t from, const char* text) {
    for (std::size_t at = from; at < s.length; ++at) {
        if (startsWith(s, at, text)) return at + std::strlen(text);
    }
    return s.length;
}

bool equals(const Scanner& s, TmxText text, const char* literal) { return tmxTextIs(s.doc, text, literal); }

bool nameIs(const Scanner& s, std::size_t begin, std::size_t end, const char* literal) {
    return end - begin == std::strlen(literal) && std::memcmp(s.doc + begin, literal, end - begin) == 0;
}

// True when the value is a decimal number (leading zeros allowed) equal to n.
bool isDecimal(const Scanner& s, TmxText text, int n) {
    if (text.length <= 0) return false;
    long value = 0;
    for (std::int32_t k = 0; k < text.length; ++k) {
        const std::uint8_t byte = s.doc[text.offset + k];
        if (byte < '0' || byte > '9') return false;
        value = 10 * value + (byte - '0');
        if (value > n) return false;
    }
    return value == n;
}

// The value as a decimal number of at most 32 bits; false when it is not one.
bool decimal32(const Scanner& s, TmxText text, std::uint32_t& out) {
    if (text.length <= 0) return false;
    std::uint64_t value = 0;
    for (std::int32_t k = 0; k < text.length; ++k) {
        const std::uint8_t byte = s.doc[text.offset + k];
        if (byte < '0' || byte > '9') return false;
        value = 10 * value + (byte - '0');
        if (value > 0xFFFFFFFF) return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool hasNonZeroDigit(const Scanner& s, TmxText text) {
    for (std::int32_t k = 0; k < text.length; ++k) {
        const std::uint8_t byte = s.doc[text.offset + k];
        if (byte >= '1' && byte <= '9') return true;
    }
    return false;
}

// The external tileset's source names the file QUAR16.tsx, in any folder;
// an embedded one (no source) is named QUAR16.
bool isQuar16(const Scanner& s, const Attributes& a) {
    if (a.source.length < 0) return equals(s, a.name, "QUAR16");
    std::int32_t begin = a.source.offset;
    for (std::int32_t k = 0; k < a.source.length; ++k) {
        const std::uint8_t byte = s.doc[a.source.offset + k];
        if (byte == '/' || byte == '\\') begin = a.source.offset + k + 1;
    }
    return equals(s, TmxText{begin, a.source.offset + a.source.length - begin}, "QUAR16.tsx");
}

int base64Value(std::uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') return byte - 'A';
    if (byte >= 'a' && byte <= 'z') return byte - 'a' + 26;
    if (byte >= '0' && byte <= '9') return byte - '0' + 52;
    if (byte == '+') return 62;
    if (byte == '/') return 63;
    return -1;
}

// Text inside the data of the layer being scanned.
void dataText(Scanner& s, std::size_t begin, std::size_t end) {
    Layer& layer = s.layer;
    for (std::size_t at = begin; at < end && !layer.nonZero; ++at) {
        const std::uint8_t byte = s.doc[at];
        if (layer.format == Format::csv) {
            layer.nonZero = byte >= '1' && byte <= '9';
        } else if (layer.format == Format::base64) {
            const int value = base64Value(byte);
            if (value < 0) continue;
            layer.bits = (layer.bits << 6) | static_cast<std::uint32_t>(value);
            layer.bitCount += 6;
            if (layer.bitCount >= 8) {
                layer.bitCount -= 8;
                layer.nonZero = ((layer.bits >> layer.bitCount) & 0xFF) != 0;
                layer.bits &= (std::uint32_t{1} << layer.bitCount) - 1;
            }
        } else {
            return;  // XML data holds its cells in attributes; opaque data cannot be read
        }
    }
}

void finishLayer(Scanner& s) {
    Layer& layer = s.layer;
    layer.open = false;
    if (!layer.hasData) return;
    const bool opaque = layer.format == Format::opaque;
    const bool holds = !opaque && layer.nonZero;
    if (holds && ++s.holding == 1) {
        s.holdingIsCsv = layer.format == Format::csv;
        s.holdingDataStart = layer.dataStart;
        s.holdingName = layer.name;
        s.holdingWidth = layer.width;
        s.holdingHeight = layer.height;
    }
    if (opaque) ++s.opaque;
    if (layer.format == Format::csv) return;
    if ((holds || opaque) && !s.haveNotCsv) {
        s.haveNotCsv = true;
        s.notCsvEncoding = layer.encoding;
        s.notCsvCompression = layer.compression;
    }
    if (!s.haveAnyNotCsv) {
        s.haveAnyNotCsv = true;
        s.anyNotCsvEncoding = layer.encoding;
        s.anyNotCsvCompression = layer.compression;
    }
}

Kind parentKind(const Scanner& s) { return s.depth > 0 && s.depth <= kindDepth ? s.kinds[s.depth - 1] : Kind::other; }

// A tileset element of the map.
void addTileset(Scanner& s, const Attributes& a) {
    std::uint32_t firstGid = 0;
    const bool number = decimal32(s, a.firstGid, firstGid);
    if (s.tilesetsSeen++ == 0 && number && firstGid > 0 && isQuar16(s, a)) s.firstIsQuar16 = true;
    if (a.firstGid.length >= 0 && isQuar16(s, a)) {
        if (number && firstGid == 1) s.quar16AtOne = true;
        else if (s.tilesetFirstGid.length < 0) s.tilesetFirstGid = a.firstGid;
    }
    if (!number) return;
    if (firstGid > 1 && firstGid < s.firstTilesetEnd) s.firstTilesetEnd = firstGid;
    if (s.tilesetCount < tmxTilesetLimit) s.tilesets[s.tilesetCount++] = TmxTileset{firstGid, a.source.length >= 0 ? a.source : a.name};
}

// A start tag named doc[nameBegin, nameEnd) with its attributes, ending just
// before tagEnd; selfClosing for "<name/>".
void startTag(Scanner& s, std::size_t nameBegin, std::size_t nameEnd, const Attributes& a, bool selfClosing,
              std::size_t tagEnd) {
    Kind kind = Kind::other;
    Layer& layer = s.layer;
    if (nameIs(s, nameBegin, nameEnd, "map")) {
        kind = Kind::map;
        if (!s.hasMap) {
            s.hasMap = true;
            s.width = a.width;
            s.height = a.height;
            s.infinite = a.infinite;
        }
    } else if (nameIs(s, nameBegin, nameEnd, "tileset")) {
        addTileset(s, a);
    } else if (nameIs(s, nameBegin, nameEnd, "layer")) {
        kind = Kind::layer;
        if (layer.open) finishLayer(s);  // a layer inside a layer: the outer one ends here
        layer = Layer{};
        layer.open = !selfClosing;
        layer.depth = s.depth;
        layer.name = a.name;
        layer.width = a.width;
        layer.height = a.height;
    } else if (nameIs(s, nameBegin, nameEnd, "data")) {
        kind = Kind::data;
        if (layer.open && !layer.hasData && parentKind(s) == Kind::layer && s.depth == layer.depth + 1) {
            layer.hasData = true;
            layer.encoding = a.encoding;
            layer.compression = a.compression;
            if (a.encoding.length < 0) {
                layer.format = Format::xml;
            } else if (equals(s, a.encoding, "csv")) {
                layer.format = Format::csv;
                layer.dataStart = static_cast<std::int32_t>(tagEnd);
            } else if (equals(s, a.encoding, "base64") && a.compression.length <= 0) {
                layer.format = Format::base64;
            } else {
                layer.format = Format::opaque;
            }
            layer.dataOpen = !selfClosing;
            layer.dataDepth = s.depth;
        }
    } else if (nameIs(s, nameBegin, nameEnd, "tile")) {
        if (layer.open && layer.dataOpen && layer.format == Format::xml && hasNonZeroDigit(s, a.gid)) layer.nonZero = true;
    }
    if (selfClosing) return;
    if (s.depth < kindDepth) s.kinds[s.depth] = kind;
    ++s.depth;
}

void endTag(Scanner& s) {
    if (s.depth > 0) --s.depth;
    Layer& layer = s.layer;
    if (layer.dataOpen && s.depth == layer.dataDepth) layer.dataOpen = false;
    if (layer.open && s.depth == layer.depth) finishLayer(s);
}

void recordAttribute(const Scanner& s, Attributes& a, std::size_t nameBegin, std::size_t nameEnd, TmxText value) {
    struct Wanted {
        const char* name;
        TmxText Attributes::*field;
    };
    static constexpr Wanted wanted[] = {
        {"width", &Attributes::width},       {"height", &Attributes::height},   {"infinite", &Attributes::infinite},
        {"firstgid", &Attributes::firstGid}, {"source", &Attributes::source},   {"name", &Attributes::name},
        {"encoding", &Attributes::encoding}, {"compression", &Attributes::compression}, {"gid", &Attributes::gid},
    };
    for (const Wanted& w : wanted) {
        if (!nameIs(s, nameBegin, nameEnd, w.name) || (a.*w.field).length >= 0) continue;
        a.*w.field = value;
    }
}

// Reads the start tag at s.pos ('<' and a name byte); false when the
// document ends inside it.
bool readStartTag(Scanner& s) {
    std::size_t at = s.pos + 1;
    const std::size_t nameBegin = at;
    while (at < s.length && !isSpace(s.doc[at]) && s.doc[at] != '/' && s.doc[at] != '>') ++at;
    const std::size_t nameEnd = at;
    Attributes a;
    for (;;) {
        while (at < s.length && isSpace(s.doc[at])) ++at;
        if (at >= s.length) return false;
        if (s.doc[at] == '>') {
            startTag(s, nameBegin, nameEnd, a, false, at + 1);
            s.pos = at + 1;
            return true;
        }
        if (s.doc[at] == '/') {
            if (at + 1 < s.length && s.doc[at + 1] == '>') {
                startTag(s, nameBegin, nameEnd, a, true, at + 2);
                s.pos = at + 2;
                return true;
            }
            ++at;  // a stray slash
            continue;
        }
        const std::size_t attributeBegin = at;  // the name may be empty: then s.doc[at] is '='
        while (at < s.length && !isSpace(s.doc[at]) && s.doc[at] != '=' && s.doc[at] != '>' && s.doc[at] != '/') ++at;
        const std::size_t attributeEnd = at;
        while (at < s.length && isSpace(s.doc[at])) ++at;
        if (at >= s.length) return false;
        if (s.doc[at] != '=') continue;  // an attribute without a value
        ++at;
        while (at < s.length && isSpace(s.doc[at])) ++at;
        if (at >= s.length) return false;
        std::uint8_t quote = s.doc[at];
        std::size_t valueBegin = at;
        if (quote == '"' || quote == '\'') {
            valueBegin = at + 1;
            const void* close = std::memchr(s.doc + valueBegin, quote, s.length - valueBegin);
            if (close == nullptr) return false;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - s.doc);
        } else {
            quote = 0;  // not XML; read up to the next space or the tag's end
            while (at < s.length && !isSpace(s.doc[at]) && s.doc[at] != '>') ++at;
        }
        recordAttribute(s, a, attributeBegin, attributeEnd,
                        TmxText{static_cast<std::int32_t>(valueBegin), static_cast<std::int32_t>(at - valueBegin)});
        if (quote != 0) ++at;
    }
}

// Past a DOCTYPE or other "<!" declaration: its end is the first '>'
// outside quotes and outside an internal subset in brackets.
std::size_t pastDeclaration(const Scanner& s, std::size_t at) {
    int brackets = 0;
    std::uint8_t quote = 0;
    for (; at < s.length; ++at) {
        const std::uint8_t byte = s.doc[at];
        if (quote != 0) {
            if (byte == quote) quote = 0;
        } else if (byte == '"' || byte == '\'') {
            quote = byte;
        } else if (byte == '[') {
            ++brackets;
        } else if (byte == ']') {
            if (brackets > 0) --brackets;
        } else if (byte == '>' && brackets == 0) {
            return at + 1;
        }
    }
    return s.length;
}

void scan(Scanner& s) {
    while (s.pos < s.length) {
        if (s.doc[s.pos] != '<') {
            const void* next = std::memchr(s.doc + s.pos, '<', s.length - s.pos);
            const std::size_t end = next == nullptr ? s.length : static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - s.doc);
            if (s.layer.open && s.layer.dataOpen) dataText(s, s.pos, end);
            s.pos = end;
        } else if (startsWith(s, s.pos, "<!--")) {
            s.pos = pastNext(s, s.pos + 4, "-->");
        } else if (startsWith(s, s.pos, "<![CDATA[")) {
            s.pos = pastNext(s, s.pos + 9, "]]>");
        } else if (startsWith(s, s.pos, "<?")) {
            s.pos = pastNext(s, s.pos + 2, "?>");
        } else if (startsWith(s, s.pos, "<!")) {
            s.pos = pastDeclaration(s, s.pos + 2);
        } else if (startsWith(s, s.pos, "</")) {
            const void* close = std::memchr(s.doc + s.pos, '>', s.length - s.pos);
            if (close == nullptr) break;
            endTag(s);
            s.pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(close) - s.doc) + 1;
        } else if (!readStartTag(s)) {
            break;
        }
    }
    if (s.layer.open) finishLayer(s);
}

}  // namespace

bool tmxTextIs(const std::uint8_t* doc, TmxText text, const char* literal) {
    return text.length >= 0 && static_cast<std::size_t>(text.length) == std::strlen(literal) &&
           std::memcmp(doc + text.offset, literal, static_cast<std::size_t>(text.length)) == 0;
}

// The smallest listed firstgid above gid; 0xFFFFFFFF when there is none.
std::uint32_t nextFirstGid(const TmxDocumentCheck& check, std::uint32_t gid) {
    std::uint32_t next = 0xFFFFFFFF;
    for (int k = 0; k < check.tilesetCount; ++k) {
        if (check.tilesets[k].firstGid > gid && check.tilesets[k].firstGid < next) next = check.tilesets[k].firstGid;
    }
    return next;
}

// The area's tileset is the map's first, QUAR16 at any firstgid;
// a later tileset of the same source is the same tileset to Tiled.
void areaGidsFromFirst(const Scanner& s, TmxDocumentCheck& check) {
    const TmxTileset& first = check.tilesets[0];
    check.gids.firstGid = first.firstGid;
    check.gids.end = nextFirstGid(check, first.firstGid);
    for (int k = 1; k < check.tilesetCount; ++k) {
        const TmxTileset& t = check.tilesets[k];
        if (t.firstGid > first.firstGid && t.label.length == first.label.length &&
            std::memcmp(s.doc + t.label.offset, s.doc + first.label.offset, static_cast<std::size_t>(t.label.length)) == 0) {
            check.gids.againFirstGid = t.firstGid;
            check.gids.againEnd = nextFirstGid(check, t.firstGid);
            break;
        }
    }
}

TmxDocumentCheck checkTmxDocument(const std::uint8_t* doc, std::size_t length) {
    Scanner s;
    s.doc = doc;
    s.length = length;
    scan(s);

    TmxDocumentCheck check{TmxProblem::none, s.hasMap, -1, s.width, s.height, s.tilesetFirstGid, s.holding, absent, absent,
                           s.holdingName, s.holdingWidth, s.holdingHeight, {}, {}, s.tilesetCount};
    for (int k = 0; k < s.tilesetCount; ++k) check.tilesets[k] = s.tilesets[k];
    check.gids.end = s.firstTilesetEnd;
    if (s.firstIsQuar16) areaGidsFromFirst(s, check);
    if (!s.hasMap) return check;
    if (s.infinite.length >= 0 && !isDecimal(s, s.infinite, 0)) {
        check.problem = TmxProblem::infinite;
    } else if ((s.width.length >= 0 && !isDecimal(s, s.width, tileLayerSide)) ||
               (s.height.length >= 0 && !isDecimal(s, s.height, tileLayerSide))) {
        check.problem = TmxProblem::mapSize;
    } else if (s.tilesetFirstGid.length >= 0 && !s.quar16AtOne && !s.firstIsQuar16) {
        check.problem = TmxProblem::tilesetFirstGid;
    } else if (s.holding > 1) {
        check.problem = TmxProblem::layersWithTiles;
    } else if (s.holding == 1 && ((s.holdingWidth.length >= 0 && !isDecimal(s, s.holdingWidth, tileLayerSide)) ||
                                  (s.holdingHeight.length >= 0 && !isDecimal(s, s.holdingHeight, tileLayerSide)))) {
        check.problem = TmxProblem::layerSize;
    } else if (s.haveNotCsv) {
        check.problem = TmxProblem::notCsv;
        check.encoding = s.notCsvEncoding;
        check.compression = s.notCsvCompression;
    } else if (s.holding == 0 && s.haveAnyNotCsv) {
        check.problem = TmxProblem::notCsv;
        check.encoding = s.anyNotCsvEncoding;
        check.compression = s.anyNotCsvCompression;
    } else if (s.tilesetsSeen == 0) {
        check.problem = TmxProblem::noTileset;
    } else if (s.holding == 1 && s.holdingIsCsv) {
        check.dataOffset = s.holdingDataStart;
    }
    return check;
}

const TmxTileset* tmxTilesetOf(const TmxDocumentCheck& check, std::uint32_t gid) {
    const TmxTileset* found = nullptr;
    for (int k = 0; k < check.tilesetCount; ++k) {
        const TmxTileset& t = check.tilesets[k];
        if (t.firstGid <= gid && (found == nullptr || t.firstGid >= found->firstGid)) found = &t;
    }
    return found;
}

}  // namespace quarn
