#!/usr/bin/env bash
# Quarnpack against the floors of its file work, on the worst-case workspace
# (8871 distinct blocks in areas 000 to 034, repeats after them).
#
#   bench/run.sh [BUILD_DIR]        BUILD_DIR defaults to build
#   TMPDIR=/some/disk bench/run.sh  on a disk rather than the usual /tmp
#
# BASELINE=/path/to/Quarnpack adds another build's Quarnpack (say, main's)
# to every round, over outputs that all change, and prints Quarnpack's
# ratio to it and its system calls.
#
# RUNS (default 15) sets how many rounds are timed. A round runs, in an
# order that turns from round to round, Quarnpack over outputs that all
# change, the floor (stdio and the output layer), the tight floor (raw
# system calls, static, the same work and guarantees) and Quarnpack and the
# tight floor again over outputs already up to date; the outputs are put back before each run that writes them, outside
# the timing. Prints the median wall times, the median of the per-round
# ratios with their spread, the system calls of one run of each (strace),
# instruction counts (callgrind, when valgrind is installed) and what an
# in-order search of the block set would compare. Exits non-zero only when
# something fails to run or a floor's outputs differ from Quarnpack's. BUILD_DIR must be configured (cmake -S . -B build);
# the script builds the programs it runs, the benchmark ones being out of the
# default build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/stats.sh"

build=$(cd "${1:-build}" && pwd) || { echo "run.sh: no build folder '${1:-build}'; configure one first" >&2; exit 2; }
runs=${RUNS:-15}
quarnpack=$build/bin/Quarnpack
floor=$build/bench/quarn_bench_floor
tight=$build/bench/quarn_bench_tight_floor
linear_cost=$build/bench/quarn_bench_linear_search_cost
make_workspace=$build/tools/make_workspace
rom=overworld.sfc

cmake --build "$build" -j 2 --target Quarnpack quarn_bench_floor quarn_bench_tight_floor quarn_bench_linear_search_cost make_workspace >/dev/null ||
    { echo "run.sh: building the benchmark in '$build' failed" >&2; exit 2; }
for program in "$quarnpack" "$floor" "$tight" "$linear_cost" "$make_workspace"; do
    [[ -x $program ]] || { echo "run.sh: $program is missing" >&2; exit 2; }
done
baseline=${BASELINE:-}
if [[ -n $baseline && ! -x $baseline ]]; then echo "run.sh: BASELINE $baseline is no program" >&2; exit 2; fi
for tool in strace hyperfine; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (apt-get install -y $tool)" >&2; exit 2; }
done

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

# The tight floor must write what Quarnpack writes.
cp -a "$workspace" "$tmp/tight"
(cd "$tmp/tight" && expect_complete "$tight" . "$reference" >"$tmp/tight-console.txt")
cmp -s "$tmp/tight-console.txt" "$reference/console.txt" || { echo "run.sh: the tight floor's console text differs" >&2; exit 1; }
for file in "$reference"/OW*.q32 "$reference/Quarnpack-log.txt" "$reference/$rom"; do
    cmp -s "$file" "$tmp/tight/${file##*/}" || { echo "run.sh: the tight floor's ${file##*/} differs" >&2; exit 1; }
done
# Its lock file is there, cut back as Quarnpack leaves it, and no other file.
[[ -f $tmp/tight/.quarn-lock && ! -s $tmp/tight/.quarn-lock ]] || { echo "run.sh: the tight floor leaves no empty lock file" >&2; exit 1; }
[[ $(ls -A "$tmp/tight") == $(ls -A "$reference" | grep -vx -e console.txt -e floor-outputs.bin) ]] ||
    { echo "run.sh: the tight floor leaves other files than Quarnpack" >&2; exit 1; }
rm -rf "$tmp/tight"

