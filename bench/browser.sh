#!/usr/bin/env bash
# The tree browser on a tree file of 1,000,000 directories:
# - the tree dump: reading, building, sorting, laying out and printing the whole tree (qop -gd, wide
#   and compact), side by side with sort and wc on the same file;
# - memory: the peak resident size of the dump less that of the dump of an empty tree file, per
#   directory;
# - the first screen: from the start of qop -g in tmux to the moment its status line is on the screen
#   (wall clock, polled), and the processor time of that run (it is ended with Esc at once), for the
#   ordered file, the shuffled one, and qop -g 'c*' on a tree file of 1,001,000 names that begin with c
#   (the tree built from the match list).
# - the phases of the tree's making in processor time (bench/tree_bench: reading and building, ordering,
#   laying out), for the ordered file and the shuffled one; needs the build directory of QOP.
# The files are generated once: 100 projects of 100 directories of 98 leaves each (depth first, as a
# scan writes it), one flat directory of 9,900 entries, a few UTF-8 names. A shuffled copy shows the
# cost of building when the lines come in no useful order.
#
# usage: bench/browser.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-browser, with -Nm behind it for
#            MILLIONS=N)
# MILLIONS (default 1) scales the files: MILLIONS=10 gives ten times the projects, 9.9 million lines.
# Needs hyperfine, tmux and /usr/bin/time. RUNS (default 10) sets the runs per dump command,
# SCREENS (default 7) the runs per first screen; the first screens of the three kinds take turns.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
millions=${MILLIONS:-1}
work=${2:-/tmp/qop-bench-browser}
[ "$millions" = 1 ] || work=$work-${millions}m
runs=${RUNS:-10}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }

sorted=$work/sorted
shuffled=$work/shuffled
# Files from before the lines were absolute Linux paths are made again.
if [ ! -s "$sorted/treedata.qop" ] || [ "$(head -c 1 "$sorted/treedata.qop")" != / ]; then
    mkdir -p "$sorted" "$shuffled"
    LC_ALL=C awk -v projects=$((100 * millions)) 'BEGIN {
        split("src|lib|café|日本語|Мои документы", w, "|")
        for (i = 0; i < projects; i++) {
            p = sprintf(projects > 100 ? "/home/user/project %04d" : "/home/user/project %02d", i)
            print p
            for (j = 0; j < 100; j++) {
                d = sprintf("%s/%s-%02d", p, w[j % 5 + 1], j)
                print d
                for (k = 0; k < 98; k++) printf "%s/leaf%02d\n", d, k
            }
        }
        for (i = 0; i < 9900; i++) printf "/flat/entry %04d\n", i
    }' > "$sorted/treedata.qop"
    shuf --random-source=<(yes) "$sorted/treedata.qop" > "$shuffled/treedata.qop"
fi
matches=$work/matches
if [ ! -s "$matches/treedata.qop" ]; then
    mkdir -p "$matches"
    LC_ALL=C awk 'BEGIN {
        for (i = 0; i < 1000; i++) {
            printf "/srv/c%03d\n", i
            for (j = 0; j < 1000; j++) printf "/srv/c%03d/c%03d\n", i, j
        }
    }' > "$matches/treedata.qop"
fi
empty=$work/empty
mkdir -p "$empty"
: > "$empty/treedata.qop"
lines=$(wc -l < "$sorted/treedata.qop")
file=$sorted/treedata.qop
cat "$file" "$shuffled/treedata.qop" >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

hyperfine -N --style basic --warmup 2 --runs "$runs" --export-csv "$tmp/dump.csv" \
    -n "sort" "env LC_ALL=C sort -o /dev/null $file" \
    -n "wc -l" "wc -l $file" \
    -n "qop -gd" "env HOME=$sorted $qop -gd" \
    -n "qop -gd -Tc" "env HOME=$sorted $qop -gd -Tc" \
    -n "qop -gd shuffled" "env HOME=$shuffled $qop -gd" >/dev/null

report "$tmp/dump.csv" "Tree dump of a $lines-line tree file (median, ratio to sort):"

# The same lines in scan order and shuffled, side by side in one run: the ratio of processor time is
# what the order of the lines costs.
hyperfine -N --style basic --warmup 1 --runs "$runs" --export-csv "$tmp/order.csv" \
    -n "qop -gd" "env HOME=$sorted $qop -gd" \
    -n "qop -gd shuffled" "env HOME=$shuffled $qop -gd" >/dev/null
