// Q16 area: Tiled opens and saves the overworld's area files (OW000.q16 ..
// OW159.q16) as maps, with the results of Quarnexport and Quarnimport.
//
// Copy this file into Tiled's extensions folder and keep QUAR16.tsx beside
// the areas (the README's "Editing in Tiled" tells how).
//
// A Q16 file is 2048 bytes: 256 records of 8 bytes, record n being the block
// of 2 x 2 tiles in block row n / 16, block column n % 16, holding the tile
// numbers of its top-left, top-right, bottom-left and bottom-right tiles,
// each big-endian. Bytes past the end of a short file read as 0xFF; bytes
// after the first 2048 are not read.
//
// Opening refuses what Quarnexport refuses: a tile number above 3998 (3999
// is its Error-#1, 4000 and above its Error-#0). Saving refuses what a Q16
// area cannot hold and what Quarnimport refuses: an infinite map, a map or
// tile layer that is not 32 x 32, more than one tile layer holding tiles,
// tile layers stored in another format than CSV (Quarnimport reads CSV
// only), an empty cell, a tile of another tileset than the map's first, a
// flipped or rotated tile, a tile number above 3900. A tile that the tileset's image
// does not reach (the image missing or too small) is saved by its number
// when the map has one tileset, with a warning; with more it is refused, as
// its tileset cannot be told. A refused save writes nothing; a save is
// written to a new file that replaces the old one only once all of it is
// written.