cd "$workspace"
# Outputs of an earlier run that all differ from the new ones (zero Q32
# files, the blank ROM), put back before each timed run that writes them;
# and outputs already up to date, for a second run.
cp -p "$rom" "$tmp/blank.sfc"
printf '%s\n' 'cd "$1" && rm -f ./*.tmp-quarn && cp -p "$2" overworld.sfc &&' \
    'for n in $(seq -w 0 159); do head -c 512 /dev/zero >"OW$(printf %03d $((10#$n))).q32"; done' >"$tmp/stale.sh"
printf '%s\n' 'cd "$1" && "$2" overworld.sfc >/dev/null; true' >"$tmp/fresh.sh"
stale_prepare="bash $tmp/stale.sh $workspace $tmp/blank.sfc"
fresh_prepare="bash $tmp/fresh.sh $workspace $quarnpack"

# One hyperfine call per round, each program once, in an order that turns
# round by round; --export-json gives the times in seconds.
first_command="'$quarnpack' $rom"
second_command="'$quarnpack' $rom "  # the same run, told apart by the space
floor_command="'$floor' . '$reference'"
tight_command="'$tight' . '$reference'"
tight_second_command="'$tight' . '$reference' "  # over outputs up to date
commands=("$first_command" "$floor_command" "$tight_command" "$second_command" "$tight_second_command")
prepares=("$stale_prepare" "$stale_prepare" "$stale_prepare" "$fresh_prepare" "$fresh_prepare")
if [[ -n $baseline ]]; then
    commands+=("'$baseline' $rom  ")  # told apart from the others by the spaces
    prepares+=("$stale_prepare")
fi
time_round() {
    local json=$tmp/round.json args=() k
    for k in "$@"; do args+=(--prepare "${prepares[k]}"); done
    for k in "$@"; do args+=("${commands[k]}"); done
    hyperfine -N --runs 1 --output=null --style=none --ignore-failure --export-json "$json" "${args[@]}" \
        >/dev/null 2>"$tmp/hyperfine.err" || { cat "$tmp/hyperfine.err" >&2; exit 1; }
    # Prints "exit code<TAB>time in microseconds" per command, in order.
    awk '/"times": \[/ { getline; time = $1 + 0 }
         /"exit_codes": \[/ { getline; printf "%d\t%.0f\n", $1, time * 1e6 }' "$json"
}
first_times=() floor_times=() tight_times=() second_times=() tight_second_times=() baseline_times=()
for ((i = 0; i < runs + 1; ++i)); do
    order=("${!commands[@]}")
    for ((r = 0; r < i % ${#commands[@]}; ++r)); do order=("${order[@]:1}" "${order[0]}"); done
    time_round "${order[@]}" >"$tmp/round.tsv"
    n=0
    while IFS=$'\t' read -r status micros; do
        k=${order[n]}
        n=$((n + 1))
        ((status == 1)) || { echo "run.sh: '${commands[k]}' exited with status $status, not 1" >&2; exit 1; }
        ((i > 0)) || continue  # the first round warms the caches
        case $k in
        0) first_times+=("$micros") ;; 1) floor_times+=("$micros") ;;
        2) tight_times+=("$micros") ;; 3) second_times+=("$micros") ;;
        4) tight_second_times+=("$micros") ;; 5) baseline_times+=("$micros") ;;
        esac
    done <"$tmp/round.tsv"
done

