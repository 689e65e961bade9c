#!/usr/bin/env bash
# Quarnexport and Quarnimport against two floors started the same way (no
# shell, output to /dev/null): an empty C++ program, and a copy through the
# programs' output layer of a file of the output's size (the same file work:
# one read, a temporary file made durable and renamed over the output); and
# how they read their input.
#
#   bench/converters.sh [BUILD_DIR]     BUILD_DIR defaults to build
#
# RUNS (default 200) sets how many timed runs each program gets. Prints the
# mean wall time of each and its ratios to the two floors, and the read
# calls each converter makes on its input file (strace). No pass/fail on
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
# quoted for it.
hyperfine -N --warmup 20 --runs "$runs" --output=null --style=none --ignore-failure --export-json times.json \
    "'$empty'" "'$export_program' OW000.q16 out.tmx" "'$import_program' area.tmx out.q16" \
    "'$copy_floor' area.tmx floor.tmx" "'$copy_floor' OW000.q16 floor.q16" >/dev/null 2>hyperfine.err ||
    { cat hyperfine.err >&2; exit 1; }
cmp -s out.q16 OW000.q16 || { echo "converters.sh: the round trip changed OW000.q16" >&2; exit 1; }

# Prints "mean in microseconds" per command, in order.
mapfile -t means < <(awk '/"mean":/ { gsub(/[",]/, "", $2); printf "%.1f\n", $2 * 1e6 }' times.json)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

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

us() { awk -v us="$1" 'BEGIN { printf "%.0f us", us }'; }
echo "Converters against two floors, $runs runs each (hyperfine, no shell), in $tmp ($(stat -f -c %T "$tmp"))"
echo "  empty program:                 $(us "${means[0]}")"
echo "  copy through the output layer: $(us "${means[3]}") (TMX), $(us "${means[4]}") (Q16)"
echo "  Quarnexport: $(us "${means[1]}"), ratio to the copy $(ratio "${means[1]}" "${means[3]}") (goal at most 1.5), to the empty program $(ratio "${means[1]}" "${means[0]}")"
echo "  Quarnimport: $(us "${means[2]}"), ratio to the copy $(ratio "${means[2]}" "${means[4]}") (goal at most 1.5), to the empty program $(ratio "${means[2]}" "${means[0]}")"
echo "  Quarnexport reads OW000.q16 (2048 bytes): $(input_reads OW000.q16 "$export_program" OW000.q16 out.tmx)"
echo "  Quarnimport reads area.tmx ($(wc -c <area.tmx) bytes): $(input_reads area.tmx "$import_program" area.tmx out.q16)"
