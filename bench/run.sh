#!/usr/bin/env bash
# Side by side, in one run: qop's disk scan against find and bfs on the same tree, and qop's search of
# a tree file against grep and wc on the same file. Prints the medians and their ratios.
#
# usage: bench/run.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the tree and the tree files live (default: /tmp/qop-bench); the tree is generated
#            there by bench/gen-tree.sh on the first run and reused afterwards
# Needs hyperfine; bfs is measured when installed. RUNS (default 10) sets the runs per command.
# SCANROOT (default /usr; empty to skip) is a real tree scanned the same way after the synthetic one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench}
runs=${RUNS:-10}
name=module07

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }

tree=$work/tree
[ -d "$tree" ] || "$here/gen-tree.sh" "$tree"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$here/report.sh"

# The scan: qop writes its tree file into a private HOME; the others print to /dev/null.
scan() {
    local root=$1 csv=$2
    local cmds=(-n "find -type d" "find $root -type d")
    command -v bfs >/dev/null && cmds+=(-n "bfs -type d" "bfs $root -type d")
    cmds+=(-n "qop -S" "$qop -S $root")
    # Warm the page cache and the dentry cache first.
    find "$root" >/dev/null 2>&1 || true
    hyperfine -N -i --style basic --warmup 2 --runs "$runs" --export-csv "$csv" "${cmds[@]}" >/dev/null
    report "$csv" "Scan of $root, $(wc -l < "$HOME/treedata.qop") directories (median, ratio to find):"
}
export HOME=$tmp/home
mkdir -p "$HOME"
scanroot=${SCANROOT-/usr}
if [ -n "$scanroot" ]; then
    scan "$scanroot" "$tmp/scanroot.csv"
fi
scan "$tree" "$tmp/scan.csv"
dirs=$(wc -l < "$HOME/treedata.qop")

# The search: tree files of 100,000 and 1,000,000 lines made from the scanned tree's lines, copied
# under distinct prefixes where one copy is not enough.
lines=$HOME/treedata.qop
for size in 100000 1000000; do
    qhome=$tmp/q$size
    mkdir -p "$qhome"
    for ((k = 0; k * dirs < size; k++)); do
        sed "s|^/|/copy$k/|" "$lines"
    done > "$tmp/copies"
    file=$qhome/treedata.qop
    head -n "$size" "$tmp/copies" > "$file"
    cat "$file" >/dev/null
    matches=$("$qop" -GN -od -f "$file" "$name" | wc -l)
    # Output goes to a pipe: with /dev/null as its output grep stops at the first match.
    # -f searches the file alone, so no second program (env) runs in front of qop.
    LC_ALL=C hyperfine -N --style basic --output=pipe --warmup 3 --runs "$runs" --export-csv "$tmp/q$size.csv" \
        -n "grep -F -c" "grep -F -c $name $file" \
        -n "wc -l" "wc -l $file" \
        -n "qop -GN -od" "$qop -GN -od -f $file $name" >/dev/null
    report "$tmp/q$size.csv" "Search of a $size-line tree file for $name, $matches matches (median, ratio to grep):"
done
