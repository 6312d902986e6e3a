#!/usr/bin/env bash
# What the shell side costs, side by side in one run:
# - a jump through the shell function against the binary alone, in bash and in zsh: the function as
#   installed (shell/qop.bash, shell/qop.zsh) against `command qop -G DIR` with the same arguments, each
#   timed in a shell that jumps once and in one that jumps 1 + JUMPS times, so that the cost of a jump
#   comes apart from what a shell pays once (its start, the function's set-up, the exit hook);
# - the directory-change hook (`qop --visit DIR`) on a 1,000,000-line tree file, against grep -Fxq;
# - tab completion (`qop --complete WORD [EARLIER WORDS]`) on a 1,000,000-line tree file, against wc -l
#   on that file and a query that matches nothing (a completion that matches nothing tries the near
#   misses, as that query does).
#
# usage: bench/shell.sh [BUILD] [WORKDIR]
#   BUILD    the build directory (default: build)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-shell), generated on the first run
# Needs hyperfine, bash and zsh. RUNS (default 30) sets the runs per command, JUMPS (default 20) the
# jumps that make the difference.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
. "$here/report.sh"
build=$(realpath "${1:-build}")
work=${2:-/tmp/qop-bench-shell}
runs=${RUNS:-30}
jumps=${JUMPS:-20}
qop=$build/qop

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }

# A home of 20,000 directories (the tree file lists them; only the target need exist) and a
# 1,000,000-line tree file of the same shape for completion.
mkdir -p "$work/home" "$work/run" "$work/home/src/proj"
if [ ! -s "$work/big.qop" ]; then
    awk -v home="$work/home" 'BEGIN {
        split("src lib build doc test alpha beta gamma delta milan mildew project work notes data cache", w, " ")
        srand(7)
        for (i = 0; i < 1000000; i++) {
            p = home
            depth = 2 + int(rand() * 5)
            for (d = 0; d < depth; d++) p = p "/" w[1 + int(rand() * 16)] int(rand() * 1000)
            print p
        }
    }' >"$work/big.qop"
    { echo "$work/home/src/proj"; head -n 20000 "$work/big.qop"; } >"$work/home/treedata.qop"
fi

export HOME=$work/home XDG_RUNTIME_DIR=$work/run PATH=$build:$PATH LC_ALL=C
loop1() { printf 'for i in $(seq %s); do %s; done' "$1" "$2"; }

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
for shell in bash zsh; do
    command -v "$shell" >/dev/null || continue
    flags=--norc
    [ "$shell" = zsh ] && flags=-f
    # One shell with one jump and one with 1 + JUMPS: the difference is what JUMPS jumps cost, without
    # the shell's start, the function's set-up and the exit hook, which every shell pays once.
    many=$((jumps + 1))
    hyperfine -N -w 3 -r "$runs" --export-csv "$csv" \
        -n "binary x1" "$shell $flags -c '$(loop1 1 "command qop -G $work/run/qop/alone -q proj; cd /")'" \
        -n "binary x$many" "$shell $flags -c '$(loop1 "$many" "command qop -G $work/run/qop/alone -q proj; cd /")'" \
        -n "function x1" "$shell $flags -c '. $src/shell/qop.$shell; $(loop1 1 "qop -q proj; cd /")'" \
        -n "function x$many" "$shell $flags -c '. $src/shell/qop.$shell; $(loop1 "$many" "qop -q proj; cd /")'" \
        >/dev/null
    report "$csv" "$shell (median of $runs)"
    awk -F, -v j="$jumps" -v sh="$shell" 'NR > 1 { wall[NR - 1] = $4 * 1000; cpu[NR - 1] = ($5 + $6) * 1000 }
    END {
        bw = (wall[2] - wall[1]) / j; fw = (wall[4] - wall[3]) / j
        bc = (cpu[2] - cpu[1]) / j; fc = (cpu[4] - cpu[3]) / j
        printf "  %s, one jump: function %.2f ms, binary alone %.2f ms: %.2fx wall; %.2f / %.2f ms: %.2fx user+sys\n",
            sh, fw, bw, fw / bw, fc, bc, fc / bc
        printf "  %s, once per shell: %+.1f ms wall, %+.1f ms user+sys\n", sh, wall[3] - wall[1], cpu[3] - cpu[1]
    }' "$csv"
done

# The directory-change hook on a 1,000,000-line tree file whose last line is the directory visited (the
# whole file is read) against grep -Fxq on the same file: the file as one scan writes it (large
# writes) and the same lines written one line per write, as visits append them; both have sat in the
# page cache since. QOPRESCAN=0: no rescan joins in; grep starts through env as qop does.
for kind in scan appended; do
    mkdir -p "$work/visit-$kind"
    if [ ! -s "$work/visit-$kind/treedata.qop" ]; then
        if [ "$kind" = scan ]; then
            { cat "$work/big.qop"; echo "$work/home/src/proj"; } >"$work/visit-$kind/treedata.qop"
        else
            { cat "$work/big.qop"; echo "$work/home/src/proj"; } | awk '{ print; fflush() }' \
                >"$work/visit-$kind/treedata.qop"
        fi
    fi
done
hyperfine -N -w 3 -r "$runs" --export-csv "$csv" \
    -n "grep -Fxq, scan" "env HOME=$work/visit-scan grep -Fxq $work/home/src/proj $work/visit-scan/treedata.qop" \
    -n "qop --visit, scan" "env HOME=$work/visit-scan QOPRESCAN=0 $qop --visit $work/home/src/proj" \
    -n "grep -Fxq, appended" "env HOME=$work/visit-appended grep -Fxq $work/home/src/proj $work/visit-appended/treedata.qop" \
    -n "qop --visit, appended" "env HOME=$work/visit-appended QOPRESCAN=0 $qop --visit $work/home/src/proj" \
    >/dev/null
report "$csv" "the directory-change hook on a 1,000,000-line tree file (median of $runs)"
awk -F, 'NR > 1 { cpu[NR - 1] = ($5 + $6) * 1000 }
END {
    printf "  visit / grep -Fxq, user+sys: scan %.2fx, appended %.2fx\n", cpu[2] / cpu[1], cpu[4] / cpu[3]
}' "$csv"

hyperfine -N -w 3 -r "$runs" --export-csv "$csv" \
    -n "wc -l" "wc -l $work/big.qop" \
    -n "no match" "$qop -od zzzq -f $work/big.qop" \
    -n "complete mil" "$qop --complete mil -f $work/big.qop" \
    -n "complete m" "$qop --complete m -f $work/big.qop" \
    -n "complete proj1" "$qop --complete proj1 -f $work/big.qop" \
    -n "complete alpha mil" "$qop --complete mil alpha -f $work/big.qop" \
    -n "complete zzzq" "$qop --complete zzzq -f $work/big.qop" >/dev/null
report "$csv" "completion on a 1,000,000-line tree file (median of $runs)"
# Completion at most 1.2x the query that finds nothing (which reads the file twice, for near misses).
awk -F, 'NR == 3 { q = $5 + $6 } NR > 3 { printf "  %s / no match, user+sys: %.2fx\n", $1, ($5 + $6) / q }' "$csv"
