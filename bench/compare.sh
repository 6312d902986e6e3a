#!/usr/bin/env bash
# Two builds of qop side by side, to show that a change costs nothing: each pair of commands in one
# hyperfine run, processor time (user + system) of the new build as a ratio to the old. Start-up, a
# query that finds nothing and one with 150,000 matches on a 1,000,000-line tree file, tab completion,
# the tree browser's dump (-gd) of that file, and a scan of a generated tree.
#
# usage: bench/compare.sh OLD-QOP NEW-QOP [WORKDIR]
#   WORKDIR  where the files live (default: /tmp/qop-bench-compare), generated on the first run
# Needs hyperfine. RUNS (default 10) sets the runs per command, ROUNDS (default 2) how often each pair
# is timed: on a shared machine one run of a pair can fall in a busy moment that the other escapes.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
[ $# -ge 2 ] || { echo "usage: $0 OLD-QOP NEW-QOP [WORKDIR]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
work=${3:-/tmp/qop-bench-compare}
runs=${RUNS:-10}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
for q in "$old" "$new"; do [ -x "$q" ] || { echo "$0: no qop binary at $q" >&2; exit 1; }; done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C QOPCODEPAGE=65001 QOPRESCAN=0
unset QOPRANK QOPHOME QOPSCAN

home=$work/home
mkdir -p "$home"
[ -s "$home/treedata.qop" ] || "$here/gen-names.sh" 1000000 >"$home/treedata.qop"
[ -d "$work/tree" ] || "$here/gen-tree.sh" "$work/tree" >/dev/null
export HOME=$home
cat "$home/treedata.qop" >/dev/null
find "$work/tree" >/dev/null

# name | arguments (a scan writes its tree file into a HOME of its own)
pairs=(
    "start-up|-V"
    "no match|-GN -od -X zqxjk"
    "150,000 matches|-GN -od __pycache__"
    "completion|--complete kern"
    "browser -gd|-GN -gd"
    "scan|-S $work/tree"
)
for pair in "${pairs[@]}"; do
    IFS='|' read -r name args <<<"$pair"
    for round in $(seq "${ROUNDS:-2}"); do
        case $name in
            scan)
                mkdir -p "$tmp/old" "$tmp/new"
                hyperfine -N -i --style basic --warmup 1 --runs "$runs" --export-csv "$tmp/c.csv" \
                    -n "old" "env HOME=$tmp/old $old $args" -n "new" "env HOME=$tmp/new $new $args" >/dev/null
                ;;
            *)
                hyperfine -N -i --style basic --warmup 2 --runs "$runs" --output=pipe --export-csv "$tmp/c.csv" \
                    -n "old" "$old $args" -n "new" "$new $args" >/dev/null
                ;;
        esac
        report "$tmp/c.csv" "$name (qop $args), round $round:"
    done
done
