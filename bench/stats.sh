# Statistics the benchmark scripts print, sourced by each: numbers come one
# a line on standard input.

# The median.
median_of() {
    sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# The median, the quartiles and the extremes: "median q1 q3 lowest highest".
quantiles_of() {
    sort -g | awk '{ t[NR] = $1 } END {
        m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        q1 = t[int((NR + 3) / 4)]; q3 = t[int((3 * NR + 3) / 4)]
        printf "%s %s %s %s %s\n", m, q1, q3, t[1], t[NR] }'
}

# Per-round ratios summed up: "1.23 (middle half 1.10..1.30, all 0.90..1.80)".
ratio_summary() {
    local q
    read -r -a q <<<"$(quantiles_of)"
    awk -v m="${q[0]}" -v q1="${q[1]}" -v q3="${q[2]}" -v lo="${q[3]}" -v hi="${q[4]}" \
        'BEGIN { printf "%.2f (middle half %.2f..%.2f, all %.2f..%.2f)", m, q1, q3, lo, hi }'
}
