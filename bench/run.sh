#!/usr/bin/env bash
# Quarnpack against the floor of its file work, on the worst-case workspace
# (8871 distinct blocks in areas 000 to 034, repeats after them).
#
#   bench/run.sh [BUILD_DIR]        BUILD_DIR defaults to build
#
# RUNS (default 15) sets how many timed runs each program gets. The runs of
# the two alternate, with their standard output sent to /dev/null. Prints the
# median and minimum wall times and their ratio, the system calls of one run
# of each (strace), their instruction counts (callgrind, when valgrind is
# installed) and what an in-order search of the block set would compare.
# Exits non-zero only when something fails to run or the floor's outputs
# differ from Quarnpack's. BUILD_DIR must be configured (cmake -S . -B build);
# the script builds the programs it runs, the benchmark ones being out of the
# default build.
set -euo pipefail

build=$(cd "${1:-build}" && pwd) || { echo "run.sh: no build folder '${1:-build}'; configure one first" >&2; exit 2; }
runs=${RUNS:-15}
quarnpack=$build/bin/Quarnpack
floor=$build/bench/quarn_bench_floor
linear_cost=$build/bench/quarn_bench_linear_search_cost
make_workspace=$build/tools/make_workspace
rom=overworld.sfc

cmake --build "$build" -j 2 --target Quarnpack quarn_bench_floor quarn_bench_linear_search_cost make_workspace >/dev/null ||
    { echo "run.sh: building the benchmark in '$build' failed" >&2; exit 2; }
for program in "$quarnpack" "$floor" "$linear_cost" "$make_workspace"; do
    [[ -x $program ]] || { echo "run.sh: $program is missing" >&2; exit 2; }
