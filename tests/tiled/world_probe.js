// Test driver: Tiled opens a world of Q16 areas, and this script records
// each area the Q16 area format opens, then edits and saves every area in
// Tiled's editor and quits.
//
// For each opening, world.report gets "read NAME" and the area's 1024 tile
// numbers (or "refused NAME" and the message); then for each area n, tile
// number (37 * n) % 3901 goes into the cell in row n % 32, column (7 * n) % 32,
// and the area is saved with File > Save ("saved NAME", or "not saved NAME");
// "tileset NAME shared" when the area's tileset is the first area's, "tileset
// NAME own" when it is not; "done" ends the report.
(function () {
    var lines = [];
    var read = q16Area.read;
    q16Area.read = function (fileName) {
        try {
            var map = read(fileName);
        } catch (e) {
            lines.push("refused " + FileInfo.fileName(fileName) + " " + e.message);
            throw e;
        }
        var layer = map.layerAt(0);
        var tiles = [];
        for (var y = 0; y < 32; ++y) {
            for (var x = 0; x < 32; ++x) tiles.push(layer.cellAt(x, y).tileId);
        }
        lines.push("read " + FileInfo.fileName(fileName) + " " + tiles.join(","));
        return map;
    };

    var started = false;
    tiled.assetOpened.connect(function (first) {
        // Tiled 1.12 opens the world itself first, as an asset that is no map.
        if (started || !first.isTileMap) return;
        started = true;
        var folder = FileInfo.path(first.fileName);
        lines.push("opened " + FileInfo.fileName(first.fileName));
        var firstTileset = null;
        for (var n = 0; n < 160; ++n) {
            var name = "OW" + ("00" + n).slice(-3) + ".q16";
            var map = tiled.open(FileInfo.joinPaths(folder, name));
            if (n === 0) firstTileset = map.tilesets[0];
            lines.push("tileset " + name + (map.tilesets.length === 1 && map.tilesets[0] === firstTileset ? " shared" : " own"));
            var edit = map.layerAt(0).edit();
            edit.setTile((7 * n) % 32, n % 32, map.tilesets[0].tile((37 * n) % 3901));
            edit.apply();
            tiled.trigger("Save");
            lines.push((map.modified ? "not saved " : "saved ") + name);
            if (map !== first) tiled.close(map);
        }
        lines.push("done");
        var report = new TextFile(FileInfo.joinPaths(folder, "world.report"), TextFile.WriteOnly);
        report.write(lines.join("\n") + "\n");
        report.commit();
        Qt.callLater(function () { tiled.trigger("Quit"); });
    });
})();
