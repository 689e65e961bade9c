#!/usr/bin/env bash
# Quarnexport and Quarnimport against two floors started the same way (no
# shell, output to /dev/null): an empty C++ program, and a copy through the
# programs' output layer of a file of the output's size (the same file work:
# one read, a temporary file made durable and renamed over the output); and
# how they read their input.
#
#   bench/converters.sh [BUILD_DIR]     BUILD_DIR defaults to build
#
# RUNS (default 200) sets how many rounds are timed, each running the five
# once in an order that turns from round to round. Prints the median wall
# time of each, the medians of its per-round ratios to the two floors with
# their spread, and the read calls each converter makes on its input file
# (strace). No pass/fail on
# times: exits non-zero only when something fails to run. BUILD_DIR must be
# configured (cmake -S . -B build); the script builds the programs it runs,
# the empty one being out of the default build.
set -euo pipefail

build=$(cd "${1:-build}" && pwd) || { echo "converters.sh: no build folder '${1:-build}'; configure one first" >&2; exit 2; }
runs=${RUNS:-200}
export_program=$build/bin/Quarnexport
import_program=$build/bin/Quarnimport
empty=$build/bench/quarn_bench_empty
copy_floor=$build/bench/quarn_bench_copy_floor
make_workspace=$build/tools/make_workspace
cmake --build "$build" -j 2 --target Quarnexport Quarnimport quarn_bench_empty quarn_bench_copy_floor make_workspace >/dev/null ||
    { echo "converters.sh: building the benchmark in '$build' failed" >&2; exit 2; }
for program in "$export_program" "$import_program" "$empty" "$copy_floor" "$make_workspace"; do
    [[ -x $program ]] || { echo "converters.sh: $program is missing" >&2; exit 2; }
done
for tool in hyperfine strace; do
    command -v "$tool" >/dev/null || { echo "converters.sh: $tool is missing (apt-get install -y $tool)" >&2; exit 2; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$make_workspace" "$tmp" >/dev/null
cd "$tmp"
# Area 000 of the sample overworld holds tile numbers of one to four digits.
"$export_program" OW000.q16 area.tmx >/dev/null || true
[[ -s area.tmx ]] || { echo "converters.sh: Quarnexport wrote no document" >&2; exit 1; }

# hyperfine splits each command into words itself: the program paths are
# quoted for it. One hyperfine call per round, each command once, in an
# order that turns round by round.
commands=("'$empty'" "'$export_program' OW000.q16 out.tmx" "'$import_program' area.tmx out.q16"
          "'$copy_floor' area.tmx floor.tmx" "'$copy_floor' OW000.q16 floor.q16")
declare -A times
for ((i = 0; i < runs + 1; ++i)); do
    order=(0 1 2 3 4)
    for ((r = 0; r < i % 5; ++r)); do order=("${order[@]:1}" "${order[0]}"); done
    args=()
    for k in "${order[@]}"; do args+=("${commands[k]}"); done
    hyperfine -N --runs 1 --output=null --style=none --ignore-failure --export-json times.json "${args[@]}" \
        >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
    ((i > 0)) || continue  # the first round warms the caches
    n=0
    for micros in $(awk '/"times": \[/ { getline; printf "%.1f\n", $1 * 1e6 }' times.json); do
        times[${order[n]},$i]=$micros
        n=$((n + 1))
    done
done
cmp -s out.q16 OW000.q16 || { echo "converters.sh: the round trip changed OW000.q16" >&2; exit 1; }

# The median of one command's times, and the median of the per-round
# ratios of two commands with the spread of the middle half and all.
median_us() {
    for ((i = 1; i <= runs; ++i)); do echo "${times[$1,$i]}"; done | sort -g |
        awk '{ t[NR] = $1 } END { printf "%.0f us", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
ratios() {
    for ((i = 1; i <= runs; ++i)); do awk -v x="${times[$1,$i]}" -v y="${times[$2,$i]}" 'BEGIN { printf "%.4f\n", x / y }'; done |
        sort -g | awk '{ t[NR] = $1 } END {
            m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            q1 = t[int((NR + 3) / 4)]; q3 = t[int((3 * NR + 3) / 4)]
            printf "%.2f (middle half %.2f..%.2f, all %.2f..%.2f)", m, q1, q3, t[1], t[NR] }'
}

# Read calls on the input's file descriptor and the bytes they returned.
input_reads() {
    local input=$1
    shift
    strace -e trace=openat,read -o trace.txt "$@" >/dev/null || true
    awk -v input="\"$input\"" '
        /openat\(/ && index($0, input) { split($0, parts, "= "); fd = parts[2] + 0; next }
        fd && $0 ~ "^read\\(" fd "," { calls++; split($0, parts, "= "); bytes += parts[2] }
        END { printf "%d read calls, %d bytes", calls, bytes }' trace.txt
}

echo "Converters against two floors, $runs rounds of the five in turning order (hyperfine, no shell), in $tmp ($(stat -f -c %T "$tmp")), medians"
echo "  empty program:                 $(median_us 0)"
echo "  copy through the output layer: $(median_us 3) (TMX), $(median_us 4) (Q16)"
echo "  Quarnexport: $(median_us 1), to the copy $(ratios 1 3) (goal at most 1.5), to the empty program $(ratios 1 0)"
echo "  Quarnimport: $(median_us 2), to the copy $(ratios 2 4) (goal at most 1.5), to the empty program $(ratios 2 0)"
echo "  Quarnexport reads OW000.q16 (2048 bytes): $(input_reads OW000.q16 "$export_program" OW000.q16 out.tmx)"
echo "  Quarnimport reads area.tmx ($(wc -c <area.tmx) bytes): $(input_reads area.tmx "$import_program" area.tmx out.q16)"
