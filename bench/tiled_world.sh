#!/usr/bin/env bash
# Tiled opening the demo overworld (160 areas) as the world of Q16 areas,
# through the extension, against the same world of TMX maps that Quarnexport
# wrote: wall time and peak memory (maximum resident set) of a Tiled that
# opens the world and quits once its first map is open (by then every area
# of the world is read).
#
#   bench/tiled_world.sh [BUILD_DIR]    BUILD_DIR defaults to build
#
# Measures each Tiled of TILEDS (default: Debian's tiled, then the Tiled
# 1.12.2 of ../shared/tiled/1.12.2 when it is there), one after the other.
# PAIRS (default 10) sets how many pairs of runs; the two runs of a pair
# follow each other, in turns first. Q16_JS names another extension to
# measure (default dist/tiled/q16.js). Prints, for time and memory, the
# median of the per-pair ratios Q16 world / TMX world with their spread
# (lowest and highest). No pass/fail on the figures: exits non-zero only
# when a run fails or reads other than 160 areas.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
pairs=${PAIRS:-10}
extension=$(realpath "${Q16_JS:-$source_dir/dist/tiled/q16.js}")
if [ -z "${TILEDS:-}" ]; then
    TILEDS=$(command -v tiled || true)
    newest=$source_dir/../shared/tiled/1.12.2/bin/tiled
    [ -x "$newest" ] && TILEDS="$TILEDS $(realpath "$newest")"
fi
[ -n "${TILEDS// /}" ] || { echo "tiled_world.sh: tiled is missing (apt-get install -y tiled)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "tiled_world.sh: /usr/bin/time is missing (apt-get install -y time)" >&2; exit 2; }
cmake --build "$build" --target Quarnexport make_workspace make_tileset >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
areas=$tmp/areas
"$build/tools/make_workspace" "$areas" >/dev/null
"$build/tools/make_tileset" "$areas/QUAR16.png" >/dev/null
cp "$source_dir/dist/QUAR16.tsx" "$areas/"
sed 's/\.q16"/.tmx"/' "$source_dir/dist/overworld.world" >"$areas/tmx.world"
cp "$source_dir/dist/overworld.world" "$areas/q16.world"
for ((n = 0; n < 160; ++n)); do
    name=$(printf 'OW%03d' "$n")
    (cd "$areas" && "$build/bin/Quarnexport" "$name.q16" "$name.tmx" >/dev/null) || [ $? -eq 1 ]
done

# Tiled's own folders, the extension and a script that counts the areas
# read and quits after the first map is open.
home=$tmp/home
mkdir -p "$home/runtime" "$home/config/tiled/extensions"
chmod 700 "$home/runtime"
cp "$extension" "$home/config/tiled/extensions/q16.js"
cat >"$home/config/tiled/extensions/zz_quit.js" <<'SCRIPT'
(function () {
    var reads = 0;
    if (typeof q16Area !== "undefined") {
        var read = q16Area.read;
        q16Area.read = function (fileName) { ++reads; return read(fileName); };
    }
    var started = false;
    tiled.assetOpened.connect(function (asset) {
        // Tiled 1.12 opens the world itself first, as an asset that is no map.
        if (started || !asset.isTileMap) return;
        started = true;
        Qt.callLater(function () {
            var file = new TextFile(FileInfo.joinPaths(FileInfo.path(tiled.activeAsset.fileName), "reads"), TextFile.WriteOnly);
            file.writeLine(String(reads));
            file.commit();
            tiled.trigger("Quit");
        });
    });
})();
SCRIPT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/config \
    XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

# One run of $tiled, in Tiled folders of its own (no session of an earlier
# run is restored): prints "seconds KiB".
run() {
    rm -rf "$home/data" "$home/cache" "$home/config/tiled/"*.ini "$home/config/tiled/"*session* "$areas/reads"
    (cd "$areas" && /usr/bin/time -f '%e %M' -o "$tmp/time" "$tiled" --new-instance "$1.world" >/dev/null 2>&1)
    cat "$tmp/time"
}
check_reads() {
    [ "$(cat "$areas/reads")" = "$1" ] || { echo "tiled_world.sh: the $2 world read $(cat "$areas/reads") Q16 areas" >&2; exit 1; }
}

# Median, lowest and highest of column 1 / column 2 of the lines.
summary() {
    sort -g | awk '{ r[NR] = $1 } END {
        m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "%.2f (spread %.2f to %.2f)", m, r[1], r[NR] }'
}
median() { sort -g | awk '{ r[NR] = $1 } END { printf "%s", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'; }

for tiled in $TILEDS; do
    run q16 >/dev/null; run tmx >/dev/null  # warm-up
    : >"$tmp/pairs"
    for ((p = 0; p < pairs; ++p)); do
        if ((p % 2 == 0)); then
            q16=$(run q16); check_reads 160 Q16; tmx=$(run tmx); check_reads 0 TMX
        else
            tmx=$(run tmx); check_reads 0 TMX; q16=$(run q16); check_reads 160 Q16
        fi
        echo "$q16 $tmx" >>"$tmp/pairs"
    done

    echo "$("$tiled" --version 2>/dev/null || echo "$tiled") opening the demo overworld (160 areas), $pairs interleaved pairs of runs, extension $extension"
    echo "  Q16 world: median $(awk '{ print $1 }' "$tmp/pairs" | median) s, $(awk '{ print $2 }' "$tmp/pairs" | median) KiB peak"
    echo "  TMX world: median $(awk '{ print $3 }' "$tmp/pairs" | median) s, $(awk '{ print $4 }' "$tmp/pairs" | median) KiB peak"
    echo "  Q16 / TMX, median of per-pair ratios: time $(awk '{ print $1 / $3 }' "$tmp/pairs" | summary), memory $(awk '{ print $2 / $4 }' "$tmp/pairs" | summary)"
done
