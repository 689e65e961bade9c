/*
 * Turns one TMX document into an area grid, or into a single finished message that says why it
 * cannot be one. A file is read whole into one static buffer, the document check runs over those
 * bytes, and the cells are read only if that check finds no problem. A refusal at any stage
 * records its kind, builds its text with the small append helpers, and returns false. The helpers
 * share one rule: length is the sole end of the text and stays below the buffer's size. Because of
 * the shared buffer, two loads must not run at the same time.
 */
#include "import/tmx_area.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/q16.h"
#include "formats/tilemap_error.h"
#include "formats/tmx_document.h"
#include "formats/tmx_reader.h"
#include "system/output_file.h"
#include "system/platform.h"

namespace quarn {

namespace {

// Appends formatted text to the message, cut to fit.
void appendFormatted(ImportMessage& message, const char* format, ...) {
    // Counts the terminator that vsnprintf writes. It is at least 1, because the helpers leave
    // length at most one below the buffer's size.
    const std::size_t room = sizeof message.text - message.length;
    std::va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(message.text + message.length, room, format, args);
    va_end(args);
    if (written < 0) return;
    // vsnprintf returns the length the full text would have had, not what it stored. With room 10
    // and a text of 25 bytes, 9 bytes and the terminator are stored, so length grows by 9.
    message.length += static_cast<std::size_t>(written) < room ? static_cast<std::size_t>(written) : room - 1;
}

// Cuts the text to what fits and keeps the last byte of the buffer free, which appendFormatted
// relies on for its terminator. It writes no terminator itself, so the text must not be used as a
// C string.
void appendText(ImportMessage& message, const char* text) {
    const std::size_t room = sizeof message.text - 1 - message.length;
    std::size_t length = std::strlen(text);
    if (length > room) length = room;
    std::memcpy(message.text + message.length, text, length);
    message.length += length;
}

// Drops the byte without notice when the buffer is full, so a very long path can cost a message
// its final line break.
void appendByte(ImportMessage& message, char byte) {
    if (message.length + 1 < sizeof message.text) message.text[message.length++] = byte;
}

// These messages give the byte offset in the document and not its path, which is why the caller
// leaves namesPath false for them.
void setCellError(ImportMessage& message, const TmxReadResult& result) {
    switch (result.error) {
    case CellError::notDigit:
        appendFormatted(message, "Error-#%d reading tilemap at %d\n INVALID UTF-8 DECIMAL VALUE: ",
                        errorNumber(TilemapError::badValue), static_cast<int>(result.offset));
        // Copied raw: a zero byte here counts in length like any other, and the line break still
        // follows it.
        appendByte(message, static_cast<char>(result.byte));
        appendByte(message, '\n');
        break;
    case CellError::digitCount:
        appendFormatted(message, "Error-#%d reading tilemap at %d\n INVALID DIGIT COUNT: 0\n",
                        errorNumber(TilemapError::tooManyDigits), static_cast<int>(result.offset));
        break;
    case CellError::tileNumber:
        appendFormatted(message, "Error-#%d reading tilemap at %d\n INVALID TILENUMBER: %d\n",
                        errorNumber(TilemapError::badTileNumber), static_cast<int>(result.offset), result.tileNumber);
        break;
    // Nothing is appended for these. readTmxArea sends the two tile errors to setTileProblem
    // before it gets here.
    case CellError::none:
    case CellError::otherTileset:
    case CellError::flipped:
        break;
    }
}

// before, an attribute value from the document (cut to a length that suits
// a message, shown bytes; "?" when it is not there), then after.
void appendValue(ImportMessage& message, const char* before, const std::uint8_t* doc, TmxText text, const char* after,
                 std::int32_t shown = 16) {
    appendText(message, before);
    // A negative length marks an absent attribute. One that is present but empty has length 0 and
    // adds nothing between before and after.
    if (text.length < 0) appendByte(message, '?');
    for (std::int32_t k = 0; k < text.length && k < shown; ++k) appendByte(message, static_cast<char>(doc[text.offset + k]));
    // With the default limit, a value of 20 bytes shows its first 16 and then the dots, while one
    // of exactly 16 shows no dots.
    if (text.length > shown) appendText(message, "...");
    appendText(message, after);
}

// How a layer's data is stored: "as" the Tile Layer Format that Tiled
// names so, or "with" the encoding and compression found.
void appendFormat(ImportMessage& message, const std::uint8_t* doc, TmxText encoding, TmxText compression) {
    struct Name {
        const char* compression;
        const char* format;
    };
    static constexpr Name base64Names[] = {
        {"", "as Base64 (uncompressed)"},
        {"gzip", "as Base64 (gzip compressed)"},
        {"zlib", "as Base64 (zlib compressed)"},
        {"zstd", "as Base64 (Zstandard compressed)"},
    };
    // A layer without an encoding attribute keeps its tiles as XML elements, so its compression is
    // not looked at.
    if (encoding.length < 0) {
        appendText(message, "as XML (deprecated)");
        return;
    }
    const bool compressed = compression.length > 0;
    if (tmxTextIs(doc, encoding, "base64")) {
        for (const Name& name : base64Names) {
            // The second half catches an absent compression, which takes the uncompressed entry
            // just as an empty one does. An unknown one, such as "lz4", matches no entry and falls
            // through to the general wording below, which quotes both values.
            if (tmxTextIs(doc, compression, name.compression) || (!compressed && name.compression[0] == '\0')) {
                appendText(message, name.format);
                return;
            }
        }
    }
    appendValue(message, "with encoding \"", doc, encoding, "\"");
    if (compressed) appendValue(message, " and compression \"", doc, compression, "\"");
}

void appendReadingError(ImportMessage& message, const char* path) {
    appendText(message, "Error reading Tiled file ");
    appendText(message, path);
    appendText(message, ": ");
}

// A tile the map's cells hold that an area cannot: its row and column, and
// what it is.
void setTileProblem(ImportMessage& message, const char* path, const std::uint8_t* doc, const TmxDocumentCheck& check,
                    const TmxReadResult& result) {
    constexpr std::int32_t shownName = 64;
    appendReadingError(message, path);
    // Cells run row by row and both numbers count from 0: with 32 cells to a row, cell 70 is row
    // 2, column 6.
    appendFormatted(message, "the tile at row %d, column %d ", static_cast<int>(result.cell / static_cast<std::int32_t>(gridSide)),
                    static_cast<int>(result.cell % static_cast<std::int32_t>(gridSide)));
    if (result.error == CellError::flipped) {
        appendText(message, "is flipped or rotated; an area holds tiles as the tileset has them, so paint that cell "
                            "again without flipping or rotating the tile");
    } else {
        // Null when no recorded tileset holds the gid; the message then says only that the tile is
        // of another tileset.
        const TmxTileset* tileset = tmxTilesetOf(check, result.gid);
        if (tileset != nullptr) {
            // The number is counted from the tileset's own first tile: gid 300 in a tileset with
            // firstgid 257 is tile 43.
            appendFormatted(message, "is tile %lu of ", static_cast<unsigned long>(result.gid - tileset->firstGid));
            appendValue(message, "the tileset '", doc, tileset->label, "'", shownName);
        } else {
            appendText(message, "is of another tileset");
        }
        appendText(message, "; an area holds tiles of the map's first tileset only");
    }
    appendByte(message, '\n');
}

// Each case adds only the middle of one line; the path before it and the line break after it are
// common to all. The quoted values point into doc, so doc must be the same bytes that the check
// was made from.
void setDocumentProblem(ImportMessage& message, const char* path, const std::uint8_t* doc, const TmxDocumentCheck& check) {
    appendReadingError(message, path);
    switch (check.problem) {
    case TmxProblem::infinite:
        appendText(message, "the map is infinite; an area is 32 x 32 tiles, so untick Infinite in the map properties");
        break;
    case TmxProblem::mapSize:
        // The two calls join into one phrase, such as "the map is 64 x 48 tiles", with "?" for a
        // side the map does not give.
        appendValue(message, "the map is ", doc, check.width, " x ");
        appendValue(message, "", doc, check.height, " tiles; an area is 32 x 32");
        break;
    case TmxProblem::noTileset:
        appendText(message, "the map has no tileset; an area's tiles are those of QUAR16.tsx, so add it to the map "
                            "(Map > Add External Tileset)");
        break;
    case TmxProblem::tilesetFirstGid:
        appendValue(message, "the tileset QUAR16 has firstgid ", doc, check.firstGid,
                    "; it must be the map's first tileset, with firstgid 1");
        break;
    case TmxProblem::layersWithTiles:
        appendFormatted(message, "the map has %d tile layers that hold tiles; an area has one, so merge them into one "
                                 "(Layer > Merge Layer Down)",
                        check.layersWithTiles);
        break;
    case TmxProblem::layerSize:
        // A layer name may run to 64 bytes before it is cut, while the sizes keep the default of
        // 16.
        appendValue(message, "the tile layer '", doc, check.layerName, "' is ", 64);
        appendValue(message, "", doc, check.layerWidth, " x ");
        appendValue(message, "", doc, check.layerHeight, " tiles; an area is 32 x 32");
        break;
    case TmxProblem::notCsv:
        appendText(message, "the tile layer is stored ");
        appendFormat(message, doc, check.encoding, check.compression);
        appendText(message, "; set Tile Layer Format to CSV in the map properties");
        break;
    case TmxProblem::none:
        break;
    }
    appendByte(message, '\n');
}

// Static: too large for a small stack.
TmxDocument document;

}  // namespace

// Resets the message first, so one object can serve many calls; after success it is empty with
// failure none. The caller should use grid only when this returns true.
bool readTmxArea(const std::uint8_t* doc, std::size_t length, const char* path, AreaGrid& grid, ImportMessage& message) {
    message.length = 0;
    message.failure = TmxAreaFailure::none;
    message.namesPath = false;
    // Tested before anything is parsed, so the document check and the cell readers run only on
    // documents within the limit.
    if (length > tmxDocumentLimit) {
        message.failure = TmxAreaFailure::tooLarge;
        message.namesPath = true;
        appendReadingError(message, path);
        appendText(message, "the file is larger than 1 MiB; the map of one area is far smaller\n");
        return false;
    }
    const TmxDocumentCheck check = checkTmxDocument(doc, length);
    if (check.problem != TmxProblem::none) {
        message.failure = TmxAreaFailure::document;
        message.namesPath = true;
        setDocumentProblem(message, path, doc, check);
        return false;
    }
    // A negative dataOffset means the check found no layer data to start from. The plain reader
    // then looks for the first marker itself and is given no gid ranges from the check.
    const TmxReadResult result = check.dataOffset >= 0
                                     ? readTmxMapCells(doc, length, check.dataOffset, check.gids, grid)
                                     : readTmxCells(doc, length, grid);
    // Must come before the general test below: setCellError has no text for these two errors, so
    // they would end in an empty message.
    if (result.error == CellError::otherTileset || result.error == CellError::flipped) {
        message.failure = TmxAreaFailure::tile;
        message.namesPath = true;
        setTileProblem(message, path, doc, check, result);
        return false;
    }
    if (result.error != CellError::none) {
        message.failure = TmxAreaFailure::cell;
        setCellError(message, result);
        return false;
    }
    return true;
}

// Only length is cleared here, since failure and namesPath are set on both ways out: below when
// the file is unreadable, otherwise by readTmxArea.
bool loadTmxArea(const char* path, AreaGrid& grid, ImportMessage& message) {
    message.length = 0;
    std::FILE* input = openFile(path, "rb");
    // A document that cannot be read (a folder opens for reading on some
    // systems, and every read of it fails) cannot be loaded either.
    bool loaded = input != nullptr;
    if (loaded) {
        watchInput(path, input);
        readTmxDocument(input, document);
        // Asked before fclose, after which the stream may no longer be used. Reaching the end of
        // the file is not an error, so an empty file counts as loaded and is judged by
        // readTmxArea.
        loaded = std::ferror(input) == 0;
        std::fclose(input);
    }
    if (!loaded) {
        message.failure = TmxAreaFailure::unreadable;
        message.namesPath = true;
        appendText(message, "Error loading Tiled file ");
        appendText(message, path);
        appendByte(message, '\n');
        return false;
    }
    return readTmxArea(document.bytes.data(), document.length, path, grid, message);
}

// Written by length because the text may hold a zero byte and need not be terminated; printing it
// as a C string could stop early or run past its end.
void printImportMessage(const ImportMessage& message) {
    std::fwrite(message.text, 1, message.length, stdout);
}

}  // namespace quarn
