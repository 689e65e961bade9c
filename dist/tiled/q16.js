// Q16 area: Tiled opens and saves the overworld's area files (OW000.q16 ..
// OW159.q16) as maps, with the results of Quarnexport and Quarnimport.
//
// Copy this file into Tiled's extensions folder and keep QUAR16.tsx beside
// the areas (the README's "Editing in Tiled" tells how). It also adds "Pack
// the Overworld" to the Map menu: save every area, then run Quarnpack on the
// ROM in the areas' folder.
//
// A Q16 file is 2048 bytes: 256 records of 8 bytes, record n being the block
// of 2 x 2 tiles in block row n / 16, block column n % 16, holding the tile
// numbers of its top-left, top-right, bottom-left and bottom-right tiles,
// each big-endian. Bytes past the end of a short file read as 0xFF; bytes
// after the first 2048 are not read.
//
// Opening refuses what Quarnexport refuses: a tile number above 3998 (3999
// is its Error-#1, 4000 and above its Error-#0). A tile number the
// tileset's image does not reach opens with Tiled's missing-tile marks and
// a warning, as in a TMX map. Saving refuses what a Q16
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

    // The format given to Tiled; what it says goes to the Console and the
    // Issues view through warn and error, which a test may replace.
    var area = { name: "Q16 area", extension: "q16", read: read, write: write, saved: saved, bytes: areaBytes,
                 warn: function (text) { tiled.warn(text); },
                 error: function (text) { tiled.error(text); } };

    // The files this format wrote, until Tiled says they are saved.
    var written = {};

    // Offset of the high byte of the tile number in row r, column c.
    function offsetOf(r, c) {
        return 8 * (16 * (r >> 1) + (c >> 1)) + 4 * (r & 1) + 2 * (c & 1);
    }

    function place(cell) {
        return "(row " + Math.floor(cell / side) + ", column " + cell % side + ")";
    }

    // What is wrong with the tileset's image, for a tile number it does not reach.
    function imageProblem(tileset, tile) {
        var image = imageOf(tileset);
        if (tileset.tileCount === 0 || !File.exists(image)) {
            return "the image " + image + " of the tileset '" + tileset.name + "' is missing; put it there, " +
                   "or point the tileset at an image of your own";
        }
        return "the image " + image + " of the tileset '" + tileset.name + "' holds " + tileset.tileCount +
               " tiles, too few for tile number " + tile;
    }

    // warnings, when given, also gets what tiled.warn is told.
    function read(fileName, warnings) {
        var name = FileInfo.fileName(fileName);
        if (!File.exists(fileName)) throw new Error("Error Opening Q16 file " + fileName);
        var file = new BinaryFile(fileName, BinaryFile.ReadOnly);
        var bytes = new Uint8Array(fileSize).fill(0xFF);
        // An empty file reads as nothing at all in recent Tiled releases.
        var read = file.size > 0 ? file.read(fileSize) : null;
        if (read) bytes.set(new Uint8Array(read));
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
        var map = sharedTilesetMap(FileInfo.canonicalPath(tilesetPath), tiles);
        var filled = map !== null;
        if (!filled) map = embeddedTilesetMap(name, tilesetPath);
        var tileset = map.tilesets[0];
        if (filled) hold(tileset);
        var tileCount = tileset.tileCount;
        for (cell = 0; cell < cells; ++cell) {
            if (tiles[cell] >= tileCount) {
                var problem = name + ": tile number " + tiles[cell] + " at cell " + cell + " " + place(cell) +
                              " is not in " + tilesetPath + ": " + imageProblem(tileset, tiles[cell]);
                if (!filled) throw new Error(problem);
                // Tiled keeps a tile that its image lacks, as in a TMX map: the
                // area opens with Tiled's missing-tile marks, and says why.
                tiled.warn(problem);
                if (warnings) warnings.push(problem);
                break;
            }
        }
        if (filled) return map;
        var tileList = tileset.tiles;  // by tile number: an image tileset lists its tiles in order
        var edit = map.layerAt(0).edit();
        for (cell = 0; cell < cells; ++cell) edit.setTile(cell % side, Math.floor(cell / side), tileList[tiles[cell]]);
        edit.apply();
        return map;
    }

    // Script objects of shared tilesets, held while Tiled runs. Tiled makes
    // one for a tileset the first time a script asks, and when it is
    // collected it detaches every script object of the tileset's tiles,
    // wherever a script is using them (a tile set from one then leaves the
    // cell empty). There is one for each QUAR16.tsx that Tiled loads.
    var heldTilesets = [];

    function hold(tileset) {
        if (heldTilesets.indexOf(tileset) < 0) heldTilesets.push(tileset);
    }

    // The file name of a tileset's image (the property was renamed in Tiled 1.11).
    function imageOf(tileset) {
        return tileset.imageFileName !== undefined ? tileset.imageFileName : tileset.image;
    }

    function escapedXml(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
    }

    // The system's folder for temporary files.
    var temporaryFolderFound = "";

    function temporaryFolder() {
        if (temporaryFolderFound === "") temporaryFolderFound = findTemporaryFolder();
        return temporaryFolderFound;
    }

    function findTemporaryFolder() {
        var environment = new Process();
        var names = ["TMPDIR", "TEMP", "TMP"];
        for (var i = 0; i < names.length; ++i) {
            var folder = environment.getEnv(names[i]);
            if (folder) return FileInfo.fromNativeSeparators(folder);
        }
        return "/tmp";
    }

    // The 32 x 32 area of the tile numbers tiles, with the QUAR16.tsx at
    // tilesetPath (absolute) as its tileset, the way Tiled's own maps load
    // it: read once while Tiled runs (again when the file changes), shared by
    // every area that names it, and saved in a TMX map as
    // source="QUAR16.tsx". Tiled's TMX format reads a map that names the file
    // and holds the cells (tile number + 1), written to the temporary folder
    // and removed at once. Null when that fails or the tileset holds no tile.
    function sharedTilesetMap(tilesetPath, tiles) {
        var rows = [];
        for (var row = 0; row < side; ++row) {
            rows.push(tiles.slice(side * row, side * row + side).map(function (tile) { return tile + 1; }).join(","));
        }
        var template = FileInfo.joinPaths(temporaryFolder(), "q16-area-" + Date.now() + "-" +
                                          Math.floor(Math.random() * 1e9) + ".tmx");
        try {
            // A new file of the extension's own, written straight rather
            // than replaced as a file a user keeps: Append opens it as it is,
            // without the copy and sync of WriteOnly's commit, which took
            // most of the time of opening an area.
            var file = new TextFile(template, TextFile.Append);
            file.codec = "UTF-8";
            file.write('<?xml version="1.0" encoding="UTF-8"?>\n' +
                       '<map version="1.8" orientation="orthogonal" renderorder="right-down" width="32" height="32" ' +
                       'tilewidth="16" tileheight="16" infinite="0" nextlayerid="2" nextobjectid="1">\n' +
                       ' <tileset firstgid="1" source="' + escapedXml(tilesetPath) + '"/>\n' +
                       ' <layer id="1" name="Tile Layer 1" width="32" height="32">\n  <data encoding="csv">\n' +
                       rows.join(",\n") + '\n</data>\n </layer>\n' +
                       '</map>\n');
            file.close();
            var map = tiled.mapFormat("tmx").read(template);
        } catch (e) {
            return null;
        } finally {
            if (File.exists(template)) File.remove(template);
        }
        if (map.tilesets.length !== 1 || map.layerCount !== 1) return null;
        map.layerDataFormat = TileMap.CSV;
        return map;
    }

    // An empty 32 x 32 area with a copy of the tileset at tilesetPath of its own.
    function embeddedTilesetMap(name, tilesetPath) {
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
        map.addLayer(new TileLayer("Tile Layer 1"));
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

    function quoted(names) {
        return names.map(function (name) { return "'" + name + "'"; }).join(", ");
    }

    // What of map a saved area does not keep, each with its name: the
    // properties, and every layer but the tile layer that holds the tiles
    // (kept).
    function lostIn(map, kept) {
        var lost = [];
        var properties = Object.keys(map.properties());
        if (properties.length > 0) lost.push("the map's properties " + quoted(properties));
        (function walk(layers) {
            for (var i = 0; i < layers.length; ++i) {
                var layer = layers[i];
                var kinds = layer.isTileLayer ? "tile layer" : layer.isObjectLayer ? "object layer" :
                            layer.isImageLayer ? "image layer" : layer.isGroupLayer ? "group layer" : "layer";
                if (layer === kept) {
                    properties = Object.keys(layer.properties());
                    if (properties.length > 0) lost.push("the properties " + quoted(properties) + " of the tile layer '" +
                                                         layer.name + "'");
                } else if (layer.isObjectLayer) {
                    lost.push("the object layer '" + layer.name + "' (" + layer.objectCount +
                              (layer.objectCount === 1 ? " object)" : " objects)"));
                } else {
                    lost.push("the " + kinds + " '" + layer.name + "'");
                }
                if (layer.isGroupLayer) walk(layer.layers);
            }
        })(map.layers);
        return lost;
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
        written[fileName] = true;
        var name = FileInfo.fileName(fileName);
        if (warnings.length > 0) area.warn("Saved " + name + " by its tile numbers, but Tiled cannot show them: " + warnings[0]);
        var lost = lostIn(map, layersWithTiles(map.layers, [])[0]);
        if (lost.length > 0) {
            area.warn("Saved " + name + " without what an area cannot keep (it keeps the tiles of one tile layer): " +
                      lost.join("; "));
        }
        return undefined;
    }


    // Tiled saved asset: a map under a .q16 name that this format did not
    // write holds no area now (Save As keeps a map's file type).
    function saved(asset) {
        if (!asset.isTileMap || !/\.q16$/i.test(asset.fileName)) return;
        if (written[asset.fileName]) {
            delete written[asset.fileName];
            return;
        }
        area.error(FileInfo.fileName(asset.fileName) + " was saved in another format than a Q16 area, so it holds no " +
                   "area now: save it again with File > Save As and the file type \"Q16 area (*.q16)\"");
    }

    return area;
})();

