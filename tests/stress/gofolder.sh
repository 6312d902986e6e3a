#!/usr/bin/env bash
# Stress for the shell functions' go folder, in real shells:
#  1. SHELLS subshells of one shell jump OPS times each, all at once, every jump to a directory of its
#     own; the script counts the jumps that ended anywhere else (bash and zsh: fish has no subshells,
#     its functions always run in the shell's own process).
#  2. Another local user attacks the go folder while a shell jumps OPS times: a runtime folder like /tmp
#     where that user made qop/ first, the same where the shell made it first, and one that anybody may
#     write to and rename in. The other user plants scripts and links to a file of the victim's that
#     holds commands, and renames the folder away where it can. Needs root (the victim) and setpriv
#     (nobody, the attacker); skipped otherwise.
# (Where the attacker renames the folder away, the shell may make a safe one of its own meanwhile: its
# jumps then work.) Prints what happened and exits 1 when a jump ended in a wrong directory or anything planted ran.
#
#   tests/stress/gofolder.sh [path/to/qop]
#   SHELLS=8 OPS=40 tests/stress/gofolder.sh      (the defaults)
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
qop=$(realpath "${1:-$src/build/qop}")
[ -x "$qop" ] || { echo "gofolder.sh: no qop binary at $qop" >&2; exit 2; }
SHELLS=${SHELLS:-8}
OPS=${OPS:-40}

top=$(mktemp -d /tmp/qop-gofolder.XXXXXX)
chmod 755 "$top"
trap '[ "$BASHPID" = "$$" ] && { : >"$top/stop"; wait; rm -rf "$top"; }' EXIT
mkdir -p "$top/bin" "$top/home" "$top/d"
ln -s "$qop" "$top/bin/qop"
export PATH="$top/bin:$PATH" HOME="$top/home" QOP_TOP="$top"
unset QOPHOME QOPSTACKFILE QOPSCAN QOPEXCLUDE QOPBAN QOPFILTER
bad=0

# ---------------------------------------------------------------------------------------------------
# 1. Subshells of one shell.
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        mkdir -p "$top/d/j${s}x$i"
        echo "$top/d/j${s}x$i"
    done
done >"$HOME/treedata.qop"
mkdir -p "$top/run1"
export XDG_RUNTIME_DIR=$top/run1 SHELLS OPS
# Each subshell prints one line per jump that ended elsewhere.
jobs_script='
for ((s = 0; s < SHELLS; s++)); do
    (
        for ((i = 0; i < OPS; i++)); do
            qop "j${s}x$i" >/dev/null 2>&1
            [ "$PWD" = "$QOP_TOP/d/j${s}x$i" ] || echo "wrong: j${s}x$i in $PWD"
        done
    ) &
done
wait'
printf '%-6s %10s %6s\n' shell jumps wrong
for shell in bash zsh; do
    command -v "$shell" >/dev/null || { echo "gofolder.sh: $shell is not installed" >&2; continue; }
    case $shell in
    bash) out=$(bash -c "source '$src/shell/qop.bash'; $jobs_script" </dev/null) ;;
    zsh) out=$(zsh -f -c "source '$src/shell/qop.zsh'; $jobs_script" </dev/null) ;;
    esac
    wrong=$(printf '%s' "$out" | grep -c '^wrong')
    printf '%-6s %10s %6s\n' "$shell" $((SHELLS * OPS)) "$wrong"
    [ "$wrong" -eq 0 ] || { bad=1; printf '%s\n' "$out" | head -5; }
done
echo "subshells: $SHELLS x $OPS jumps per shell, wrong directories: $(
    [ $bad -eq 0 ] && echo 0 || echo 'some (above)')"

# ---------------------------------------------------------------------------------------------------
# 2. Another user against the go folder.
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
    echo "go-folder attack: skipped (needs root and setpriv to act as a second user)"
    exit $bad
