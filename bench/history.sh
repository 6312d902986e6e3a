#!/usr/bin/env bash
# The visit history's costs, side by side in one hyperfine run each: one `qop --visit` at 10,000 history
# entries against `qop -V` (start-up alone), and a ranked query (`--rank -od`) on a 1,000,000-line tree
# file (bench/gen-names.sh) with a 10,000-entry history against the same query unranked. The visits
# append to the log and merge it into the history every few hundred runs, as in daily use.
#
# usage: bench/history.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the files live (default: /tmp/qop-bench-history), generated on the first run
# Needs hyperfine. RUNS (default 200 for the visit, a tenth of it for the query) sets the runs, ROUNDS
# (default 3) how often each query's pair is timed.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-history}
runs=${RUNS:-200}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C QOPCODEPAGE=65001 QOPRESCAN=0
unset QOPRANK QOPHOME QOPSCAN

home=$work/home
mkdir -p "$home" "$work/visited"
if [ ! -s "$home/treedata.qop" ]; then
    "$here/gen-names.sh" 1000000 >"$home/treedata.qop"
    echo "$work/visited" >>"$home/treedata.qop"
fi
# 10,000 entries: every hundredth line of the tree file, visited on and off over the last month; most
# visited first, as qop writes the file, so that the history is not in the order of the matches.
now=$(date +%s)
awk -v now="$now" 'NR % 100 == 0 && n < 10000 { n++; printf "%d\t%d\t%s\n", 1 + n % 7, now - (n * 263) % 2592000, $0 }' \
    "$home/treedata.qop" | sort -t "$(printf '\t')" -k1,1nr -k2,2nr >"$work/history.qop"
export HOME=$home

# The visit: a small tree file, so that what is measured is the history's share.
vhome=$work/vhome
mkdir -p "$vhome"
echo "$work/visited" >"$vhome/treedata.qop"
touch "$vhome/.treedata.qop.roots"
cp "$work/history.qop" "$vhome/history.qop"
rm -f "$vhome/.history.qop.log"
HOME=$vhome hyperfine -N -i --style basic --warmup 5 --runs "$runs" --export-csv "$tmp/v.csv" \
    -n "qop -V" "$qop -V" -n "qop --visit" "$qop --visit $work/visited" >/dev/null
report "$tmp/v.csv" "One visit at $(grep -vc '^#' "$vhome/history.qop") history entries, against start-up:"

cp "$work/history.qop" "$home/history.qop"
rm -f "$home/.history.qop.log"
cat "$home/treedata.qop" >/dev/null
qruns=$((runs / 10 > 5 ? runs / 10 : 5))
# Few matches and many; each pair ROUNDS times (default 3), since on a shared machine one run of a pair
# can fall in a busy moment that the other escapes.
for name in kernel-headers src __pycache__; do
    found=$("$qop" -GN -od "$name" | wc -l)
    for round in $(seq "${ROUNDS:-3}"); do
        hyperfine -N -i --style basic --warmup 2 --runs "$qruns" --export-csv "$tmp/q.csv" \
            -n "qop -od" "$qop -GN -od $name" -n "qop --rank -od" "$qop -GN --rank -od $name" >/dev/null
        report "$tmp/q.csv" "1,000,000 lines, 10,000 history entries, '$name' ($found matches), ranked against not, round $round:"
    done
done
