#!/usr/bin/env bash
# The full-screen chooser on 1,001,000 matches, in tmux. First, the processor time before its first page
# for '*', 'c*' and a name that every entry has ('caf'). Then filter mode: for every keystroke, the wall
# clock from sending the key to the moment the filter line shows it (the whole screen is drawn in one
# update), polled. The keys open filter mode, type words that narrow the list step by step, widen it
# again with Backspace, and move the bar. The same keys on a chooser of 10 entries give the cost of tmux
# and the polling alone, which on a loaded machine is most of it. Then the processor time of every key
# in the chooser's own state and page, without a terminal (bench/filter_bench; needs the build
# directory of QOP).
#
# usage: bench/chooser.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-chooser)
# Needs tmux. RUNS (default 3) sets the runs of the whole key sequence.
set -euo pipefail

qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-chooser}
runs=${RUNS:-3}
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }

big=$work/big
small=$work/small
if [ ! -s "$big/treedata.qop" ]; then
    mkdir -p "$big" "$small"
    LC_ALL=C awk 'BEGIN {
        for (i = 0; i < 1000; i++) {
            printf "/srv/c%03d\n", i
            for (j = 0; j < 1000; j++) printf "/srv/c%03d/Caf\xc3\xa9-c%03d\n", i, j
        }
    }' > "$big/treedata.qop"
    LC_ALL=C awk 'BEGIN { for (i = 0; i < 10; i++) printf "/srv/c%03d/Caf\xc3\xa9-c%03d\n", i, i }' \
        > "$small/treedata.qop"
fi

tmp=$(mktemp -d)
sock=qop-bench-chooser-$$
tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 30 -s bench "sleep 100000"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT

now() { date +%s%N; }
last_line() { tmux -L "$sock" capture-pane -p -t bench:1 -S 29 -E 29 2>/dev/null; }
# key NAME SHOWN: sends the key and prints the milliseconds until the bottom line reads SHOWN.
key() {
    local start polls=0
    start=$(now)
    tmux -L "$sock" send-keys -t bench:1 "$1"
    # The pane's lines come without trailing blanks.
    local want
    want=$(printf '%s' "$2" | sed 's/ *$//')
    until [ "$(last_line)" = "$want" ]; do
        polls=$((polls + 1))
        [ "$polls" -lt 100000 ] || { echo "$0: the screen never showed '$2'" >&2; exit 1; }
    done
    echo "$(( ($(now) - start) / 1000 ))" | awk '{ printf "%.1f\n", $1 / 1000 }'
}
# session HOME OUT: one run of the keys, one time per line of OUT.
session() {
    local home=$1 out=$2 text="" polls=0
    tmux -L "$sock" new-window -d -t bench:1 "cd /; exec env HOME=$home TERM=screen LC_ALL=C.UTF-8 $qop 'c*'"
    until last_line | grep -q "Please choose one"; do
        polls=$((polls + 1))
        [ "$polls" -lt 100000 ] || { echo "$0: no chooser" >&2; exit 1; }
    done
    key / "/" >> "$out"
    for k in c 0 1 Space c 9 9 Space e; do
        if [ "$k" = Space ]; then text="$text "; else text="$text$k"; fi
        key "$k" "/$text" >> "$out"
    done
    for _ in 1 2 3 4 5 6 7 8 9; do
        text=${text%?}
        key BSpace "/$text" >> "$out"
    done
    tmux -L "$sock" send-keys -t bench:1 C-c 2>/dev/null
    sleep 0.2
}
# first_page HOME QUERY: the processor seconds that qop QUERY has used when its first page is on the
# screen, read from /proc at that moment: what it folds for filter mode afterwards, while it waits for a
# key, is not counted.
first_page() {
    local polls=0 pid
    tmux -L "$sock" new-window -d -t bench:1 "cd /; exec env HOME=$1 TERM=screen LC_ALL=C.UTF-8 $qop '$2'"
    pid=$(tmux -L "$sock" display-message -p -t bench:1 '#{pane_pid}')
    until last_line | grep -q "Please choose one"; do
        polls=$((polls + 1))
        [ "$polls" -lt 100000 ] || { echo "$0: no chooser for $2" >&2; exit 1; }
    done
    # utime and stime, the 14th and 15th fields, in clock ticks; the name field holds no blank here.
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f\n", ($14 + $15) / hz }' "/proc/$pid/stat"
    tmux -L "$sock" send-keys -t bench:1 C-c 2>/dev/null
    # The next run takes the window's number: wait until it has gone.
    while tmux -L "$sock" list-windows -t bench -F '#{window_index}' 2>/dev/null | grep -qx 1; do sleep 0.01; done
}
for ((i = 0; i < runs; i++)); do
    first_page "$big" '*' >> "$tmp/page-all"
    first_page "$big" 'c*' >> "$tmp/page-c"
    first_page "$big" 'caf' >> "$tmp/page-caf"
done
echo "First page of the chooser on $(wc -l < "$big/treedata.qop") matches, processor time when it shows, $runs runs:"
for q in all c caf; do
    case $q in all) name="qop '*'" ;; c) name="qop 'c*'" ;; caf) name="qop caf" ;; esac
    sort -n "$tmp/page-$q" | awk -v name="$name" '{ v[NR] = $1 }
        END { printf "  %-12s median %6.3f s  (%.3f-%.3f s)\n", name, v[int((NR + 1) / 2)], v[1], v[NR] }'
done
echo

for ((i = 0; i < runs; i++)); do
    session "$big" "$tmp/big"
    session "$small" "$tmp/small"
done
stats() {
    sort -n "$1" | awk '{ v[NR] = $1; s += $1 } END { printf "median %6.1f ms  mean %6.1f ms  max %6.1f ms  (%d keys)\n", v[int((NR + 1) / 2)], s / NR, v[NR], NR }'
}
lines=$(wc -l < "$big/treedata.qop")
echo "Filter mode, wall clock from a key to its screen in tmux, $runs runs of 19 keys:"
printf "  %-22s %s\n" "$lines matches" "$(stats "$tmp/big")"
printf "  %-22s %s\n" "10 matches" "$(stats "$tmp/small")"
# The first character of the first word scans every entry.
printf "  %-22s %s\n" "first character only" "$(awk 'NR % 19 == 2' "$tmp/big" | sort -n | tr '\n' ' ')ms"

build=$(dirname "$qop")
if [ -f "$build/CMakeCache.txt" ]; then
    [ -x "$build/filter_bench" ] || cmake --build "$build" --target filter_bench >/dev/null
    echo
    "$build/filter_bench" | sed 's/^  /  /'
fi
