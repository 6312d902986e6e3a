#!/usr/bin/env bash
# The query path side by side, in one hyperfine run per comparison: every query class on tree files of
# 1,000,000 and 5,000,000 real-looking lines (bench/gen-names.sh; __pycache__ ends about 14 % of them)
# against the equivalent LC_ALL=C grep -i with its output in a file, the no-match query against cat;
# several words against the last one alone; a query that finds no near miss either against grep -i;
# the peak memory of the query with the most matches; the time from start to the full-screen chooser's
# first page on 1,000,000 matches (in tmux); and start-up (qop -V, a query on a 100-line tree file)
# against /bin/true in a UTF-8 locale.
#
# usage: bench/query.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-query), generated on the first run
# Needs hyperfine; GNU time (/usr/bin/time) for the memory figures and tmux for the chooser, each
# left out when missing. RUNS (default 10) sets the runs
# per command, SIZES (default "1000000 5000000") the tree-file sizes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-query}
runs=${RUNS:-10}
sizes=${SIZES:-1000000 5000000}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every run in the C locale, grep's fastest; qop matches by characters as in a UTF-8 locale, which it
# takes from QOPCODEPAGE, so that no second program runs in front of either.
export LC_ALL=C QOPCODEPAGE=65001

# name | grep -i pattern that selects the same lines
queries=(
    "zqxjk|zqxjk"
    "kernel-headers|kernel-headers"
    "__pycache__|__pycache__"
    "l*b|/l[^/]*b$"
    "*x*|x[^/]*$"
    "src/li|src/li[^/]*$"
)

for size in $sizes; do
    home=$work/h$size
    file=$home/treedata.qop
    if [ ! -s "$file" ]; then
        mkdir -p "$home"
        "$here/gen-names.sh" "$size" > "$file"
    fi
    cat "$file" >/dev/null
    export HOME=$home
    for q in "${queries[@]}"; do
        name=${q%%|*}
        pattern=${q#*|}
        found=$("$qop" -GN -od "$name" | wc -l) # a search that finds nothing fails
        cmds=(-n "grep -i" "grep -i $pattern $file" -n "qop -od" "$qop -GN -od $name")
        [ "$name" = zqxjk ] && cmds+=(-n "cat" "cat $file")
        hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" \
            --export-csv "$tmp/q.csv" "${cmds[@]}" >/dev/null
        report "$tmp/q.csv" "$size lines, qop -od '$name' ($found matches) against grep -i '$pattern' > file:"
        if [ "$name" = zqxjk ]; then
            awk -F, '$1 == "qop -od" { q = $4; qc = $5 + $6 } $1 == "cat" { c = $4; cc = $5 + $6 }
                END { printf "  qop / cat: %.2fx wall, %.2fx user+sys\n", q / c, qc / cc }' "$tmp/q.csv"
        fi
    done
    # Several words against the last one alone: the earlier words are tested only on the lines whose
    # last component matches (target: 1.1x the processor time at most).
    for pair in "src|alice webshop src" "__pycache__|alice webshop __pycache__"; do
        one=${pair%%|*}
        several=${pair#*|}
        hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" --export-csv "$tmp/w.csv" \
            -n "qop -od $one" "$qop -GN -od $one" -n "qop -od $several" "$qop -GN -od $several" >/dev/null
        report "$tmp/w.csv" "$size lines, several words against the last alone:"
    done
    # A query that finds nothing, not even a near miss: the search, then the near-miss pass over the same
    # map, against grep -i of the word (target: 3x the processor time at most).
    for word in zqxjk qqq hqlpxrs; do
        hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" --export-csv "$tmp/n.csv" \
            -n "grep -i $word" "grep -i $word $file" -n "qop -od $word" "$qop -GN -od $word" >/dev/null
        report "$tmp/n.csv" "$size lines, no match and no near miss for $word, against grep -i:"
    done
    if command -v /usr/bin/time >/dev/null; then
        kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
        base=$(kb "$qop" -GN -od zqxjk || true)
        peak=$(kb "$qop" -GN -od __pycache__)
        found=$("$qop" -GN -od __pycache__ | wc -l)
        echo
        echo "Peak memory, $size lines: no match $base kB, __pycache__ $peak kB ($found matches):"
        awk -v b="$base" -v p="$peak" -v n="$found" \
            'BEGIN { printf "  %.1f MB over the no-match run, %.0f bytes per match\n", (p - b) / 1024, (p - b) * 1024 / n }'
    fi
done

# The chooser: a million distinct perfect matches, in no useful order; the clock stops when the page
# line shows. The processor time of the same search dumped (-od) tells the search from the screen.
if command -v tmux >/dev/null; then
    chooser=$work/chooser
    if [ ! -s "$chooser/treedata.qop" ]; then
        mkdir -p "$chooser"
        awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "/data/set%03d/dir%07d/cache\n", i % 1000, (i * 7919) % 1000000 }' \
            > "$chooser/treedata.qop"
    fi
    cat "$chooser/treedata.qop" >/dev/null
    session=qop-bench-$$
    echo
    echo "Full-screen chooser on 1,000,000 matches, seconds from start to the first page:"
    for attempt in 1 2 3; do
        tmux new-session -d -s "$session" -x 100 -y 30 \
            "env -i HOME=$chooser PATH=$PATH TERM=xterm LC_ALL=C.UTF-8 bash --norc --noprofile"
        sleep 0.5
        start=$(date +%s%N)
        tmux send-keys -t "$session" "$qop -GN cache" Enter
        until tmux capture-pane -p -t "$session" | grep -q "Page "; do sleep 0.01; done
        end=$(date +%s%N)
        tmux send-keys -t "$session" Escape
        sleep 0.3
        tmux kill-session -t "$session"
        awk -v ns=$((end - start)) 'BEGIN { printf "  %.3f s\n", ns / 1e9 }'
    done
    HOME=$chooser hyperfine -N --style basic --warmup 1 --runs 5 --output=pipe --export-csv "$tmp/c.csv" \
        -n "qop -od (1M matches)" "$qop -GN -od cache" >/dev/null
    report "$tmp/c.csv" "The same search dumped:"
fi

# Start-up: a UTF-8 locale as a user has it, a tree file of 100 lines.
small=$work/small
mkdir -p "$small"
"$here/gen-names.sh" 100 > "$small/treedata.qop"
export HOME=$small
LC_ALL=C.UTF-8 LANG=C.UTF-8 QOPCODEPAGE= hyperfine -N --style basic --warmup 20 --runs $((runs * 20)) \
    --export-csv "$tmp/start.csv" \
    -n "/bin/true" "/bin/true" -n "qop -V" "$qop -V" -n "qop -od src" "$qop -GN -od src" >/dev/null
report "$tmp/start.csv" "Start-up in a UTF-8 locale (ratio to /bin/true):"
