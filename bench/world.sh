#!/usr/bin/env bash
# Quarnworld export and import on the demo workspace, against 160 runs of
# Quarnexport or Quarnimport from a shell loop (what users did before) and
# against a floor that only takes the same locks, reads the 160 inputs and
# writes the same outputs, in raw system calls with Quarnworld's guarantees
# (the workspace lock and batch record, the inputs looked at again before
# the commit, the output layer's; bench/world_floor.cpp, bench/raw_batch.h).
#
#   bench/world.sh [BUILD_DIR]      BUILD_DIR defaults to build
#
# RUNS (default 30) sets how many rounds are timed (hyperfine, no shell in
# between): each runs the eight commands once, in an order that turns from
# round to round, Quarnworld both over outputs that all change and over
# outputs already up to date; a prepare step outside the timing puts back
# what each reads and makes stale what it writes. The workspace goes where
# mktemp puts it: TMPDIR=/dev/shm measures on a RAM file system, where the
# programs' own work shows rather than the disk's. Prints the median wall
# times and the medians of per-round ratios with their spread. No pass/fail
# on times: exits non-zero only when something fails to run or the floor's
# outputs differ from Quarnworld's. The system calls of one run of each
# follow (strace).
# Then check and unpack on the workspace packed by Quarnpack, against a
# floor that takes their locks and does their reads (and unpack's writes,
# in raw system calls with the same guarantees; bench/packed_floor.cpp):
# the two alternate, one hyperfine call per round, and the median of the
# per-round ratios is printed with their spread, then the system calls.
# Last, blocks OW095 against blocks on the demo workspace, the same way.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/stats.sh"

build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-30}
cmake --build "$build" --target quarn_bench_world_floor quarn_bench_packed_floor Quarnworld Quarnexport Quarnimport Quarnpack \
    make_workspace >/dev/null
world=$build/bin/Quarnworld
export_program=$build/bin/Quarnexport
import_program=$build/bin/Quarnimport
floor=$build/bench/quarn_bench_world_floor
pack_program=$build/bin/Quarnpack
packed_floor=$build/bench/quarn_bench_packed_floor
make_workspace=$build/tools/make_workspace
for tool in hyperfine strace; do
    command -v "$tool" >/dev/null || { echo "world.sh: $tool is missing (apt-get install -y $tool)" >&2; exit 2; }
done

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
"$floor" bundle "$tmp/export.bundle" "${tmx[@]/#/maps/}" maps/overworld.world maps/QUAR16.tsx maps/QUAR16.png
"$floor" bundle "$tmp/import.bundle" "${q16[@]}"

# The floor must write what Quarnworld writes (its lock file too), and
# leave the lock files empty as Quarnworld does.
"$floor" export floor-maps "$tmp/export.bundle"
for file in "${tmx[@]}" overworld.world QUAR16.tsx QUAR16.png; do
    cmp -s "maps/$file" "floor-maps/$file" || { echo "world.sh: the floor's $file differs" >&2; exit 1; }
done
[[ $(ls -A maps) == $(ls -A floor-maps) ]] || { echo "world.sh: the floor writes other files than Quarnworld" >&2; exit 1; }
[[ ! -s floor-maps/.quarn-lock && ! -s .quarn-lock ]] || { echo "world.sh: the floor leaves a lock file with content" >&2; exit 1; }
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