// Packing from Tiled: every modified area saved, then Quarnpack run on the
// ROM in the areas' folder, its whole output in Tiled's Console. Quarnpack
// ends with status 1 after success and 0 after a failure.
//
// Only a Quarnpack the user has put in place runs: the one on PATH, else one
// beside this script (or in the folder above it, as in the Windows zip),
// else one the user chose for the folder of areas. It runs by its full path;
// a program of that name in the areas' folder runs only when the user chose
// it. The ROM and the chosen Quarnpack are kept for each folder of areas
// while Tiled runs, and never used for another.
var q16Pack = (function () {
    var packerName = tiled.platform === "windows" ? "Quarnpack.exe" : "Quarnpack";
    // Tiled names the script in __filename while it evaluates it.
    var scriptFolder = typeof __filename === "string" ? FileInfo.path(__filename) : "";
    var chosen = {};  // by folder of areas: { rom, packer }
    // The Console and the user, through functions a test may replace. An
    // error goes to the Console and the Issues view.
    var api = {
        run: run, packerFor: packerFor, romFor: romFor, packOverworld: packOverworld, ask: ask,
        log: function (text) { tiled.log(text); },
        fail: function (text) { tiled.error(text); }
    };

    function choiceFor(folder) {
        if (!chosen[folder]) chosen[folder] = { rom: "", packer: "" };
        return chosen[folder];
    }

    // Runs packer on rom in folder; say(text) gets the output and the
    // outcome. Returns "packed", "failed", "crashed" or "did not start".
    function run(packer, rom, folder, say) {
        var process = new Process();
        process.workingDirectory = folder;
        process.codec = "UTF-8";
        var status = process.exec(packer, [rom], false);
        var output = process.readStdOut() + process.readStdErr();
        if (output !== "") say(output.replace(/\s+$/, ""));
        if (status === 1) {
            say("Packed the overworld of " + folder + " into " + rom);
            return "packed";
        }
        var notPacked = rom + " was not packed (see Quarnpack's output above and Quarnpack-log.txt in " + folder + ")";
        if (status === 0) {
            say("Quarnpack failed: " + notPacked);
            return "failed";
        }
        if (status !== -1) {
            say("Quarnpack failed (status " + status + "): " + notPacked);
            return "failed";
        }
        // exec gives -1 both for a program that did not start and for one
        // that crashed. One that started has printed something, or has the
        // signal (or on Windows the exception code) of its end as exit code;
        // one that did not start has 255 (the child that could not load it)
        // or none.
        var code = process.exitCode;
        if (output !== "" || (code !== 0 && code !== 255 && code !== -1)) {
            say("Quarnpack ended by a crash: " + packer + "; " + notPacked);
            return "crashed";
        }
        say("Quarnpack did not start: " + packer + " could not be run");
        return "did not start";
    }

    // The folders of PATH that are absolute: a relative one would be looked
    // up from wherever Tiled runs.
    function pathFolders() {
        var path = new Process().getEnv("PATH") || "";
        return path.split(tiled.platform === "windows" ? ";" : ":").map(function (folder) {
            return FileInfo.fromNativeSeparators(folder.replace(/^"(.*)"$/, "$1"));
        }).filter(function (folder) {
            return folder !== "" && FileInfo.isAbsolutePath(folder);
        });
    }

    function installFolders() {
        if (scriptFolder === "") return [];
        return [scriptFolder, FileInfo.cleanPath(FileInfo.joinPaths(scriptFolder, ".."))];
    }

    // The Quarnpack chosen for folder, else the first on PATH or beside the
    // script; "" when there is none.
    function packerFor(folder) {
        var choice = choiceFor(folder);
        if (choice.packer !== "" && File.exists(choice.packer)) return choice.packer;
        var places = pathFolders().concat(installFolders());
        for (var i = 0; i < places.length; ++i) {
            var packer = FileInfo.joinPaths(places[i], packerName);
            if (File.exists(packer)) return packer;
        }
        return "";
    }

    // Where packerFor looked, for the message when it found nothing.
    function placesLooked() {
        var path = pathFolders();
        var install = installFolders();
        return "no " + packerName + " on PATH (" + (path.length > 0 ? path.join(", ") : "empty") + ")" +
               (install.length > 0 ? " nor beside the extension (" + install.join(", ") + ")" : "");
    }

    // An answer of the user: absolute, relative to folder when typed so.
    function answered(picked, folder) {
        if (!picked) return "";
        return FileInfo.isAbsolutePath(picked) ? picked : FileInfo.joinPaths(folder, picked);
    }

    // The one *.sfc or *.smc in folder, else the one the user chose for it;
    // "" when none.
    function romFor(folder) {
        var roms = File.directoryEntries(folder, File.Files, File.Name).filter(function (name) {
            return /\.(sfc|smc)$/i.test(name);
        });
        if (roms.length === 1) return roms[0];
        var choice = choiceFor(folder);
        if (choice.rom !== "" && File.exists(choice.rom)) return choice.rom;
        var question = "Pack the areas of " + folder + " into which ROM? " +
                       (roms.length > 0 ? "That folder holds " + roms.join(", ") : "That folder holds no *.sfc or *.smc file");
        choice.rom = answered(api.ask(question, folder, "ROM (*.sfc *.smc)"), folder);
        return choice.rom;
    }

    // The Quarnpack for folder, asking the user when none is in place; "" when none.
    function chosenPacker(folder) {
        var packer = packerFor(folder);
        if (packer !== "") return packer;
        var question = "Pack the areas of " + folder + " with which Quarnpack? There is " + placesLooked();
        choiceFor(folder).packer = answered(api.ask(question, folder, "Quarnpack (" + packerName + ")"), folder);
        return choiceFor(folder).packer;
    }

    // Asks the user question about folder; the path answered, or "". Tiled
    // 1.8 has only a line of text for it.
    function ask(question, folder, filter) {
        var title = "Pack the Overworld";
        if (typeof tiled.promptOpenFile === "function") return tiled.promptOpenFile(folder, filter, title + ": " + question);
        return tiled.prompt(question, "", title);
    }

    // The folder of the active area, else of the first open one; "" when none.
    function areaFolder() {
        var assets = [tiled.activeAsset].concat(tiled.openAssets);
        for (var i = 0; i < assets.length; ++i) {
            if (assets[i] && assets[i].isTileMap && /\.q16$/i.test(assets[i].fileName)) {
                return FileInfo.path(assets[i].fileName);
            }
        }
        return "";
    }

    // The first modified area that cannot be saved as one, and why; "" when
    // all can. Saving it would bring Tiled's error dialog; the action says
    // it in the Console instead and does not save.
    function unsavable() {
        var areas = tiled.openAssets.filter(function (asset) {
            return asset.isTileMap && asset.modified && /\.q16$/i.test(asset.fileName);
        });
        for (var i = 0; i < areas.length; ++i) {
            var bytes = q16Area.bytes(areas[i], []);
            if (typeof bytes === "string") return FileInfo.fileName(areas[i].fileName) + " cannot be saved as a Q16 area: " + bytes;
        }
        return "";
    }

    function packOverworld() {
        var folder = areaFolder();
        if (folder === "") return api.fail("Pack the Overworld: no Q16 area is open; open overworld.world or an area first");
        var refused = unsavable();
        if (refused !== "") return api.fail("Pack the Overworld: not packed, because " + refused);
        tiled.trigger("SaveAll");
        var modified = tiled.openAssets.filter(function (asset) { return asset.modified; }).map(function (asset) {
            return asset.fileName ? FileInfo.fileName(asset.fileName) : "an untitled document";
        });
        if (modified.length > 0) {
            return api.fail("Pack the Overworld: not packed, because " + modified.join(", ") +
                            (modified.length > 1 ? " are" : " is") + " still modified (not saved)");
        }
        var rom = romFor(folder);
        if (rom === "") return api.fail("Pack the Overworld: not packed: no ROM (*.sfc, *.smc) chosen for " + folder);
        var packer = chosenPacker(folder);
        if (packer === "") return api.fail("Pack the Overworld: not packed: Quarnpack did not start: " + placesLooked());
        var lines = [];
        var outcome = run(packer, rom, folder, function (text) { lines.push(text); });
        var said = lines.pop();  // the outcome, after the output
        if (lines.length > 0) api.log(lines.join("\n"));
        if (outcome === "packed") api.log(said + " with " + packer);
        else api.fail(said);
    }

    return api;
})();

