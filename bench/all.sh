#!/usr/bin/env bash
# Every benchmark in bench/, one after the other, with the figures the README's performance section
# gives: the scan and the one-name search (run.sh), the query classes, memory per match, the chooser and
# start-up (query.sh), the tree browser and its memory per directory (browser.sh), names beyond ASCII
# (unicode.sh), the shell side (shell.sh) and the peers zoxide and autojump (peers.sh). Each script
# makes its files on its first run and reuses them; the whole took 5.5 minutes on a 2-core machine
# shared with other work, files included (run.sh's scans 2.5 of them, query.sh's 5,000,000-line tree
# file 1.2); a busier machine or a larger RUNS takes longer. The environment reaches every script: RUNS, SIZES, SCANROOT, SCREENS, JUMPS.
#
# usage: bench/all.sh [BUILD] [WORKDIR]
#   BUILD    a Release build directory holding qop (default: build); search_bench and tree_bench are
#            built in it when missing
#   WORKDIR  the scripts' files go in WORKDIR/<script> (default: each script's own under /tmp)
# Needs hyperfine, tmux, GNU time (/usr/bin/time), bc, bash and zsh; bfs, zoxide and autojump are
# measured when installed. Exits with 1 when a script failed, after running the others.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
work=${2:-}
qop=$build/qop

missing=()
for tool in hyperfine tmux /usr/bin/time bc bash zsh cmake; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "$0: missing: ${missing[*]}" >&2
    exit 1
fi
[ -x "$qop" ] || { echo "$0: no qop binary in $build (build it first: cmake --build $build)" >&2; exit 1; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ "$type" = Release ] || echo "$0: warning: $build is a '${type:-unknown}' build, not Release" >&2

failed=()
# The first argument of run.sh, query.sh, browser.sh and peers.sh is the qop binary, of unicode.sh
# and shell.sh the build directory.
for script in run query browser unicode shell peers; do
    case $script in
    unicode | shell) target=$build ;;
    *) target=$qop ;;
    esac
    args=("$target")
    [ -n "$work" ] && args+=("$work/$script")
    echo "=== bench/$script.sh ($(date -u +%H:%M:%S) UTC)"
    start=$SECONDS
    if ! "$here/$script.sh" "${args[@]}"; then
        failed+=("$script.sh")
        echo "$0: bench/$script.sh failed" >&2
    fi
    echo "=== bench/$script.sh took $((SECONDS - start)) s"
    echo
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "$0: failed: ${failed[*]}" >&2
    exit 1
fi
