#!/usr/bin/env bash
# Builds the synthetic directory tree that bench/run.sh scans: about 200,000 directories with a flat
# part (one directory of 30,000 entries), a deep part (400 chains of 50 levels), a bushy part (ten
# subdirectories per directory, five levels down) and 400 small projects holding files, with names
# that contain spaces and UTF-8. The same tree every time; needs only bash, awk and coreutils.
#
# usage: bench/gen-tree.sh DIR     (DIR must not exist yet)
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
if [ -e "$dir" ]; then
    echo "$0: $dir exists already" >&2
    exit 1
fi
mkdir -p "$dir"
cd "$dir"

files=$(mktemp)
trap 'rm -f "$files"' EXIT

# Parents are printed before their children, so one mkdir per batch suffices.
LC_ALL=C awk -v files="$files" '
function bushy(path, depth,    i) {
    if (depth > 5) return
    for (i = 0; i < 10; i++) {
        print path "/" pool[(i + depth) % 10]
        bushy(path "/" pool[(i + depth) % 10], depth + 1)
    }
}
BEGIN {
    split("src|lib|docs|Мои документы|café au lait|日本語|node_modules|build output|tests|Ünïcödé", w, "|")
    for (i = 1; i <= 10; i++) pool[i - 1] = w[i]

    print "wide"
    for (i = 0; i < 30000; i++) printf "wide/entry %05d\n", i

    print "deep"
    for (c = 0; c < 400; c++) {
        p = sprintf("deep/chain-%03d", c)
        print p
        for (d = 1; d < 50; d++) {
            p = p sprintf("/lvl-%02d", d)
            print p
        }
    }

    print "bushy"
    bushy("bushy", 1)

    print "projects"
    split("src include test docs", kinds, " ")
    for (p = 0; p < 400; p++) {
        proj = sprintf("projects/proj %03d", p)
        print proj
        for (k = 1; k <= 4; k++) {
            print proj "/" kinds[k]
            for (m = 0; m < 25; m++) {
                mod = sprintf("%s/%s/module%02d", proj, kinds[k], m)
                print mod
                print mod "/main.c" > files
                print mod "/notes über.txt" > files
                print mod "/Makefile" > files
            }
        }
    }
}' | xargs -d '\n' mkdir --

xargs -d '\n' touch -- < "$files"
echo "$(find . -type d | wc -l) directories and $(find . -type f | wc -l) files in $dir"