var q16Area = (function () {
    var side = 32;             // tiles to a row and rows to an area
    var cells = side * side;
    var fileSize = 2048;
    var largestOpened = 3998;  // the largest tile number Quarnexport writes
    var largestSaved = 3900;   // the largest tile number Quarnimport takes

    // Offset of the high byte of the tile number in row r, column c.
    function offsetOf(r, c) {
        return 8 * (16 * (r >> 1) + (c >> 1)) + 4 * (r & 1) + 2 * (c & 1);
    }

    function place(cell) {
        return "(row " + Math.floor(cell / side) + ", column " + cell % side + ")";
    }

    // What is wrong with the tileset's image, for a tile number it does not reach.
    function imageProblem(tileset, tile) {
        if (tileset.tileCount === 0 || !File.exists(tileset.image)) {
            return "the image " + tileset.image + " of the tileset '" + tileset.name + "' is missing; put it there, " +
                   "or point the tileset at an image of your own";
        }
        return "the image " + tileset.image + " of the tileset '" + tileset.name + "' holds " + tileset.tileCount +
               " tiles, too few for tile number " + tile;
    }

    function read(fileName) {
        var name = FileInfo.fileName(fileName);
        if (!File.exists(fileName)) throw new Error("Error Opening Q16 file " + fileName);
        var file = new BinaryFile(fileName, BinaryFile.ReadOnly);
        var bytes = new Uint8Array(fileSize).fill(0xFF);
        bytes.set(new Uint8Array(file.read(fileSize)));
        file.close();

        // Every cell is checked, in cell order, before the map is made.
        var tiles = [];
        for (var cell = 0; cell < cells; ++cell) {
            var at = offsetOf(Math.floor(cell / side), cell % side);
            var tile = bytes[at] * 256 + bytes[at + 1];
            if (tile > largestOpened) {
                throw new Error(name + ": Error-#" + (tile > largestOpened + 1 ? 0 : 1) + " reading tilemap at " +
                                cell + " " + place(cell) + ": tile number " + tile +
                                "; a map carries tile numbers 0 to " + largestOpened);
            }
            tiles.push(tile);
        }

        var folder = FileInfo.path(fileName);
        var tilesetPath = FileInfo.joinPaths(folder, "QUAR16.tsx");
        if (!File.exists(tilesetPath)) {
            throw new Error("No QUAR16.tsx beside " + name + ": copy the QUAR16.tsx that comes with the Quarn " +
                            "tools (dist/QUAR16.tsx, also in the Windows zip) into " + folder);
        }
        try {
            var tileset = tiled.tilesetFormat("tsx").read(tilesetPath);
        } catch (e) {
            throw new Error(name + ": " + tilesetPath + ": " + e.message);
        }

        var map = new TileMap();
        map.setSize(side, side);
        map.setTileSize(16, 16);
        map.orientation = TileMap.Orthogonal;
        map.renderOrder = TileMap.RightDown;
        map.layerDataFormat = TileMap.CSV;
        map.addTileset(tileset);
        var layer = new TileLayer("Tile Layer 1");
        map.addLayer(layer);
        var edit = layer.edit();
        for (cell = 0; cell < cells; ++cell) {
            if (tiles[cell] >= tileset.tileCount) {
                throw new Error(name + ": tile number " + tiles[cell] + " at cell " + cell + " " + place(cell) +
                                " is not in " + tilesetPath + ": " + imageProblem(tileset, tiles[cell]));
            }
            edit.setTile(cell % side, Math.floor(cell / side), tileset.tile(tiles[cell]));
        }
        edit.apply();
        return map;
    }

    function holdsTile(layer) {
        for (var y = 0; y < layer.height; ++y) {
            for (var x = 0; x < layer.width; ++x) {
                if (!layer.cellAt(x, y).empty) return true;
            }
        }
        return false;
    }

    // The tile layers of the map, in groups too, that hold a tile.
    function layersWithTiles(layers, found) {
        for (var i = 0; i < layers.length; ++i) {
            if (layers[i].isGroupLayer) layersWithTiles(layers[i].layers, found);
            else if (layers[i].isTileLayer && holdsTile(layers[i])) found.push(layers[i]);
        }
        return found;
    }

    // The Q16 bytes of the map, or the reason it cannot be saved as an area;
    // warnings gets what is saved but wrong in Tiled (a tile its image lacks).
    function areaBytes(map, warnings) {
        if (map.infinite) return "the map is infinite; an area is 32 x 32 tiles";
        if (map.width !== side || map.height !== side) {
            return "the map is " + map.width + " x " + map.height + " tiles; an area is 32 x 32 tiles";
        }
        var layers = layersWithTiles(map.layers, []);
        if (layers.length > 1) {
            return "the tile layers '" + layers[0].name + "' and '" + layers[1].name +
                   "' both hold tiles; an area is one layer";
        }
        if (layers.length === 0) return "no tile layer holds a tile; every cell of an area holds one";
        var layer = layers[0];
        if (layer.width !== side || layer.height !== side) {
            return "the tile layer '" + layer.name + "' is " + layer.width + " x " + layer.height +
                   " tiles; an area is 32 x 32 tiles";
        }
        var formats = {};
        formats[TileMap.XML] = "XML (deprecated)";
        formats[TileMap.Base64] = "Base64 (uncompressed)";
        formats[TileMap.Base64Gzip] = "Base64 (gzip compressed)";
        formats[TileMap.Base64Zlib] = "Base64 (zlib compressed)";
        formats[TileMap.Base64Zstandard] = "Base64 (Zstandard compressed)";
        if (map.layerDataFormat !== TileMap.CSV) {
            return "the tile layer is stored as " + (formats[map.layerDataFormat] || "another format than CSV") +
                   "; set Tile Layer Format to CSV in the map properties";
        }
        var tileset = map.tilesets[0];
        var bytes = new Uint8Array(fileSize);
        for (var cell = 0; cell < cells; ++cell) {
            var x = cell % side, y = Math.floor(cell / side);
            var state = layer.cellAt(x, y);
            var tile = layer.tileAt(x, y);
            var at = "cell " + cell + " " + place(cell);
            if (state.empty) return at + " is empty; every cell of an area holds a tile";
            var id = state.tileId;
            if (tile === null) {
                // A tile its tileset's image does not reach.
                if (map.tilesets.length > 1) return "the tile at " + at + " is not in its tileset's image: " +
                                                    imageProblem(tileset, id);
                if (warnings.length === 0) warnings.push(at + ": " + imageProblem(tileset, id));
            } else if (tile.id >= tileset.tileCount || tileset.tile(tile.id) !== tile) {
                return "the tile at " + at + " is tile " + tile.id + " of the tileset '" + tile.tileset.name +
                       "'; an area holds tiles of the map's first tileset only";
            }
            if (state.flippedHorizontally || state.flippedVertically || state.flippedAntiDiagonally ||
                state.rotatedHexagonal120) {
                return "the tile at " + at + " is flipped or rotated; an area holds tiles as the tileset has them, " +
                       "so paint that cell again without flipping or rotating the tile";
            }
            if (id > largestSaved) {
                return at + " holds tile number " + id + "; an area holds tile numbers 0 to " + largestSaved;
            }
            var offset = offsetOf(y, x);
            bytes[offset] = id >> 8;
            bytes[offset + 1] = id & 0xFF;
        }
        return bytes;
    }

    function write(map, fileName) {
        var warnings = [];
        var bytes = areaBytes(map, warnings);
        if (typeof bytes === "string") {
            return "Cannot save " + FileInfo.fileName(fileName) + " as a Q16 area: " + bytes;
        }
        // Without commit() the file is left as it was.
        var file = new BinaryFile(fileName, BinaryFile.WriteOnly);
        file.write(bytes.buffer);
        file.commit();
        if (warnings.length > 0) {
            tiled.warn("Saved " + FileInfo.fileName(fileName) + " by its tile numbers, but Tiled cannot show them: " +
                       warnings[0]);
        }
        return undefined;
    }

    return { name: "Q16 area", extension: "q16", read: read, write: write };
})();

tiled.registerMapFormat("q16", q16Area);
