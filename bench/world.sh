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
# each command. Then check and unpack on the workspace packed by Quarnpack,
# against a floor that does their reads (and unpack's writes through the
# same output layer; bench/packed_floor.cpp): the two alternate, one
# hyperfine call per round, and the median of the per-round ratios is
# printed with their spread. No pass/fail on times: exits non-zero only when
# something fails to run or the floor's outputs differ from Quarnworld's.
set -euo pipefail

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

# compare NAME PROGRAM_COMMAND FLOOR_COMMAND: runs + 1 rounds, the order
# swapped every round, the first round only warming the caches; prints the
# median times and the median of the per-round ratios with their quartiles
# and extremes.
compare() {
    local name=$1 program=$2 floor_command=$3 i command code micros program_us floor_us
    local ratios=() program_times=() floor_times=()
    for ((i = 0; i < runs + 1; ++i)); do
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
    quantiles() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END {
        q1 = t[int((NR + 3) / 4)]; q3 = t[int((3 * NR + 3) / 4)]
        m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%s %s %s %s %s", m, q1, q3, t[1], t[NR] }'; }
    local p f r
    read -r p _ <<<"$(quantiles "${program_times[@]}")"
    read -r f _ <<<"$(quantiles "${floor_times[@]}")"
    read -r -a r <<<"$(quantiles "${ratios[@]}")"
    awk -v n="$name" -v p="$p" -v f="$f" -v m="${r[0]}" -v q1="${r[1]}" -v q3="${r[2]}" -v lo="${r[3]}" -v hi="${r[4]}" -v k="${#ratios[@]}" \
        'BEGIN { printf "  %s: Quarnworld %.2f ms, floor %.2f ms (medians); Quarnworld / floor per round: median %.2f, middle half %.2f..%.2f, all %.2f..%.2f, %d rounds (goal at most 1.5)\n", n, p / 1e3, f / 1e3, m, q1, q3, lo, hi, k }'
}

echo "check and unpack on the packed demo workspace, against the floor of their file work, $runs alternating rounds (hyperfine, no shell)"
compare "check " "'$world' check overworld.sfc" "'$packed_floor' check overworld.sfc"
compare "unpack" "'$world' unpack overworld.sfc unpacked" "'$packed_floor' unpack overworld.sfc floor-unpacked"
