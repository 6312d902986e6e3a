#!/usr/bin/env bash
# What the shell side costs, side by side in one run:
# - a jump through the shell function against the binary alone, in bash and in zsh: each command is
#   one shell that jumps JUMPS times (so the shell's start and exit are shared alike), the function as
#   installed (shell/qop.bash, shell/qop.zsh) against `command qop -G DIR` with the same arguments;
# - tab completion (`qop --complete WORD`) on a 1,000,000-line tree file, against wc -l on that file.
#
# usage: bench/shell.sh [BUILD] [WORKDIR]
#   BUILD    the build directory (default: build)
#   WORKDIR  where the tree files live (default: /tmp/qop-bench-shell), generated on the first run
# Needs hyperfine, bash and zsh. RUNS (default 30) sets the runs per command, JUMPS (default 10) the
# jumps per shell.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
. "$here/report.sh"
build=$(realpath "${1:-build}")
work=${2:-/tmp/qop-bench-shell}
runs=${RUNS:-30}
jumps=${JUMPS:-10}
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
loop() { printf 'for i in $(seq %s); do %s; done' "$jumps" "$1"; }

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
for shell in bash zsh; do
    command -v "$shell" >/dev/null || continue
    flags=--norc
    [ "$shell" = zsh ] && flags=-f
    hyperfine -N -w 3 -r "$runs" --export-csv "$csv" \
        -n "$shell binary" "$shell $flags -c '$(loop "command qop -G $work/run/qop/alone -q proj; cd /")'" \
        -n "$shell function" "$shell $flags -c '. $src/shell/qop.$shell; $(loop "qop -q proj; cd /")'" >/dev/null
    report "$csv" "$jumps jumps in one $shell (median of $runs): the function against the binary alone"
done

hyperfine -N -w 3 -r "$runs" --export-csv "$csv" \
    -n "wc -l" "wc -l $work/big.qop" \
    -n "complete mil" "$qop --complete mil -f $work/big.qop" \
    -n "complete m" "$qop --complete m -f $work/big.qop" \
    -n "complete proj1" "$qop --complete proj1 -f $work/big.qop" >/dev/null
report "$csv" "completion on a 1,000,000-line tree file (median of $runs)"
