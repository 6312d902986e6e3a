#!/usr/bin/env bash
# Stress for the visit history: SHELLS shells at once, each OPS steps that report a visit (qop --visit),
# jump (recorded by qop itself) or run a ranked query, while the log is merged into the history again
# and again (long names fill it fast). Exits 1 when a visit was lost or counted twice.
#
#   tests/stress/history.sh [path/to/qop]
#   SHELLS=8 OPS=40 tests/stress/history.sh      (the defaults)
set -u

QOP=${1:-${QOP:-$(cd "$(dirname "$0")/../.." && pwd)/build/qop}}
SHELLS=${SHELLS:-8}
OPS=${OPS:-40}
[ -x "$QOP" ] || { echo "no qop binary at $QOP" >&2; exit 2; }
QOP=$(realpath "$QOP")

work=$(mktemp -d "${TMPDIR:-/tmp}/qop-stress-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset QOPHOME QOPSTACKFILE QOPSCAN QOPEXCLUDE QOPBAN QOPFILTER QOPUSERSHOME QOPRANK
export QOPHISTORYMAX=100000000 QOPRESCAN=0
mkdir -p "$HOME"
# A name of 200 bytes: some 150 records fill the log to its merge.
long=$(printf 'd%.0s' {1..200})
: >"$HOME/treedata.qop"
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        mkdir -p "$work/$long/v${s}_$i/x" "$work/$long/j${s}_$i"
        echo "$work/$long/v${s}_$i/x" >>"$HOME/treedata.qop"
        echo "$work/$long/j${s}_$i" >>"$HOME/treedata.qop"
    done
done

expected=0
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        case $((i % 4)) in 0 | 1 | 2) expected=$((expected + 1)) ;; esac
    done
done
start=$(date +%s%N)
for ((s = 0; s < SHELLS; s++)); do
    (
        for ((i = 0; i < OPS; i++)); do
            case $((i % 4)) in
            0 | 1) "$QOP" --visit "$work/$long/v${s}_$i/x" ;;
            2) "$QOP" -GN "j${s}_$i" ;;
            3) "$QOP" --rank -od x ;;
            esac
        done >/dev/null 2>&1
    ) &
done
wait
took=$((($(date +%s%N) - start) / 1000000))
# A rewrite merges what the log still holds.
"$QOP" --forget /nothing >/dev/null 2>&1
counted=$(awk -F'\t' '!/^#/ { sum += $1 } END { printf "%d", sum }' "$HOME/history.qop")
echo "history: $SHELLS shells x $OPS steps in $took ms: $counted of $expected visits counted"
[ "$counted" = "$expected" ] || { echo "history: visits lost or counted twice" >&2; exit 1; }
exit 0
