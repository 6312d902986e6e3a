#!/usr/bin/env bash
# The tree dump on a tree file of 1,000,000 directories: reading, building, sorting, laying out and
# printing the whole tree (qop -gd, wide and compact), side by side with sort and wc on the same file.
# The file is generated once: 100 projects of 100 directories of 98 leaves each (depth first, as a
# scan writes it), one flat directory of 9,900 entries, a few UTF-8 names. A shuffled copy shows the
# cost of building when the lines come in no useful order.
#
# usage: bench/browser.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-browser)
# Needs hyperfine. RUNS (default 10) sets the runs per command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-browser}
runs=${RUNS:-10}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }

sorted=$work/sorted
shuffled=$work/shuffled
if [ ! -s "$sorted/treedata.qop" ]; then
    mkdir -p "$sorted" "$shuffled"
    LC_ALL=C awk 'BEGIN {
        split("src|lib|café|日本語|Мои документы", w, "|")
        for (i = 0; i < 100; i++) {
            p = sprintf("c:/home/user/project %02d", i)
            print p
            for (j = 0; j < 100; j++) {
                d = sprintf("%s/%s-%02d", p, w[j % 5 + 1], j)
                print d
                for (k = 0; k < 98; k++) printf "%s/leaf%02d\n", d, k
            }
        }
        for (i = 0; i < 9900; i++) printf "d:/flat/entry %04d\n", i
    }' > "$sorted/treedata.qop"
    shuf --random-source=<(yes) "$sorted/treedata.qop" > "$shuffled/treedata.qop"
fi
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
printf "  dump size: %s lines, %s bytes\n" "$(HOME=$sorted "$qop" -gd | wc -l)" "$(HOME=$sorted "$qop" -gd | wc -c)"