fi
mkdir -p "$top/d/target"
echo "$top/d/target" >"$HOME/treedata.qop"
# A file of the victim's that holds commands: sourced, it leaves the canary.
printf 'touch "%s/CANARY"\n' "$top" >"$top/victim"
chmod 644 "$top/victim"
as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# The other user's loop: plant a script, or a link to the victim's file, in the folder of the shell
# whose id the victim's shell has published; take qop/ away and put one of its own where the
# runtime folder lets it.
attacker='
base=$1 top=$2
n=0
while [ ! -e "$top/stop" ]; do
    n=$((n + 1))
    pid=$(cat "$top/pid" 2>/dev/null) || continue
    [ -n "$pid" ] || continue
    d=$base/qop/shell.$pid
    mkdir -p -m 777 "$base/qop" "$d" 2>/dev/null
    if [ $((n % 2)) -eq 0 ]; then
        printf "touch \"%s/CANARY\"\n" "$top" >"$d/qop.go" 2>/dev/null
    else
        ln -sf "$top/victim" "$d/qop.go" 2>/dev/null
    fi
    mv "$base/qop" "$base/gone.$n" 2>/dev/null && mkdir -m 777 "$base/qop" 2>/dev/null
done'

# One victim shell: publishes its id, jumps OPS times from /, prints "ok refused wrong".
victim_sh='echo $$ >"$QOP_TOP/pid"; ok=0; refused=0; wrong=0
for ((i = 0; i < OPS; i++)); do
    cd /; qop target >/dev/null 2>&1
    if [ "$PWD" = "$QOP_TOP/d/target" ]; then ok=$((ok + 1)); elif [ "$PWD" = / ]; then refused=$((refused + 1)); else wrong=$((wrong + 1)); fi
done; echo $ok $refused $wrong'
victim_fish='echo $fish_pid >"$QOP_TOP/pid"; set ok 0; set refused 0; set wrong 0
for i in (seq $OPS)
    cd /; qop target >/dev/null 2>&1
    if test "$PWD" = "$QOP_TOP/d/target"; set ok (math $ok + 1); else if test "$PWD" = /; set refused (math $refused + 1); else; set wrong (math $wrong + 1); end
end; echo $ok $refused $wrong'

total=0 total_run=0 total_wrong=0
printf '%-6s %-34s %6s %6s %8s %6s %4s %8s\n' shell runtime jumps ok refused wrong run emptied
for shell in bash zsh fish; do
    command -v "$shell" >/dev/null || { echo "gofolder.sh: $shell is not installed" >&2; continue; }
    for scenario in "1777, the other user's qop/ first" "1777, the shell's qop/ first" "777, anybody renames in it"; do
        base=$top/run2
        rm -rf "$base" "$top/pid" "$top/CANARY" "$top/stop"
        mkdir -p "$base"
        case $scenario in
        1777*) chmod 1777 "$base" ;;
        *) chmod 777 "$base" ;;
        esac
        case $scenario in
        *"other user's"*) as_other mkdir -m 777 "$base/qop" ;;
        *"shell's"*) mkdir -m 700 "$base/qop" ;;
        esac
        printf 'touch "%s/CANARY"\n' "$top" >"$top/victim"
        as_other sh -c "$attacker" sh "$base" "$top" 2>/dev/null &
        attacker_pid=$!
        export XDG_RUNTIME_DIR=$base
        case $shell in
        bash) out=$(bash -c "source '$src/shell/qop.bash'; $victim_sh" </dev/null) ;;
        zsh) out=$(zsh -f -c "source '$src/shell/qop.zsh'; $victim_sh" </dev/null) ;;
        fish) out=$(fish -c "source '$src/shell/qop.fish'; $victim_fish" </dev/null) ;;
        esac
        : >"$top/stop"
        wait "$attacker_pid"
        read -r ok refused wrong <<<"$out"
        run=0 emptied=0
        [ -e "$top/CANARY" ] && run=1
        [ "$(cat "$top/victim")" = "touch \"$top/CANARY\"" ] || emptied=1
        printf '%-6s %-34s %6s %6s %8s %6s %4s %8s\n' "$shell" "$scenario" "$OPS" "${ok:-?}" "${refused:-?}" \
            "${wrong:-?}" "$run" "$emptied"
        total=$((total + OPS))
        total_run=$((total_run + run + emptied))
        total_wrong=$((total_wrong + ${wrong:-1}))
    done
done
echo "go-folder attack: $total jumps, $total_run run, $total_wrong wrong directories"
[ "$total_run" -eq 0 ] && [ "$total_wrong" -eq 0 ] && [ "$bad" -eq 0 ]