# Backups of valid inputs, and the prepare step of each command: what it
# reads put back, what it writes made stale (every output changes) or up
# to date (none does). Outside the timing.
mkdir "$tmp/backup-q16" "$tmp/backup-maps"
cp -p OW*.q16 "$tmp/backup-q16/"
cp -p maps/* "$tmp/backup-maps/"
cat >"$tmp/prepare.sh" <<'PREPARE'
# prepare.sh WORKSPACE TMP WHAT
cd "$1"
case $3 in
export-stale) cp -p "$2"/backup-q16/* . && for f in maps/OW*.tmx; do echo stale >"$f"; done ;;
floor-export) cp -p "$2"/backup-q16/* . && for f in floor-maps/OW*.tmx; do echo stale >"$f"; done ;;
export-fresh) cp -p "$2"/backup-q16/* . && cp -p "$2"/backup-maps/* maps/ ;;
import-stale) cp -p "$2"/backup-maps/* maps/ && for f in OW*.q16; do echo stale >"$f"; done ;;
import-fresh) cp -p "$2"/backup-maps/* maps/ && cp -p "$2"/backup-q16/* . ;;
export-loop) cp -p "$2"/backup-q16/* . ;;
import-loop) cp -p "$2"/backup-maps/* maps/ ;;
esac
PREPARE
commands=("'$world' export maps" "'$floor' export floor-maps '$tmp/export.bundle'" "'$world' export maps " "bash '$tmp/export-loop.sh'"
          "'$world' import maps" "'$floor' import maps '$tmp/import.bundle'" "'$world' import maps " "bash '$tmp/import-loop.sh'")
prepares=(export-stale floor-export export-fresh export-loop import-stale import-stale import-fresh import-loop)
declare -A times
for ((i = 0; i < runs + 1; ++i)); do
    order=(0 1 2 3 4 5 6 7)
    for ((r = 0; r < i % 8; ++r)); do order=("${order[@]:1}" "${order[0]}"); done
    args=()
    for k in "${order[@]}"; do args+=(--prepare "bash $tmp/prepare.sh $workspace $tmp ${prepares[k]}"); done
    for k in "${order[@]}"; do args+=("${commands[k]}"); done
    hyperfine -N --runs 1 --output=null --style=none --export-json "$tmp/round.json" "${args[@]}" \
        >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
    ((i > 0)) || continue  # the first round warms the caches
    n=0
    for micros in $(awk '/"times": \[/ { getline; printf "%.0f\n", $1 * 1e6 }' "$tmp/round.json"); do
        times[${order[n]},$i]=$micros
        n=$((n + 1))
    done
done
for file in "${tmx[@]}"; do
    cmp -s "maps/$file" "loop-maps/$file" || { echo "world.sh: Quarnexport's $file differs" >&2; exit 1; }
done

# The median of one command's times, and the median of the per-round
# ratios of two commands with the spread of the middle half and all.
median_ms() {
    for ((i = 1; i <= runs; ++i)); do echo "${times[$1,$i]}"; done | median_of | awk '{ printf "%.2f ms", $1 / 1000 }'
}
ratios() {
    for ((i = 1; i <= runs; ++i)); do awk -v x="${times[$1,$i]}" -v y="${times[$2,$i]}" 'BEGIN { printf "%.4f\n", x / y }'; done |
        ratio_summary
}

echo "Quarnworld on the demo workspace (160 areas) in $tmp ($(stat -f -c %T "$tmp")), $runs rounds of eight runs in turning order (hyperfine), median wall times and per-round ratios"
echo "  export: Quarnworld $(median_ms 0), floor $(median_ms 1), up to date $(median_ms 2), 160 Quarnexport runs $(median_ms 3)"
echo "    160 runs / Quarnworld:  $(ratios 3 0) (goal at least 20)"
echo "    Quarnworld / floor:     $(ratios 0 1) (goal at most 1.5)"
echo "    up to date / changed:   $(ratios 2 0)"
echo "  import: Quarnworld $(median_ms 4), floor $(median_ms 5), up to date $(median_ms 6), 160 Quarnimport runs $(median_ms 7)"
echo "    160 runs / Quarnworld:  $(ratios 7 4) (goal at least 20)"
echo "    Quarnworld / floor:     $(ratios 4 5) (goal at most 1.5)"
echo "    up to date / changed:   $(ratios 6 4)"

# The system calls of one run of each (strace -c ends its table with
# "... calls [errors] total"), each after its prepare step.
calls() {
    strace -f -c -o "$tmp/calls.strace" "$@" >/dev/null || true
    awk '$NF == "total" { print $4 }' "$tmp/calls.strace"
}
prepare() { bash "$tmp/prepare.sh" "$workspace" "$tmp" "$1"; }
prepare export-stale; export_calls=$(calls "$world" export maps)
prepare export-fresh; export_fresh_calls=$(calls "$world" export maps)
prepare floor-export; floor_export_calls=$(calls "$floor" export floor-maps "$tmp/export.bundle")
floor_export_fresh_calls=$(calls "$floor" export floor-maps "$tmp/export.bundle")
prepare import-stale; import_calls=$(calls "$world" import maps)
prepare import-fresh; import_fresh_calls=$(calls "$world" import maps)
prepare import-stale; floor_import_calls=$(calls "$floor" import maps "$tmp/import.bundle")
floor_import_fresh_calls=$(calls "$floor" import maps "$tmp/import.bundle")
echo "  system calls, one run: export Quarnworld $export_calls, floor $floor_export_calls; up to date: Quarnworld $export_fresh_calls, floor $floor_export_fresh_calls"
echo "                         import Quarnworld $import_calls, floor $floor_import_calls; up to date: Quarnworld $import_fresh_calls, floor $floor_import_fresh_calls"

# check and unpack: Quarnpack first, so that check finds every area.
status=0
"$pack_program" overworld.sfc >/dev/null || status=$?
((status == 1)) || { echo "world.sh: Quarnpack exited with status $status, not 1" >&2; exit 1; }
"$world" check overworld.sfc >/dev/null || { echo "world.sh: check finds a difference after Quarnpack" >&2; exit 1; }
"$packed_floor" check overworld.sfc
mkdir unpacked floor-unpacked
"$world" unpack overworld.sfc unpacked >/dev/null
for file in "${q16[@]}"; do
    cmp -s "$file" "unpacked/$file" || { echo "world.sh: unpack gives another $file" >&2; exit 1; }
done
"$packed_floor" unpack overworld.sfc floor-unpacked

# Times one round of the commands given (hyperfine, once each, in that
# order); prints "command<TAB>exit code<TAB>microseconds" for each.
time_round() {
    hyperfine -N --runs 1 --output=null --style=none --ignore-failure --export-json "$tmp/round.json" "$@" \
        >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
    awk '/"command":/ { sub(/^[^:]*: "/, ""); sub(/",$/, ""); command = $0 }
         /"times": \[/ { getline; time = $1 + 0 }
         /"exit_codes": \[/ { getline; printf "%s\t%d\t%.0f\n", command, $1, time * 1e6 }' "$tmp/round.json"
}

# compare NAME PROGRAM_COMMAND FLOOR_COMMAND [PREPARE [PROGRAM_LABEL FLOOR_LABEL
# GOAL]]: runs + 1 rounds, the order swapped every round, the first round
# only warming the caches, PREPARE run before each round outside the
# timing; prints the median times and the median of the per-round ratios
# with their quartiles and extremes.
compare() {
    local name=$1 program=$2 floor_command=$3 prepare=${4:-true} i command code micros program_us floor_us
    local first=${5:-Quarnworld} second=${6:-floor} goal=${7:-at most 1.5}
    local ratios=() program_times=() floor_times=()
    for ((i = 0; i < runs + 1; ++i)); do
        eval "$prepare"
        if ((i % 2 == 0)); then time_round "$program" "$floor_command"; else time_round "$floor_command" "$program"; fi >"$tmp/round.tsv"
        while IFS=$'\t' read -r command code micros; do
            ((code == 0)) || { echo "world.sh: '$command' exited with status $code" >&2; exit 1; }
            if [[ $command == "$program" ]]; then program_us=$micros; else floor_us=$micros; fi
        done <"$tmp/round.tsv"
        ((i > 0)) || continue
        program_times+=("$program_us")
        floor_times+=("$floor_us")
        ratios+=("$(awk -v a="$program_us" -v b="$floor_us" 'BEGIN { printf "%.4f", a / b }')")
    done
    local p f r
    p=$(printf '%s\n' "${program_times[@]}" | median_of)
    f=$(printf '%s\n' "${floor_times[@]}" | median_of)
    read -r -a r <<<"$(printf '%s\n' "${ratios[@]}" | quantiles_of)"
    awk -v n="$name" -v p="$p" -v f="$f" -v m="${r[0]}" -v q1="${r[1]}" -v q3="${r[2]}" -v lo="${r[3]}" -v hi="${r[4]}" -v k="${#ratios[@]}" \
        -v a="$first" -v b="$second" -v goal="$goal" \
        'BEGIN { printf "  %s: %s %.2f ms, %s %.2f ms (medians); %s / %s per round: median %.2f, middle half %.2f..%.2f, all %.2f..%.2f, %d rounds (goal %s)\n", n, a, p / 1e3, b, f / 1e3, a, b, m, q1, q3, lo, hi, k, goal }'
}

echo "check and unpack on the packed demo workspace, against the floor of their file work, $runs alternating rounds (hyperfine, no shell)"
compare "check " "'$world' check overworld.sfc" "'$packed_floor' check overworld.sfc"
# Every area unpack and the floor write made stale first, so that both
# write all 160.
compare "unpack" "'$world' unpack overworld.sfc unpacked" "'$packed_floor' unpack overworld.sfc floor-unpacked" \
    'for file in unpacked/*.q16 floor-unpacked/*.q16; do printf stale >"$file"; done'
stale_unpacked() { for file in unpacked/*.q16 floor-unpacked/*.q16; do printf stale >"$file"; done; }
check_calls=$(calls "$world" check overworld.sfc)
floor_check_calls=$(calls "$packed_floor" check overworld.sfc)
stale_unpacked
unpack_calls=$(calls "$world" unpack overworld.sfc unpacked)
floor_unpack_calls=$(calls "$packed_floor" unpack overworld.sfc floor-unpacked)
echo "  system calls, one run: check Quarnworld $check_calls, floor $floor_check_calls; unpack Quarnworld $unpack_calls, floor $floor_unpack_calls"

# blocks OW### against blocks on the demo workspace: the picture of one
# area costs no more than the report of all.
echo "blocks OW095 and blocks on the demo workspace, $runs alternating rounds (hyperfine, no shell)"
compare "blocks" "'$world' blocks OW095" "'$world' blocks" true "blocks OW095" "blocks" "at most 1"
