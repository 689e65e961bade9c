// Test driver (loaded after q16.js: extensions load in name order): Tiled
// opens one area. This script makes the edits that blocks.edit lists ("AREA
// X Y TILE" a line, AREA a file name: the area opened or another, which it
// opens) without saving, triggers "Show Blocks of Its Own" (Map menu) in the
// area opened, saves it, lets the count of the save come, undoes the edits
// of the others and quits. blocks.report
// gets what the extension says ("log TEXT", "warn TEXT", "error TEXT"), and
// after the action "cells" and the top-left corner "X,Y" of each selected
// 2 x 2 square of cells, then "undone" and those after one Edit > Undo
// (redone after), and "done".
(function () {
    // The top-left corners "X,Y" of the selected 2 x 2 squares of cells.
    function selectedCorners(area) {
        var selected = area.selectedArea.get();
        var corners = [];
        for (var y = 0; y < area.height; y += 2) {
            for (var x = 0; x < area.width; x += 2) {
                var inside = selected.rects.some(function (r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                });
                if (inside) corners.push(x + "," + y);
            }
        }
        return corners.join(" ");
    }

    var lines = [];
    ["log", "warn", "error"].forEach(function (kind) {
        q16Blocks[kind] = function (text) { lines.push(kind + " " + text); };
    });
    var started = false;
    tiled.assetOpened.connect(function (area) {
        if (started) return;
        started = true;
        var folder = FileInfo.path(area.fileName);
        var others = [];
        var editList = FileInfo.joinPaths(folder, "blocks.edit");
        if (File.exists(editList)) {
            var list = new TextFile(editList, TextFile.ReadOnly);
            list.readAll().split("\n").forEach(function (line) {
                var cell = line.split(" ");
                if (cell.length !== 4) return;
                var map = area;
                if (cell[0] !== FileInfo.fileName(area.fileName)) {
                    map = tiled.open(FileInfo.joinPaths(folder, cell[0]));
                    if (others.indexOf(map) < 0) others.push(map);
                }
                var edit = map.layerAt(0).edit();
                edit.setTile(Number(cell[1]), Number(cell[2]), map.tilesets[0].tile(Number(cell[3])));
                edit.apply();
            });
            list.close();
            tiled.activeAsset = area;
        }
        area.selectedArea.set(Qt.rect(30, 30, 2, 2));  // replaced by the action
        tiled.trigger("ShowOwnBlocks");
        lines.push("cells " + selectedCorners(area));
        // The action is one step of the undo history.
        area.undo();
        lines.push("undone " + selectedCorners(area));
        area.redo();
        tiled.trigger("Save");
        // After the count of the save, which comes once Tiled's event loop runs.
        Qt.callLater(function () {
            // The other areas' edits undone, so that Tiled quits without asking.
            others.forEach(function (map) {
                while (map.modified) map.undo();
            });
            lines.push("done");
            var report = new TextFile(FileInfo.joinPaths(folder, "blocks.report"), TextFile.WriteOnly);
            report.write(lines.join("\n") + "\n");
            report.commit();
            tiled.trigger("Quit");
        });
    });
})();
