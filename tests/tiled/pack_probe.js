// Test driver: Tiled opens a world of Q16 areas; this script puts tile
// number 1234 into row 3, column 4 of the first area opened (the first map: the world itself may come first), triggers "Pack
// the Overworld" (Map menu) and quits. pack.report gets "edited NAME", then
// "modified NAME" for each open area still modified after the action, and
// "done".
(function () {
    var started = false;
    tiled.assetOpened.connect(function (first) {
        // Tiled 1.12 opens the world itself first, as an asset that is no map.
        if (started || !first.isTileMap) return;
        started = true;
        var lines = ["edited " + FileInfo.fileName(first.fileName)];
        var edit = first.layerAt(0).edit();
        edit.setTile(4, 3, first.tilesets[0].tile(1234));
        edit.apply();
        tiled.trigger("PackOverworld");
        tiled.openAssets.forEach(function (asset) {
            if (asset.modified) lines.push("modified " + FileInfo.fileName(asset.fileName));
        });
        lines.push("done");
        var report = new TextFile(FileInfo.joinPaths(FileInfo.path(first.fileName), "pack.report"), TextFile.WriteOnly);
        report.write(lines.join("\n") + "\n");
        report.commit();
        Qt.callLater(function () { tiled.trigger("Quit"); });
    });
})();
