# Sourced by the benchmark scripts. report CSV TITLE prints one table from a hyperfine CSV export
# (command,mean,stddev,median,user,system,min,max): each command's median wall-clock time and mean
# processor time (user + system), and their ratios to those of the first command. On a busy machine the
# processor time is the steadier figure.
report() {
    local csv=$1 title=$2
    echo
    echo "$title"
    printf "  %-18s %12s %7s %12s %7s\n" "" "median wall" "ratio" "user+sys" "ratio"
    awk -F, 'NR > 1 {
        wall = $4; cpu = $5 + $6
        if (NR == 2) { rw = wall; rc = cpu }
        printf "  %-18s %9.1f ms %6.2fx %9.1f ms %6.2fx\n", $1, wall * 1000, wall / rw, cpu * 1000, cpu / rc
    }' "$csv"
}