done
command -v strace >/dev/null || { echo "run.sh: strace is missing (apt-get install -y strace)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
workspace=$tmp/workspace
reference=$tmp/reference

# Both programs exit with status 1 after a complete run.
expect_complete() {
    local status=0
    "$@" || status=$?
    if ((status != 1)); then
        echo "run.sh: '$*' exited with status $status, not 1" >&2
        exit 1
    fi
}

"$make_workspace" --worst-case "$workspace" >/dev/null
cp -a "$workspace" "$reference"
(cd "$reference" && expect_complete "$quarnpack" "$rom" >console.txt)
expect_complete "$floor" --bundle "$reference"

# The floor must write what Quarnpack writes.
(expect_complete "$floor" "$workspace" "$reference" >"$tmp/floor-console.txt")
cmp -s "$tmp/floor-console.txt" "$reference/console.txt" || { echo "run.sh: the floor's console text differs" >&2; exit 1; }
for file in "$reference"/OW*.q32 "$reference/Quarnpack-log.txt" "$reference/$rom"; do
    cmp -s "$file" "$workspace/${file##*/}" || { echo "run.sh: the floor's ${file##*/} differs" >&2; exit 1; }
done

cd "$workspace"
quarnpack_times=()
floor_times=()

if command -v hyperfine >/dev/null; then
    timer=hyperfine
    # One hyperfine call per round, each program once, so that the two
    # alternate; --export-json gives the times in seconds.
    quarnpack_command="'$quarnpack' $rom"
    floor_command="'$floor' . '$reference'"
    time_round() {
        local json=$tmp/round.json
        hyperfine -N --runs 1 --output=null --style=none --ignore-failure --export-json "$json" \
            "$@" >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
        # Prints "command<TAB>exit code<TAB>time in microseconds" per command.
        awk '/"command":/ { sub(/^[^:]*: "/, ""); sub(/",$/, ""); command = $0 }
             /"times": \[/ { getline; time = $1 + 0 }
             /"exit_codes": \[/ { getline; printf "%s\t%d\t%.0f\n", command, $1, time * 1e6 }' "$json"
    }
    for ((i = 0; i < runs + 1; ++i)); do
        if ((i % 2 == 0)); then order=("$quarnpack_command" "$floor_command"); else order=("$floor_command" "$quarnpack_command"); fi
        time_round "${order[@]}" >"$tmp/round.tsv"
        while IFS=$'\t' read -r command status micros; do
            ((status == 1)) || { echo "run.sh: '$command' exited with status $status, not 1" >&2; exit 1; }
            ((i > 0)) || continue  # the first round warms the caches
            if [[ $command == "$quarnpack_command" ]]; then quarnpack_times+=("$micros"); else floor_times+=("$micros"); fi
        done <"$tmp/round.tsv"
    done
else
    timer="a bash loop"
    now_micros() { local t=${EPOCHREALTIME/[.,]/}; echo "${t#0}"; }
    time_one() {
        local start end
        start=$(now_micros)
        expect_complete "$@" >/dev/null
        end=$(now_micros)
        echo $((end - start))
    }
    expect_complete "$quarnpack" "$rom" >/dev/null
    expect_complete "$floor" . "$reference" >/dev/null
    for ((i = 0; i < runs; ++i)); do
        if ((i % 2 == 0)); then
            quarnpack_times+=("$(time_one "$quarnpack" "$rom")")
            floor_times+=("$(time_one "$floor" . "$reference")")
        else
            floor_times+=("$(time_one "$floor" . "$reference")")
            quarnpack_times+=("$(time_one "$quarnpack" "$rom")")
        fi
    done
fi

median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -n | head -n 1; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

quarnpack_median=$(median "${quarnpack_times[@]}")
floor_median=$(median "${floor_times[@]}")
quarnpack_min=$(minimum "${quarnpack_times[@]}")
floor_min=$(minimum "${floor_times[@]}")

# strace -c ends its table with "... calls [errors] total".
strace_calls() { awk '$NF == "total" { print $4 }' "$1"; }
strace_top() { awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print $4, $NF }' "$1" | sort -rn | head -n 6 | awk '{ printf "%s%s %s", sep, $2, $1; sep = ", " }'; }
expect_complete strace -f -c -o "$tmp/quarnpack.strace" "$quarnpack" "$rom" >/dev/null
expect_complete strace -f -c -o "$tmp/floor.strace" "$floor" . "$reference" >/dev/null

echo "Quarnpack and its floor on the worst-case workspace, $runs alternating runs each ($timer)"
echo "  wall time, median:     Quarnpack $(ms "$quarnpack_median"), floor $(ms "$floor_median"), ratio $(ratio "$quarnpack_median" "$floor_median") (goal at most 1.5)"
echo "  wall time, minimum:    Quarnpack $(ms "$quarnpack_min"), floor $(ms "$floor_min"), ratio $(ratio "$quarnpack_min" "$floor_min")"
echo "  system calls, one run: Quarnpack $(strace_calls "$tmp/quarnpack.strace") (goal at most 2000), floor $(strace_calls "$tmp/floor.strace")"
echo "    Quarnpack: $(strace_top "$tmp/quarnpack.strace")"
echo "    floor:     $(strace_top "$tmp/floor.strace")"

if command -v valgrind >/dev/null; then
    # callgrind's out file ends with "totals: N", N the instructions run.
    instructions() { awk '/^totals:/ { print $2 }' "$1"; }
    expect_complete valgrind --tool=callgrind --callgrind-out-file="$tmp/quarnpack.callgrind" "$quarnpack" "$rom" >/dev/null 2>"$tmp/valgrind.err"
    expect_complete valgrind --tool=callgrind --callgrind-out-file="$tmp/floor.callgrind" "$floor" . "$reference" >/dev/null 2>"$tmp/valgrind.err"
    quarnpack_instructions=$(instructions "$tmp/quarnpack.callgrind")
    floor_instructions=$(instructions "$tmp/floor.callgrind")
    echo "  instructions, one run: Quarnpack $quarnpack_instructions, floor $floor_instructions, ratio $(ratio "$quarnpack_instructions" "$floor_instructions") (callgrind)"
else
    echo "  instructions:          valgrind is not installed (apt-get install -y valgrind)"
fi

echo "  in-order search of the block set instead: $("$linear_cost" "$workspace")"