// The format first: menus and actions exist only with Tiled's main window
// (on its command line, --export-map, extendMenu throws).
tiled.registerMapFormat("q16", q16Area);
tiled.assetSaved.connect(function (asset) { q16Area.saved(asset); });
try {
    var packAction = tiled.registerAction("PackOverworld", function () { q16Pack.packOverworld(); });
    packAction.text = "Pack the Overworld";
    packAction.shortcut = "Ctrl+Alt+P";
    tiled.extendMenu("Map", [{ separator: true }, { action: "PackOverworld" }]);
} catch (e) {
}

// ---------------------------------------------------------------------------
// The block budget in Tiled: Quarnpack's block set holds 8872 distinct
// blocks (2 x 2 tiles, a Q16 record each) of the 160 areas. "Show Blocks of
// Its Own" (Map menu) selects the cells of the active area's blocks that no
// other area uses and says how many there are, as Quarnworld blocks OW###
// does; a save of areas says what the 160 areas use, as Quarnworld blocks
// does, with a warning in the Issues view when Quarnpack would stop.
// The active area counts as Tiled shows it, unsaved edits included; so does
// every other area modified in Tiled, the rest as saved.
var q16Blocks = (function () {
    var limit = 8872;  // Quarnpack's block set
    var areas = 160;
    var records = 256;

    // The records of Q16 bytes as keys: "k" and the four 16-bit tile numbers.
    function keysOf(bytes) {
        var keys = [];
        for (var k = 0; k < records; ++k) {
            var at = 8 * k;
            keys.push("k" + String.fromCharCode(bytes[at] << 8 | bytes[at + 1], bytes[at + 2] << 8 | bytes[at + 3],
                                                bytes[at + 4] << 8 | bytes[at + 5], bytes[at + 6] << 8 | bytes[at + 7]));
        }
        return keys;
    }

    function areaName(n) {
        return "OW" + ("00" + n).slice(-3);
    }

    // The area number of an OW###.q16 file name, or -1.
    function areaOf(fileName) {
        var match = /^OW(\d{3})\.q16$/.exec(FileInfo.fileName(fileName || ""));
        return match && Number(match[1]) < areas ? Number(match[1]) : -1;
    }

    // The keys of the 160 areas of folder: modified open areas as Tiled
    // shows them, the others from their files (bytes past the end of a short
    // file read as 0xFF). A string when one cannot be had.
    function overworldKeys(folder) {
        var open = {};
        tiled.openAssets.forEach(function (asset) {
            if (asset.isTileMap && asset.modified && areaOf(asset.fileName) >= 0 &&
                FileInfo.canonicalPath(FileInfo.path(asset.fileName)) === FileInfo.canonicalPath(folder)) {
                open[areaOf(asset.fileName)] = asset;
            }
        });
        var keys = [];
        for (var n = 0; n < areas; ++n) {
            var name = areaName(n) + ".q16";
            var bytes;
            if (open[n]) {
                bytes = q16Area.bytes(open[n], []);
                if (typeof bytes === "string") return name + " as open in Tiled is no area: " + bytes;
            } else {
                var path = FileInfo.joinPaths(folder, name);
                if (!File.exists(path)) return "no " + name + " in " + folder;
                var file = new BinaryFile(path, BinaryFile.ReadOnly);
                bytes = new Uint8Array(2048).fill(0xFF);
                bytes.set(new Uint8Array(file.read(2048)));
                file.close();
            }
            keys.push(keysOf(bytes));
        }
        return keys;
    }

    // What Quarnworld blocks counts: the distinct blocks, each area's own
    // (used in no other area), which records are own, and where Quarnpack's
    // set is full with records after it (every one of them fails).
    function count(keys) {
        // key -> first area, or -1 once another area uses it (an object:
        // Tiled's Map is far slower with thousands of keys)
        var uses = Object.create(null);
        var total = 0, fullAt = -1;
        for (var n = 0; n < areas; ++n) {
            for (var k = 0; k < records; ++k) {
                var key = keys[n][k];
                var first = uses[key];
                if (first === undefined) {
                    uses[key] = n;
                    if (++total === limit) fullAt = n * records + k;
                } else if (first !== n) {
                    uses[key] = -1;
                }
            }
        }
        var own = [];
        for (n = 0; n < areas; ++n) own.push(0);
        for (key in uses) {
            if (uses[key] >= 0) ++own[uses[key]];
        }
        var stop = fullAt >= 0 && fullAt + 1 < areas * records ? fullAt + 1 : -1;
        return {
            total: total, own: own, stop: stop,
            isOwn: function (n, k) { return uses[keys[n][k]] === n; }
        };
    }

    // "N distinct blocks, M under Quarnpack's limit of 8872." and the others.
    function totalText(total) {
        var distinct = total + " distinct block" + (total === 1 ? "" : "s") + ", ";
        if (total < limit) return distinct + (limit - total) + " under Quarnpack's limit of " + limit + ".";
        if (total === limit) return distinct + "exactly Quarnpack's limit of " + limit + ".";
        return distinct + (total - limit) + " over Quarnpack's limit of " + limit + ".";
    }

    // The warning when Quarnpack would stop: where, and the ten areas that
    // add the most blocks of their own.
    function stopWarning(budget) {
        var order = [];
        for (var n = 0; n < areas; ++n) if (budget.own[n] > 0) order.push(n);
        order.sort(function (a, b) { return budget.own[b] - budget.own[a] || a - b; });
        var text = "160 areas: " + totalText(budget.total) +
                   " Quarnpack would stop in " + areaName(Math.floor(budget.stop / records)) + ", at record " +
                   budget.stop % records + ": its set is full there (TOO MANY UNIQUE TILES).";
        if (order.length === 0) return text + " Every block is used in more than one area.";
        return text + " Areas with the most blocks used in no other area: " + order.slice(0, 10).map(function (n) {
            return areaName(n) + " " + budget.own[n];
        }).join(", ");
    }

    var api = {};
    api.log = function (text) { tiled.log(text); };
    api.warn = function (text) { tiled.warn(text, null); };
    api.error = function (text) { tiled.error(text); };

    api.showOwnBlocks = function () {
        var map = tiled.activeAsset;
        var n = map && map.isTileMap ? areaOf(map.fileName) : -1;
        if (n < 0) return api.error("Show Blocks of Its Own: the active document is no area (OW000.q16 .. OW159.q16)");
        var keys = overworldKeys(FileInfo.path(map.fileName));
        if (typeof keys === "string") return api.error("Show Blocks of Its Own: " + keys);
        var budget = count(keys);
        // The selection set once, one step to undo: a region emptied, then
        // the 2 x 2 cells of each own block added.
        var region = map.selectedArea.get();
        region.subtract(region.boundingRect);
        for (var k = 0; k < records; ++k) {
            if (budget.isOwn(n, k)) region.add(Qt.rect(2 * (k % 16), 2 * Math.floor(k / 16), 2, 2));
        }
        map.selectedArea.set(region);
        var own = budget.own[n];
        api.log(areaName(n) + ": " + own + " block" + (own === 1 ? "" : "s") +
                " used in no other area; the 160 areas use " + totalText(budget.total));
        if (budget.stop >= 0) api.warn(stopWarning(budget));
    };

    // The areas saved since the last count: the saves of one turn of Tiled's
    // event loop (Save All, Pack the Overworld) are counted once, after them.
    var saved = [];

    api.areaSaved = function (asset) {
        if (!asset.isTileMap || areaOf(asset.fileName) < 0) return;
        saved.push(asset.fileName);
        Qt.callLater(api.countSaved);
    };

    api.countSaved = function () {
        if (saved.length === 0) return;
        var what = (saved.length === 1 ? FileInfo.fileName(saved[0]) : saved.length + " areas") + " saved. ";
        var folder = FileInfo.path(saved[saved.length - 1]);
        saved = [];
        var keys = overworldKeys(folder);
        if (typeof keys === "string") return api.log(what + "The blocks of the 160 areas are not counted: " + keys);
        var budget = count(keys);
        api.log(what + "160 areas: " + totalText(budget.total));
        if (budget.stop >= 0) api.warn(stopWarning(budget));
    };

    return api;
})();

try {
    tiled.assetSaved.connect(function (asset) { q16Blocks.areaSaved(asset); });
    var ownBlocksAction = tiled.registerAction("ShowOwnBlocks", function () { q16Blocks.showOwnBlocks(); });
    ownBlocksAction.text = "Show Blocks of Its Own";
    tiled.extendMenu("Map", [{ action: "ShowOwnBlocks" }]);
} catch (e) {
}
