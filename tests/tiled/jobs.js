// Test driver: many conversions through the Q16 area format in one Tiled
// start. `tiled --export-map json LIST.q16jobs done.json` runs every line of
// LIST, one job of three words:
//
//   open AREA.q16 MAP.tmx   opens AREA as the extension does, saves MAP with
//                           Tiled's TMX format
//   save FROM TO.q16        opens FROM (a .tmx map, or a .q16 area as above)
//                           and saves it through the Q16 area format
//
//   saved FROM x            tells the Q16 area format that Tiled saved the
//                           map FROM, not through it
//
//   pack PACKER ROM         runs PACKER on ROM in LIST's folder through the
//                           run step of "Pack the Overworld"
//
// and writes one line for each into LIST.report: "ok" ("ok warned " and the
// warning when opening or saving warned), or "refused " and the message that
// Tiled would show; for pack, "ok" or "refused", then a tab,
// the outcome and, tab-separated, each text the run step said with its line
// breaks as tabs. Paths are relative to LIST's folder.
tiled.registerMapFormat("q16jobs", {
    name: "Q16 area test jobs",
    extension: "q16jobs",
    read: function (fileName) {
        var folder = FileInfo.path(fileName);
        var list = new TextFile(fileName, TextFile.ReadOnly);
        var jobs = list.readAll().split("\n");
        list.close();
        var report = new TextFile(fileName + ".report", TextFile.WriteOnly);
        jobs.forEach(function (job) {
            var words = job.split(" ");
            if (words.length !== 3) return;
            var from = FileInfo.joinPaths(folder, words[1]);
            var to = FileInfo.joinPaths(folder, words[2]);
            if (words[0] === "saved") {
                // Tiled saved the map FROM as if in another format (x: any).
                var errors = [];
                q16Area.error = function (text) { errors.push(text); };
                q16Area.saved({ isTileMap: true, fileName: from });
                report.writeLine(errors.length > 0 ? "refused " + errors[0] : "ok");
                return;
            }
            if (words[0] === "pack") {
                var said = [];
                var here = FileInfo.canonicalPath(folder);
                var outcome = q16Pack.run(FileInfo.joinPaths(here, words[1]), words[2], here, function (text) { said.push(text); });
                report.writeLine((outcome === "packed" ? "ok" : "refused") + "\t" + outcome + "\t" +
                                 said.join("\t").replace(/\n/g, "\t"));
                return;
            }
            try {
                var warnings = [];
                q16Area.warn = function (text) { warnings.push(text); };
                var map = from.endsWith(".q16") ? q16Area.read(from, warnings) : tiled.mapFormat("tmx").read(from);
                tiled.mapFormat(words[0] === "open" ? "tmx" : "q16").write(map, to);
                report.writeLine(warnings.length > 0 ? "ok warned " + warnings[0] : "ok");
            } catch (e) {
                report.writeLine("refused " + e.message);
            }
        });
        report.commit();
        return new TileMap();
    }
});
