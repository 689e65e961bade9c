// Test driver: "Pack the Overworld" (Map menu) as a user runs it. Tiled
// opens an area; this script reads action.json beside it, a list of steps
// run in turn, then quits:
//
//   { "open": PATH }      opens the area PATH (relative to action.json) and
//                         makes it the active document
//   { "empty": true }     empties the cell in row 3, column 4 of the active area
//   { "edit": true }      puts tile number 1234 there
//   { "extras": true }    gives the active area the map property "note" and
//                         an object layer "Doors", which an area cannot keep
//   { "save": true }      File > Save of the active document
//   { "pack": true }      triggers Pack the Overworld
//
// and "answers", what the user answers to each question the action asks, in
// turn ("" when there are none left). action.report gets a line for each
// question ("asked " and its text), each text the action puts in the
// Console ("log ", "warn " or "error ", line breaks as tabs), then "done".
(function () {
    var started = false;
    tiled.assetOpened.connect(function (first) {
        // Tiled 1.12 opens a world itself first, as an asset that is no map.
        if (started || !first.isTileMap) return;
        started = true;
        var folder = FileInfo.path(first.fileName);
        var file = new TextFile(FileInfo.joinPaths(folder, "action.json"), TextFile.ReadOnly);
        var action = JSON.parse(file.readAll());
        file.close();
        var lines = [];
        var answers = action.answers || [];
        q16Pack.ask = function (question) {
            lines.push("asked " + question);
            return answers.length > 0 ? answers.shift() : "";
        };
        q16Pack.log = function (text) { lines.push("log " + text.replace(/\n/g, "\t")); };
        q16Pack.fail = function (text) { lines.push("error " + text.replace(/\n/g, "\t")); };
        q16Area.warn = function (text) { lines.push("warn " + text.replace(/\n/g, "\t")); };
        q16Area.error = function (text) { lines.push("error " + text.replace(/\n/g, "\t")); };
        action.steps.forEach(function (step) {
            if (step.open) {
                tiled.activeAsset = tiled.open(FileInfo.joinPaths(folder, step.open));
            } else if (step.empty) {
                var edit = tiled.activeAsset.layerAt(0).edit();
                edit.setTile(4, 3, null);
                edit.apply();
            } else if (step.edit) {
                var edit = tiled.activeAsset.layerAt(0).edit();
                edit.setTile(4, 3, tiled.activeAsset.tilesets[0].tile(1234));
                edit.apply();
            } else if (step.extras) {
                tiled.activeAsset.setProperty("note", "the old bridge");
                tiled.activeAsset.addLayer(new ObjectGroup("Doors"));
            } else if (step.save) {
                tiled.trigger("Save");
            } else if (step.pack) {
                tiled.trigger("PackOverworld");
            }
        });
        lines.push("done");
        var report = new TextFile(FileInfo.joinPaths(folder, "action.report"), TextFile.WriteOnly);
        report.write(lines.join("\n") + "\n");
        report.commit();
        // An area left modified would make Quit ask whether to save it.
        Qt.callLater(function () {
            tiled.openAssets.forEach(function (asset) {
                while (asset.modified) asset.undo();
            });
            tiled.trigger("Quit");
        });
    });
})();