report "$tmp/order.csv" "Tree dump, scan order against shuffled lines (ratio to scan order):"
printf "  dump size: %s lines, %s bytes\n" "$(HOME=$sorted "$qop" -gd | wc -l)" "$(HOME=$sorted "$qop" -gd | wc -c)"

# Memory. The compact dump has one line per directory and one for the root.
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is needed" >&2; exit 1; }
dirs=$(($(HOME=$sorted "$qop" -gd -Tc | wc -l) - 1))
peak() { env HOME="$1" /usr/bin/time -f %M -o "$tmp/peak" "$qop" -gd >/dev/null && cat "$tmp/peak"; }
base=$(peak "$empty")
echo
echo "Memory of the tree ($dirs directories; peak resident size of qop -gd less ${base} KiB for an empty tree):"
for kind in sorted shuffled; do
    kib=$(peak "$work/$kind")
    printf "  %-18s %8s KiB  %5.1f bytes per directory\n" "$kind" "$kib" \
        "$(echo "($kib - $base) * 1024 / $dirs" | bc -l)"
done

# First screens.
command -v tmux >/dev/null || { echo "$0: tmux is needed" >&2; exit 1; }
screens=${SCREENS:-7}
sock=qop-bench-browser-$$
tmux -L "$sock" -f /dev/null new-session -d -x 100 -y 30 -s bench "sleep 100000"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
# first_screen HOME ARGS: prints the wall-clock and the processor seconds to the first screen.
first_screen() {
    local home=$1 args=$2 polls=0 end
    rm -f "$tmp/start" "$tmp/cpu"
    tmux -L "$sock" new-window -d -t bench:1 "date +%s%N > $tmp/start; cd /; exec env HOME=$home TERM=screen \
        /usr/bin/time -f '%U %S' -o $tmp/cpu $qop -g $args"
    until tmux -L "$sock" capture-pane -p -t bench:1 2>/dev/null | grep -q -- '^-\{40\}'; do
        polls=$((polls + 1))
        [ "$polls" -lt 20000 ] || { echo "$0: no first screen for qop -g $args" >&2; exit 1; }
    done
    end=$(date +%s%N)
    tmux -L "$sock" send-keys -t bench:1 Escape
    until [ -n "$(tail -n 1 "$tmp/cpu" 2>/dev/null | awk 'NF == 2')" ]; do sleep 0.01; done
    # The last line: time puts a line in front when the exit status is not 0.
    tail -n 1 "$tmp/cpu" | awk -v s="$(cat "$tmp/start")" -v e="$end" '{ printf "%.3f %.3f\n", (e - s) / 1e9, $1 + $2 }'
}
for ((i = 0; i < screens; i++)); do
    first_screen "$sorted" "" >> "$tmp/sorted"
    first_screen "$shuffled" "" >> "$tmp/shuffled"
    first_screen "$matches" "'c*'" >> "$tmp/matches"
done
echo
echo "First screen of the browser in tmux, $screens runs (median, range; processor time median):"
for kind in sorted shuffled matches; do
    case $kind in
    sorted) name="qop -g" ;;
    shuffled) name="qop -g shuffled" ;;
    matches) name="qop -g 'c*'" ;;
    esac
    cpu=$(sort -n -k2 "$tmp/$kind" | awk '{ c[NR] = $2 } END { print c[int((NR + 1) / 2)] }')
    sort -n "$tmp/$kind" | awk -v name="$name" -v cpu="$cpu" '{ w[NR] = $1 }
        END { printf "  %-18s %6.3f s  (%.3f-%.3f s)  cpu %6.3f s\n", name, w[int((NR + 1) / 2)], w[1], w[NR], cpu }'
done
med() { sort -n "$tmp/$1" | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }'; }
cpumed() { sort -n -k2 "$tmp/$1" | awk '{ c[NR] = $2 } END { print c[int((NR + 1) / 2)] }'; }
printf "  shuffled / ordered: %.2fx wall, %.2fx processor time\n" "$(echo "$(med shuffled) / $(med sorted)" | bc -l)" \
    "$(echo "$(cpumed shuffled) / $(cpumed sorted)" | bc -l)"

# The phases, from the tree_bench of the build that made QOP.
build=$(dirname "$qop")
if [ -f "$build/CMakeCache.txt" ]; then
    [ -x "$build/tree_bench" ] || cmake --build "$build" --target tree_bench >/dev/null
    echo
    echo "Making the tree, processor time (bench/tree_bench, 7 runs):"
    "$build/tree_bench" "$sorted/treedata.qop" "$shuffled/treedata.qop" | sed -e "s|$work/||" -e 's/^/  /'
fi
