#!/usr/bin/env bash
# Draws the demo overworld as Tiled draws it: makes the demo's 160 areas
# (make_workspace) and a stand-in tileset image (make_tileset), exports every
# area to a TMX map with Quarnexport, outlines each map's 512 x 512 pixels (an
# object layer of one rectangle, so the borders between areas show), lays
# them out in the world of dist/overworld.world and renders that world
# headless with tmxrasterizer: the whole at SCALE, and four areas (2 x 2,
# from area DETAIL) at full scale beside it.
#
#   tools/render_overworld.sh [BUILD_DIR [OUT.png [SCALE [DETAIL.png [DETAIL]]]]]
#   (defaults: build docs/overworld.png 0.25 docs/overworld-detail.png 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$root/docs/overworld.png}
scale=${3:-0.25}
detail_out=${4:-$root/docs/overworld-detail.png}
detail=${5:-5}
case $out in /*) ;; *) out=$PWD/$out ;; esac
case $detail_out in /*) ;; *) detail_out=$PWD/$detail_out ;; esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/make_workspace" "$work/demo" >/dev/null
cd "$work/demo"
"$build/tools/make_tileset" QUAR16.png >/dev/null
cp "$root/dist/QUAR16.tsx" QUAR16.tsx
border='<objectgroup id="2" name="border" color="#202020"><object id="1" x="0" y="0" width="512" height="512"/></objectgroup>'
for n in $(seq -f %03g 0 159); do
  # Exit status 1 is Quarnexport's success.
  status=0
  "$build/bin/Quarnexport" "OW$n.q16" "OW$n.tmx" >/dev/null || status=$?
  [ "$status" -eq 1 ] || { echo "Quarnexport failed on OW$n.q16" >&2; exit 1; }
  sed -i "s|</map>|$border\n</map>|" "OW$n.tmx"
done
sed 's/\.q16"/.tmx"/' "$root/dist/overworld.world" >overworld.world

# The detail: areas DETAIL, DETAIL + 1 and the two below them, in a world
# of their own.
{
  echo '{ "maps": ['
  for n in "$detail" $((detail + 1)) $((detail + 16)) $((detail + 17)); do
    printf '{ "fileName": "OW%03d.tmx", "width": 512, "height": 512, "x": %d, "y": %d }' \
      "$n" $(((n - detail) % 16 * 512)) $(((n - detail) / 16 * 512))
    [ "$n" -eq $((detail + 17)) ] || echo ','
  done
  echo '], "onlyShowAdjacentMaps": false, "type": "world" }'
} >detail.world

mkdir -m 0700 "$work/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
tmxrasterizer --scale "$scale" overworld.world "$out"
echo "wrote $out"
tmxrasterizer --no-smoothing detail.world "$detail_out"
echo "wrote $detail_out"
