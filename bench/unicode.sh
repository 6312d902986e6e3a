#!/usr/bin/env bash
# Matching names beyond ASCII, side by side in one run: a one-name search (qop -GN -od [-I] -f FILE NAME)
# of a 1,000,000-line tree file of ASCII names and of the same file with 10 % of its names accented or
# in other scripts (Résumé for Resume, Łódź for Lodz, 日本語, Мои документы, ...), against
# LC_ALL=C grep -F -c NAME on the ASCII file; once under code page 437 (the byte tables) and once
# under 65001 (UTF-8: matching by characters). Then the tree browser's search over both trees.
#
# usage: bench/unicode.sh [BUILD] [WORKDIR]
#   BUILD    the build directory (default: build); its search_bench is built when missing
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-unicode), generated on the first run
# Needs hyperfine. RUNS (default 20) sets the runs per command.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
build=$(realpath "${1:-build}")
work=${2:-/tmp/qop-bench-unicode}
runs=${RUNS:-20}
qop=$build/qop
name=Resume

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }
[ -x "$build/search_bench" ] || cmake --build "$build" --target search_bench >/dev/null

ascii=$work/ascii/treedata.qop
mixed=$work/mixed/treedata.qop
if [ ! -s "$mixed" ]; then
    mkdir -p "$work/ascii" "$work/mixed"
    for kind in ascii mixed; do
        # Every tenth line ends in one of ten special names: ASCII in one file, accented in the other.
        LC_ALL=C awk -v mixed=$([ $kind = mixed ] && echo 1 || echo 0) 'BEGIN {
            split("Résumé|Ünïcödé|naïve|café au lait|Łódź|Ωmega|日本語|Мои документы|Straße|ÉCOLE", u, "|")
            split("Resume|Unicode|naive|cafe au lait|Lodz|Omega|nihongo|Moi dokumenty|Strasse|ECOLE", a, "|")
            for (i = 0; i < 1000000; i++) {
                p = sprintf("/home/user/project %03d/src/dir%02d", int(i / 10000), int(i / 100) % 100)
                if (i % 10 == 7) { k = int(i / 10) % 10 + 1; leaf = mixed ? u[k] : a[k] }
                else leaf = sprintf("leaf%02d", i % 100)
                print p "/" leaf
            }
        }' > "$work/$kind/treedata.qop"
    done
fi
cat "$ascii" "$mixed" >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# grep runs in the C locale; qop takes its code page from QOPCODEPAGE, so both run without env in front.
# A search that finds nothing (the mixed file without -I) exits with 1, hence -i.
for cp in 437 65001; do
    cmds=(-n "grep -F -c" "grep -F -c $name $ascii"
          -n "qop ascii" "$qop -GN -od -f $ascii $name"
          -n "qop -I ascii" "$qop -GN -od -I -f $ascii $name")
    [ $cp = 65001 ] && cmds+=(-n "qop mixed" "$qop -GN -od -f $mixed $name"
                              -n "qop -I mixed" "$qop -GN -od -I -f $mixed $name")
    LC_ALL=C QOPCODEPAGE=$cp hyperfine -N -i --style basic --output=pipe --warmup 3 --runs "$runs" \
        --export-csv "$tmp/cp$cp.csv" "${cmds[@]}" >/dev/null
    # Under code page 437 the mixed file holds no match, and a search that finds nothing fails.
    found=$(LC_ALL=C QOPCODEPAGE=$cp "$qop" -GN -od -I -f "$mixed" "$name" | wc -l) || true
    report "$tmp/cp$cp.csv" "Search of 1,000,000 lines for $name under code page $cp, $found matches of -I in the mixed file (median, ratio to grep):"
done

echo
echo "The browser's search over the whole tree (processor time, median of 7; no match, so every directory is tried):"
for kind in ascii mixed; do
    echo " $kind:"
    LC_ALL=C.UTF-8 "$build/search_bench" "$work/$kind/treedata.qop" nomatch resumex "résuméx"
done
