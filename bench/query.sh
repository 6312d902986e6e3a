#!/usr/bin/env bash
# The query path side by side, in one hyperfine run per kind of tree file: every query class on tree
# files of 1,000,000 real-looking lines (bench/gen-names.sh, a few projects renamed beyond ASCII:
# Mélangé, Łódź, Résumé; __pycache__ ends about 14 % of the lines) against the LC_ALL=C grep -i that
# selects the same lines, both writing into a file; the query that finds nothing (-X: no near misses)
# against cat FILE > /dev/null and LC_ALL=C grep -F -c; tab completion (qop --complete) against that
# query; the peak memory of the query that finds nothing and of the one with the most matches; the
# time from start to the full-screen chooser's first page on 1,000,000 matches (in tmux); and start-up
# (qop -V, a query on a 100-line tree file) against /bin/true in a UTF-8 locale. On the written-aged
# file also several words against the last one alone, and a query that finds no near miss either
# against grep -i of its word.
#
# The same lines are searched in five files, as a tree file is found on a disk:
#   written         in one large write, as a scan writes it (its pages fresh in the page cache);
#   written-aged    the same, dropped from the page cache and read back in, as a file that has been
#                   read at every jump since it was written: each run drops it (dd oflag=nocache, which
#                   asks the kernel to let go of that file's pages) and reads it with cat;
#   appended        written line by line, one write(2) per line, as a file grown by adds and visits;
#   appended-aged   the same, dropped and read back in;
#   shuffled-aged   in no order, in one write, dropped and read back in.
# The cat of a file is dd of=/dev/null with cat's 128 KiB blocks, so that one hyperfine run can send
# everything else's output into a file (grep stops at the first match when it writes to /dev/null).
#
# usage: bench/query.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-query), generated on the first run
# Needs hyperfine; GNU time (/usr/bin/time) for the memory figures and tmux for the chooser, each
# left out when missing. RUNS (default 10) sets the runs per command, SIZES (default 1000000) the
# tree-file sizes, KINDS the kinds of file.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-query}
runs=${RUNS:-10}
sizes=${SIZES:-1000000}
kinds=${KINDS:-written written-aged appended appended-aged shuffled-aged}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every run in the C locale, grep's fastest; qop matches by characters as in a UTF-8 locale, which it
# takes from QOPCODEPAGE, so that no second program runs in front of either.
export LC_ALL=C QOPCODEPAGE=65001

# class | qop's arguments | grep's arguments (the lines they select are the same)
queries=(
    "none|-X zqxjk|-F -c zqxjk"
    "rare|kernel-headers|-i kernel-headers"
    "common|__pycache__|-i __pycache__"
    "l*b|l*b|-i /l[^/]*b$"
    "*x*|*x*|-i x[^/]*$"
    "src/li|src/li|-i src/li[^/]*$"
    "accents|mélangé|-i mélangé"
    "non-ASCII first|łódź|-i Łódź"
    "-I|-I resume|-i 'r\(e\|é\)sum\(e\|é\)'"
)

# Lets go of the file's pages in the page cache and reads it back in.
age() {
    dd of="$1" oflag=nocache conv=notrunc,fdatasync count=0 status=none
    cat "$1" >/dev/null
}

for size in $sizes; do
    lines=$work/lines-$size
    if [ ! -s "$lines" ]; then
        mkdir -p "$work"
        "$here/gen-names.sh" "$size" |
            sed 's|/mailer-|/Mélangé-|; s|/billing-|/Łódź-|; s|/inventory-|/Résumé-|' |
            tr '/' '\001' | LC_ALL=C sort | tr '\001' '/' >"$lines"
    fi
    for kind in $kinds; do
        home=$work/$size-$kind
        file=$home/treedata.qop
        if [ ! -s "$file" ]; then
            mkdir -p "$home"
            case $kind in
                written*) dd if="$lines" of="$file" bs=1G iflag=fullblock status=none ;;
                appended*) awk '{ print; fflush() }' "$lines" >"$file" ;;
                shuffled*) shuf --random-source=<(yes) "$lines" | dd of="$file" bs=1G iflag=fullblock status=none ;;
            esac
        fi
        case $kind in
            *-aged) age "$file" ;;
            *) cat "$file" >/dev/null ;;
        esac
        export HOME=$home
        cmds=(-n "cat" "dd if=$file of=/dev/null bs=128K status=none")
        for q in "${queries[@]}"; do
            IFS='|' read -r class args pattern <<<"$q"
            cmds+=(-n "grep $class" "grep $pattern $file" -n "qop $class" "$qop -GN -od $args")
        done
        cmds+=(-n "complete kern" "$qop --complete kern")
        hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" \
            --export-csv "$tmp/q.csv" "${cmds[@]}" >/dev/null
        echo
        echo "$size lines, $kind: processor time (user + system), mean of $runs runs"
        printf "  %-17s %9s %11s %11s %7s\n" class matches qop grep ratio
        for q in "${queries[@]}"; do
            IFS='|' read -r class args _ <<<"$q"
            # shellcheck disable=SC2086 # the arguments are words, not to be globbed
            found=$(set -f; "$qop" -GN -od $args | wc -l)
            awk -F, -v c="$class" -v n="$found" '$1 == "qop " c { q = $5 + $6 } $1 == "grep " c { g = $5 + $6 }
                END { printf "  %-17s %9d %8.1f ms %8.1f ms %6.2fx\n", c, n, q * 1000, g * 1000, q / g }' "$tmp/q.csv"
        done
        awk -F, '$1 == "qop none" { q = $5 + $6 } $1 == "cat" { c = $5 + $6 } $1 == "complete kern" { k = $5 + $6 }
            END { printf "  no match / cat: %.2fx (cat %.1f ms); qop --complete kern / no match: %.2fx (%.1f ms)\n",
                         q / c, c * 1000, k / q, k * 1000 }' "$tmp/q.csv"
        [ "$kind" = written-aged ] || continue
        # Several words against the last one alone: the earlier words are tested only on the lines whose
        # last component matches (target: 1.1x the processor time at most).
        for pair in "src|alice webshop src" "__pycache__|alice webshop __pycache__"; do
            one=${pair%%|*}
            several=${pair#*|}
            hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" --export-csv "$tmp/w.csv" \
                -n "qop -od $one" "$qop -GN -od $one" -n "qop -od $several" "$qop -GN -od $several" >/dev/null
            report "$tmp/w.csv" "$size lines, $kind, several words against the last alone:"
        done
        # A query that finds nothing, not even a near miss: the search, then the near-miss pass over the
        # same file, against grep -i of the word (target: 3x the processor time at most).
        for word in zqxjk qqq hqlpxrs; do
            hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output="$tmp/out" --export-csv "$tmp/n.csv" \
                -n "grep -i $word" "grep -i $word $file" -n "qop -od $word" "$qop -GN -od $word" >/dev/null
            report "$tmp/n.csv" "$size lines, $kind, no match and no near miss for $word, against grep -i:"
        done
    done
    if command -v /usr/bin/time >/dev/null; then
        export HOME=$work/$size-written-aged
        kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
        base=$(kb "$qop" -GN -od -X zqxjk || true)
        peak=$(kb "$qop" -GN -od __pycache__)
        found=$("$qop" -GN -od __pycache__ | wc -l)
        echo
        echo "Peak resident memory, $size lines: no match $base kB, __pycache__ $peak kB ($found matches):"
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
