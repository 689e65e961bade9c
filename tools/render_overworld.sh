#!/usr/bin/env bash
# Draws the demo overworld as Tiled draws it: makes the demo's 160 areas
# (make_workspace) and a stand-in tileset image (make_tileset), exports every
# area to a TMX map with Quarnexport, lays them out in the world of
# dist/overworld.world and renders that world headless with tmxrasterizer.
#
#   tools/render_overworld.sh [BUILD_DIR [OUT.png [SCALE]]]   (defaults: build docs/overworld.png 0.125)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs/overworld.png}
scale=${3:-0.125}
case $out in /*) ;; *) out=$PWD/$out ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make_workspace" "$work/demo" >/dev/null
cd "$work/demo"
"$build/tools/make_tileset" QUAR16.png >/dev/null
cp "$root/dist/QUAR16.tsx" QUAR16.tsx
for n in $(seq -f %03g 0 159); do
  # Exit status 1 is Quarnexport's success.
  status=0
  "$build/bin/Quarnexport" "OW$n.q16" "OW$n.tmx" >/dev/null || status=$?
  [ "$status" -eq 1 ] || { echo "Quarnexport failed on OW$n.q16" >&2; exit 1; }
done
sed 's/\.q16"/.tmx"/' "$root/dist/overworld.world" >overworld.world

mkdir -m 0700 "$work/runtime"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" tmxrasterizer --scale "$scale" overworld.world "$out"
echo "wrote $out"
