#!/usr/bin/env bash
# qop beside the directory jumpers a Linux user is likely to have met, zoxide and autojump, in one
# hyperfine run per database size: each asked for a name against a database of the same N directories
# (bench/gen-names.sh, duplicates dropped; the directories are made on disk, since the peers check that
# the path they answer with exists), for a rare name (kernel-headers) and a common one (__pycache__).
# qop lists every match (qop -GN -od NAME, its tree file in a private HOME); zoxide and autojump print
# the one directory their frecency ranking puts first (zoxide query NAME, autojump NAME). Every
# directory has the same weight in the peers' databases, which are written directly: a z-format file
# imported by zoxide, autojump's "weight<TAB>path" text file.
#
# usage: bench/peers.sh [QOP] [WORKDIR]
#   QOP      the qop binary (default: build/qop)
#   WORKDIR  where the directories and databases live (default: /tmp/qop-bench-peers), made on the
#            first run and reused (about 0.5 GB of empty directories at 100,000 on ext4)
# Needs hyperfine; a peer that is not installed (apt-get install zoxide autojump) is left out, saying
# so. RUNS (default 10) sets the runs per command, SIZES (default "10000 100000") the database sizes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/report.sh"
qop=$(realpath "${1:-build/qop}")
work=${2:-/tmp/qop-bench-peers}
runs=${RUNS:-10}
sizes=${SIZES:-10000 100000}

command -v hyperfine >/dev/null || { echo "$0: hyperfine is needed" >&2; exit 1; }
[ -x "$qop" ] || { echo "$0: no qop binary at $qop" >&2; exit 1; }
peers=()
for peer in zoxide autojump; do
    if command -v "$peer" >/dev/null; then
        peers+=("$peer")
    else
        echo "$0: $peer is not installed (apt-get install $peer): left out" >&2
    fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Every program finds its files under HOME alone: autojump reads $XDG_DATA_HOME/autojump.txt when
# XDG_DATA_HOME is set, zoxide $_ZO_DATA_DIR, qop $QOPHOME. autojump answers only when its shell
# script has been sourced, which it learns from AUTOJUMP_SOURCED.
unset XDG_DATA_HOME _ZO_DATA_DIR _ZO_EXCLUDE_DIRS _ZO_MAXAGE QOPHOME
export AUTOJUMP_SOURCED=1 LC_ALL=C.UTF-8

for size in $sizes; do
    base=$work/n$size
    export HOME=$base/home
    if [ ! -s "$HOME/treedata.qop" ]; then
        rm -rf "$base"
        mkdir -p "$HOME/.local/share/autojump"
        # About 85 % of gen-names' lines are distinct: twice the lines give enough.
        "$here/gen-names.sh" $((size * 2)) > "$tmp/names"
        awk -v n="$size" -v root="$base/root" '!seen[$0]++ { print root $0; if (++k == n) exit }' \
            "$tmp/names" > "$tmp/dirs"
        tr '\n' '\0' < "$tmp/dirs" | xargs -0 mkdir -p
        awk '{ print "1.0\t" $0 }' "$tmp/dirs" > "$HOME/.local/share/autojump/autojump.txt"
        mv "$tmp/dirs" "$HOME/treedata.qop"
    fi
    # zoxide imports a z database: "path|rank|time" lines.
    if command -v zoxide >/dev/null && [ ! -s "$HOME/.local/share/zoxide/db.zo" ]; then
        awk -v t="$(date +%s)" '{ print $0 "|1|" t }' "$HOME/treedata.qop" > "$tmp/z"
        zoxide import "$tmp/z" >/dev/null
    fi
    dirs=$(wc -l < "$HOME/treedata.qop")
    cat "$HOME/treedata.qop" "$HOME/.local/share/autojump/autojump.txt" >/dev/null

    for name in kernel-headers __pycache__; do
        found=$("$qop" -GN -od "$name" | wc -l)
        cmds=(-n "qop -od" "$qop -GN -od $name")
        for peer in "${peers[@]}"; do
            case $peer in
            zoxide) cmd="zoxide query $name" ;;
            autojump) cmd="autojump $name" ;;
            esac
            # A peer that finds nothing would be timed doing something else.
            answer=$($cmd || true)
            [[ $answer == */$name ]] || { echo "$0: $cmd answered '$answer'" >&2; exit 1; }
            cmds+=(-n "${cmd% *}" "$cmd")
        done
        hyperfine -N --style basic --output=pipe --warmup 2 --runs "$runs" --export-csv "$tmp/p.csv" \
            "${cmds[@]}" >/dev/null
        report "$tmp/p.csv" "$dirs directories, $name ($found matches for qop; median, ratio to qop):"
    done
    if [ -x /usr/bin/time ]; then
        echo
        echo "Peak memory, $dirs directories, __pycache__:"
        for cmd in "$qop -GN -od" "${peers[@]/zoxide/zoxide query}"; do
            kib=$(/usr/bin/time -f %M $cmd __pycache__ 2>&1 >/dev/null | tail -n 1)
            printf "  %-18s %8s KiB\n" "${cmd##*/}" "$kib"
        done
    fi
done
