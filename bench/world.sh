#!/usr/bin/env bash
# Quarnworld export and import on the demo workspace, against 160 runs of
# Quarnexport or Quarnimport from a shell loop (what users did before) and
# against a floor that only reads the 160 inputs and writes the same
# outputs through the same output layer (bench/world_floor.cpp).
#
#   bench/world.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# RUNS (default 30) sets how many timed runs each command gets (hyperfine,
# no shell in between). The workspace goes where mktemp puts it: TMPDIR=
# /dev/shm measures on a RAM file system, where the programs' own work shows
# rather than the disk's. Prints the mean wall times and the two ratios of
# each command. No pass/fail on times: exits non-zero only when something
# fails to run or the floor's outputs differ from Quarnworld's.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-30}
cmake --build "$build" --target quarn_bench_world_floor Quarnworld Quarnexport Quarnimport make_workspace >/dev/null
world=$build/bin/Quarnworld
export_program=$build/bin/Quarnexport
import_program=$build/bin/Quarnimport
floor=$build/bench/quarn_bench_world_floor
make_workspace=$build/tools/make_workspace
command -v hyperfine >/dev/null || { echo "world.sh: hyperfine is missing (apt-get install -y hyperfine)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
workspace=$tmp/workspace
"$make_workspace" "$workspace" >/dev/null
cd "$workspace"
mkdir maps floor-maps loop-maps

# The reference outputs, and the floor's bundles of them.
"$world" export maps >/dev/null
names=()
for ((n = 0; n < 160; ++n)); do names+=("$(printf 'OW%03d' "$n")"); done
tmx=("${names[@]/%/.tmx}")
q16=("${names[@]/%/.q16}")
"$floor" bundle "$tmp/export.bundle" "${tmx[@]/#/maps/}" maps/overworld.world maps/QUAR16.tsx
"$floor" bundle "$tmp/import.bundle" "${q16[@]}"

# The floor must write what Quarnworld writes.
"$floor" export floor-maps "$tmp/export.bundle"
for file in "${tmx[@]}" overworld.world QUAR16.tsx; do
    cmp -s "maps/$file" "floor-maps/$file" || { echo "world.sh: the floor's $file differs" >&2; exit 1; }
done
cp -a . "$tmp/before-import"
"$world" import maps >/dev/null
"$floor" import maps "$tmp/import.bundle"
for file in "${q16[@]}"; do
    cmp -s "$file" "$tmp/before-import/$file" || { echo "world.sh: $file changed in the round trip" >&2; exit 1; }
done

# The shell loops users ran before (the converters exit with 1 after success).
{
    echo 'for n in $(seq -f %03g 0 159); do'
    echo "    '$export_program' OW\$n.q16 loop-maps/OW\$n.tmx >/dev/null; [ \$? -eq 1 ] || exit 1"
    echo 'done'
} >"$tmp/export-loop.sh"
{
    echo 'for n in $(seq -f %03g 0 159); do'
    echo "    '$import_program' maps/OW\$n.tmx OW\$n.q16 >/dev/null; [ \$? -eq 1 ] || exit 1"
    echo 'done'
} >"$tmp/import-loop.sh"

hyperfine -N --warmup 3 --runs "$runs" --output=null --style=none --export-json "$tmp/times.json" \
    "'$world' export maps" "'$floor' export floor-maps '$tmp/export.bundle'" "bash '$tmp/export-loop.sh'" \
    "'$world' import maps" "'$floor' import maps '$tmp/import.bundle'" "bash '$tmp/import-loop.sh'" \
    >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
for file in "${tmx[@]}"; do
    cmp -s "maps/$file" "loop-maps/$file" || { echo "world.sh: Quarnexport's $file differs" >&2; exit 1; }
done

means=($(awk '/"mean":/ { gsub(/[",]/, "", $2); printf "%.3f\n", $2 * 1e3 }' "$tmp/times.json"))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Quarnworld on the demo workspace (160 areas) in $tmp ($(stat -f -c %T "$tmp")), $runs runs each (hyperfine, no shell), mean wall time"
echo "  export: Quarnworld ${means[0]} ms, floor ${means[1]} ms, 160 Quarnexport runs ${means[2]} ms"
echo "    160 runs / Quarnworld: $(ratio "${means[2]}" "${means[0]}") (goal at least 20)"
echo "    Quarnworld / floor:    $(ratio2 "${means[0]}" "${means[1]}") (goal at most 1.5)"
echo "  import: Quarnworld ${means[3]} ms, floor ${means[4]} ms, 160 Quarnimport runs ${means[5]} ms"
echo "    160 runs / Quarnworld: $(ratio "${means[5]}" "${means[3]}") (goal at least 20)"
echo "    Quarnworld / floor:    $(ratio2 "${means[3]}" "${means[4]}") (goal at most 1.5)"