median() { printf '%s\n' "$@" | median_of; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The median of the per-round ratios a[k] / b[k], with the spread of the
# middle half of them and their extremes.
ratios() {
    local -n a=$1 b=$2
    local k
    for ((k = 0; k < ${#a[@]}; ++k)); do awk -v x="${a[k]}" -v y="${b[k]}" 'BEGIN { printf "%.4f\n", x / y }'; done |
        ratio_summary
}

# strace -c ends its table with "... calls [errors] total".
strace_calls() { awk '$NF == "total" { print $4 }' "$1"; }
strace_top() { awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print $4, $NF }' "$1" | sort -rn | head -n 6 | awk '{ printf "%s%s %s", sep, $2, $1; sep = ", " }'; }
bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
expect_complete strace -f -c -o "$tmp/quarnpack.strace" "$quarnpack" "$rom" >/dev/null
bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
expect_complete strace -f -c -o "$tmp/floor.strace" "$floor" . "$reference" >/dev/null
bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
expect_complete strace -f -c -o "$tmp/tight.strace" "$tight" . "$reference" >/dev/null
expect_complete strace -f -c -o "$tmp/second.strace" "$quarnpack" "$rom" >/dev/null
expect_complete strace -f -c -o "$tmp/tight-second.strace" "$tight" . "$reference" >/dev/null

echo "Quarnpack and its floors on the worst-case workspace, $runs rounds, the ${#commands[@]} runs of a round in turning order (hyperfine)"
echo "  wall time, median:     Quarnpack $(ms "$(median "${first_times[@]}")"), tight floor $(ms "$(median "${tight_times[@]}")"), floor $(ms "$(median "${floor_times[@]}")"), second run on unchanged inputs $(ms "$(median "${second_times[@]}")"), tight floor on them $(ms "$(median "${tight_second_times[@]}")")"
echo "  Quarnpack / tight floor:  $(ratios first_times tight_times) (goal at most 1.25)"
echo "  up to date, Quarnpack / tight floor: $(ratios second_times tight_second_times) (goal at most 1.25)"
echo "  Quarnpack / floor:        $(ratios first_times floor_times)"
echo "  second run / first run:   $(ratios second_times first_times)"
echo "  system calls, one run: Quarnpack $(strace_calls "$tmp/quarnpack.strace") (goal at most 2000), floor $(strace_calls "$tmp/floor.strace"), tight floor $(strace_calls "$tmp/tight.strace"); up to date: Quarnpack $(strace_calls "$tmp/second.strace"), tight floor $(strace_calls "$tmp/tight-second.strace")"
if [[ -n $baseline ]]; then
    bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
    expect_complete strace -f -c -o "$tmp/baseline.strace" "$baseline" "$rom" >/dev/null
    echo "  Quarnpack / BASELINE:     $(ratios first_times baseline_times) (BASELINE $(ms "$(median "${baseline_times[@]}")"), $baseline)"
    echo "    system calls, one run: BASELINE $(strace_calls "$tmp/baseline.strace"): $(strace_top "$tmp/baseline.strace")"
fi
echo "    Quarnpack: $(strace_top "$tmp/quarnpack.strace")"
echo "    floor:     $(strace_top "$tmp/floor.strace")"
echo "    tight:     $(strace_top "$tmp/tight.strace")"

if command -v valgrind >/dev/null; then
    # callgrind's out file ends with "totals: N", N the instructions run.
    instructions() { awk '/^totals:/ { print $2 }' "$1"; }
    bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
    expect_complete valgrind --tool=callgrind --callgrind-out-file="$tmp/quarnpack.callgrind" "$quarnpack" "$rom" >/dev/null 2>"$tmp/valgrind.err"
    bash "$tmp/stale.sh" "$workspace" "$tmp/blank.sfc"
    expect_complete valgrind --tool=callgrind --callgrind-out-file="$tmp/floor.callgrind" "$floor" . "$reference" >/dev/null 2>"$tmp/valgrind.err"
    quarnpack_instructions=$(instructions "$tmp/quarnpack.callgrind")
    floor_instructions=$(instructions "$tmp/floor.callgrind")
    echo "  instructions, one run: Quarnpack $quarnpack_instructions, floor $floor_instructions, ratio $(ratio "$quarnpack_instructions" "$floor_instructions") (callgrind)"
else
    echo "  instructions:          valgrind is not installed (apt-get install -y valgrind)"
fi

echo "  in-order search of the block set instead: $("$linear_cost" "$workspace")"
