#!/usr/bin/env bash
# Stress for the data files: concurrent shells, killed runs, interrupted and concurrent scans, lookups
# during rescans, scans with few descriptors. Prints what survived and exits 1 when anything was lost,
# torn, emptied or left behind.
#
#   tests/stress/files.sh [path/to/qop]
#   SHELLS=8 OPS=40 KILLS=200 tests/stress/files.sh      (the defaults)
#   RESCAN_DIRS=200000 tests/stress/files.sh              (rescans of a bigger tree; 10 x SCAN_DIRS)
set -u

QOP=${1:-${QOP:-$(cd "$(dirname "$0")/../.." && pwd)/build/qop}}
SHELLS=${SHELLS:-8}
OPS=${OPS:-40}
KILLS=${KILLS:-200}
SCAN_DIRS=${SCAN_DIRS:-3000}
RESCAN_DIRS=${RESCAN_DIRS:-$((SCAN_DIRS * 10))}
[ -x "$QOP" ] || { echo "no qop binary at $QOP" >&2; exit 2; }
QOP=$(realpath "$QOP") # the shells below change directory

work=$(mktemp -d "${TMPDIR:-/tmp}/qop-stress-XXXXXX")
# Only the script itself clears up: bash runs the EXIT trap also in a child that SIGINT reaches between
# its fork and its exec, which the interrupted scans below make happen.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$work"' EXIT
export HOME=$work/home
unset QOPHOME QOPSTACKFILE QOPSCAN QOPEXCLUDE QOPBAN QOPFILTER QOPUSERSHOME TEMP TMP
mkdir -p "$HOME"
T=$HOME/treedata.qop
bad=0

# A random pause of 0 to $1 milliseconds.
pause() { sleep "$(printf '0.%03d' $((RANDOM % $1)))"; }
# Every named temporary file in HOME (lock files are kept on purpose and do not count).
leftovers() { find "$HOME" -maxdepth 1 -name '.*.tmp.*' | wc -l; }
# 0 when $1 equals one of the other files byte for byte.
oneOf() { local f=$1 g; shift; for g; do cmp -s "$f" "$g" && return 0; done; return 1; }

# A tree of SCAN_DIRS directories to scan: 30 per level, so that a scan takes a few milliseconds.
mkdir -p "$work/big"
(cd "$work/big" && for ((i = 0; i < SCAN_DIRS; i++)); do echo "p$((i / 30))/q$i"; done | xargs mkdir -p)
"$QOP" -S "$work/big" >/dev/null 2>&1
cp "$T" "$work/scan.new"

# ---------------------------------------------------------------------------------------------------
# 1. SHELLS shells at once, each OPS mixed operations: jump (recorded on the stack), -a, -r, -l, scan
# (-A, which appends the scan of a small tree and so keeps everything else in the file).
mkdir -p "$work/small"/{a,b,c}/{x,y}
: >"$T"
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        mkdir -p "$work/add/a${s}_$i" "$work/rm/r${s}_$i" "$work/jump/j${s}_$i"
        echo "$work/rm/r${s}_$i" >>"$T"
        echo "$work/jump/j${s}_$i" >>"$T"
    done
done
rm -f "$HOME/stack.qop" "$HOME/alias.qop"
start=$(date +%s%N)
for ((s = 0; s < SHELLS; s++)); do
    (
        for ((i = 0; i < OPS; i++)); do
            case $((i % 5)) in
            0) "$QOP" -z 10000 "j${s}_$i" ;;
            1) cd "$work/add/a${s}_$i" && "$QOP" -a ;;
            2) "$QOP" -r "$work/rm/r${s}_$i" ;;
            3) cd "$work/add/a${s}_$i" && "$QOP" -l "l${s}_$i" ;;
            4) "$QOP" -A "$work/small" ;;
            esac
        done >/dev/null 2>>"$work/mixed.err"
    ) &
done
wait
mixedTime=$((($(date +%s%N) - start) / 1000000))
lostAdds=0 lostRemovals=0 lostJumps=0 lostAliases=0 expected=0
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        case $((i % 5)) in
        0) grep -qxF "$work/jump/j${s}_$i" "$HOME/stack.qop" || ((lostJumps++)) ;;
        1) grep -qxF "$work/add/a${s}_$i" "$T" || ((lostAdds++)) ;;
        2) grep -qxF "$work/rm/r${s}_$i" "$T" && ((lostRemovals++)) ;;
        3) grep -qxF "l${s}_$i $work/add/a${s}_$i" "$HOME/alias.qop" || ((lostAliases++)) ;;
        esac
        ((expected++))
    done
done
lockWaits=$(grep -c 'Locked by another process' "$work/mixed.err")
otherErrors=$(grep -vc 'Locked by another process' "$work/mixed.err")
lost=$((lostAdds + lostRemovals + lostJumps + lostAliases))
[ "$lost" -eq 0 ] && [ "$otherErrors" -eq 0 ] || bad=1

# The same shells doing nothing but jumps: every one of them must be on the stack.
rm -f "$HOME/stack.qop"
for ((s = 0; s < SHELLS; s++)); do
    (for ((i = 0; i < OPS; i++)); do "$QOP" -z 10000 "j${s}_$i"; done >/dev/null 2>>"$work/jumps.err") &
done
wait
jumpsKept=0
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do grep -qxF "$work/jump/j${s}_$i" "$HOME/stack.qop" && ((jumpsKept++)); done
done
[ "$jumpsKept" -eq $((SHELLS * OPS)) ] || bad=1

# ---------------------------------------------------------------------------------------------------
# 2. KILLS runs killed with SIGKILL at a random moment, in turn: a rewrite of a large tree file (a jump
# to a vanished directory drops it), a scan, an append (-a), a jump (stack). After each the file must
# be the one before or the one after, whole.
seq -f '/filler/dir%g' 0 39999 >"$work/rewrite.old"
echo "$work/gone/vanished" >>"$work/rewrite.old"
grep -vxF "$work/gone/vanished" "$work/rewrite.old" >"$work/rewrite.new"
seq -f '/old/dir%g' 0 4999 >"$work/scan.old"
cp "$work/rewrite.old" "$work/add.old"
mkdir -p "$work/here"
{ cat "$work/add.old"; echo "$work/here"; } >"$work/add.new"
mkdir -p "$work/stackdir/target"
printf '9 9\n' >"$work/stack.old"
for ((i = 0; i < 10; i++)); do echo "/s/$i" >>"$work/stack.old"; done
cp "$work/stack.old" "$HOME/stack.qop"
echo "$work/stackdir/target" >"$T"
"$QOP" target >/dev/null 2>&1
cp "$HOME/stack.qop" "$work/stack.new"

torn=0 empty=0 killedMidRun=0 leftAfterKills=0
for ((k = 0; k < KILLS; k++)); do
    kind=$((k % 4))
    case $kind in
    0) cp "$work/rewrite.old" "$T"; file=$T; old=$work/rewrite.old; new=$work/rewrite.new ;;
    1) cp "$work/scan.old" "$T"; file=$T; old=$work/scan.old; new=$work/scan.new ;;
    2) cp "$work/add.old" "$T"; file=$T; old=$work/add.old; new=$work/add.new ;;
    3) cp "$work/stack.old" "$HOME/stack.qop"; echo "$work/stackdir/target" >"$T"
       file=$HOME/stack.qop; old=$work/stack.old; new=$work/stack.new ;;
    esac
    case $kind in
    0) "$QOP" vanished >/dev/null 2>&1 & ;;
    1) "$QOP" -S "$work/big" >/dev/null 2>&1 & ;;
    2) (cd "$work/here" && exec "$QOP" -a) >/dev/null 2>&1 & ;;
    3) "$QOP" target >/dev/null 2>&1 & ;;
    esac
    pid=$!
    pause 12
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ $? -eq 137 ] && ((killedMidRun++))
    if [ ! -s "$file" ]; then
        ((empty++))
    elif ! oneOf "$file" "$old" "$new"; then
        ((torn++))
        cp "$file" "$work/torn.$k"
    fi
done
leftAfterKills=$(leftovers)
"$QOP" -a >/dev/null 2>&1 # any later write clears the temporary files of dead writers
leftAfterNextRun=$(leftovers)
[ $((torn + empty + leftAfterNextRun)) -eq 0 ] || bad=1

# ---------------------------------------------------------------------------------------------------
# 3. SIGINT during scans: a scan under way when the signal comes leaves the old file and says so; a
# run interrupted before its scan began or after it was done leaves the old or the new file whole.
# (With job control on, a background job keeps SIGINT as a foreground one has it.)
interruptScans() {
    set -m
    local k st
    for ((k = 0; k < 20; k++)); do
        cp "$work/scan.old" "$T"
        "$QOP" -S "$work/big" >/dev/null 2>"$work/int.err" &
        pid=$!
        pause 15
        kill -INT "$pid" 2>/dev/null
        wait "$pid"
        st=$?
        if grep -q 'interrupted' "$work/int.err"; then
            echo said
            cmp -s "$T" "$work/scan.old" || echo bad
        else
            [ $st -eq 130 ] && echo quiet
            oneOf "$T" "$work/scan.old" "$work/scan.new" || echo bad
        fi
    done
}
interruptScans 2>/dev/null >"$work/int.log"
interrupted=$(grep -c said "$work/int.log")
interruptedQuietly=$(grep -c quiet "$work/int.log")
intBad=$(grep -c bad "$work/int.log")
[ "$intBad" -eq 0 ] || bad=1

# ---------------------------------------------------------------------------------------------------
# 4. Lookups while the tree file is rescanned over and over: each must find its directory.
cp "$work/scan.new" "$T"
(for ((k = 0; k < 30; k++)); do "$QOP" -S "$work/big" >/dev/null 2>&1; done) &
scanner=$!
lookups=0 missed=0
while kill -0 "$scanner" 2>/dev/null; do
    n=$((RANDOM % SCAN_DIRS))
    out=$("$QOP" "q$n" 2>/dev/null)
    ((lookups++))
    [[ $out == "-> $work/big/p$((n / 30))/q$n" ]] || ((missed++))
done
wait
[ "$missed" -eq 0 ] || bad=1

# ---------------------------------------------------------------------------------------------------
# 5. Two scans at once into the same file, ten times; then a scan with eight descriptors.
pairsBad=0
for ((k = 0; k < 10; k++)); do
    cp "$work/scan.old" "$T"
    "$QOP" -S "$work/big" >/dev/null 2>&1 &
    "$QOP" -S "$work/big" >/dev/null 2>&1 &
    wait
    cmp -s "$T" "$work/scan.new" || ((pairsBad++))
done
cp "$work/scan.old" "$T"
(ulimit -n 8 && exec "$QOP" -S "$work/big") >/dev/null 2>&1
if cmp -s "$T" "$work/scan.new"; then fewFds=whole; else fewFds=CUT; bad=1; fi
[ "$pairsBad" -eq 0 ] || bad=1

# ---------------------------------------------------------------------------------------------------
# 6. SHELLS shells x OPS operations (visits, -a, -r of made directories, -m) while the tree file is
# rescanned back to back over a tree of RESCAN_DIRS directories, as the shells' hook rescans a stale
# one. Every operation is below the root, where each rescan finds what it left; what the rescans must
# not do is refuse an operation, undo it, or keep a directory that -r removed.
R=$work/rescanned
mkdir -p "$R/ops"
(cd "$R" && for ((i = 0; i < RESCAN_DIRS; i++)); do echo "p$((i / 30))/q$i"; done | xargs mkdir -p)
for ((s = 0; s < SHELLS; s++)); do for ((i = 0; i < OPS; i++)); do mkdir -p "$R/rm/r${s}_$i"; done; done
"$QOP" -S "$R" >/dev/null 2>&1
ageRoots() { touch -d '2 days ago' "$HOME/.treedata.qop.roots"; }
(
    while [ ! -e "$work/rescan.done" ]; do
        ageRoots
        QOPRESCAN=1 "$QOP" --visit "$R" >/dev/null 2>>"$work/rescans.err" && echo rescanned
    done >"$work/rescans.log"
) &
rescanner=$!
start=$(date +%s%N)
shells=()
for ((s = 0; s < SHELLS; s++)); do
    (
        export QOPRESCAN=0
        for ((i = 0; i < OPS; i++)); do
            d=$R/ops/o${s}_$i
            case $((i % 4)) in
            0) mkdir "$d" && "$QOP" --visit "$d" ;;
            1) mkdir "$d" && (cd "$d" && exec "$QOP" -a) ;;
            2) "$QOP" -r "$R/rm/r${s}_$i" ;;
            3) "$QOP" -m "$d" ;;
            esac || echo "status $? of op $i of shell $s" >&2
        done >/dev/null 2>>"$work/during.err"
    ) &
    shells+=($!)
done
wait "${shells[@]}"
duringTime=$((($(date +%s%N) - start) / 1000000))
: >"$work/rescan.done"
wait "$rescanner"
rescans=$(grep -c rescanned "$work/rescans.log")
refused=$(grep -c 'Locked by another process' "$work/during.err" "$work/rescans.err" | awk -F: '{n += $2} END {print n}')
failedOps=$(grep -c '^status ' "$work/during.err")
duringErrors=$(cat "$work/during.err" "$work/rescans.err" | grep -v '^status ' | grep -vc 'Locked by another process')
lostDuring=0
for ((s = 0; s < SHELLS; s++)); do
    for ((i = 0; i < OPS; i++)); do
        if [ $((i % 4)) -eq 2 ]; then
            grep -qxF "$R/rm/r${s}_$i" "$T" && ((lostDuring++))
        else
            grep -qxF "$R/ops/o${s}_$i" "$T" || ((lostDuring++))
        fi
    done
done
dangling=0
while IFS= read -r line; do [ -d "$line" ] || ((dangling++)); done <"$T"
[ $((refused + failedOps + duringErrors + lostDuring + dangling)) -eq 0 ] || bad=1

total=$SECONDS
cat <<EOF
qop data-file stress ($QOP)
  concurrent: $SHELLS shells x $OPS mixed operations in $mixedTime ms
    lost updates            $lost of $expected (adds $lostAdds, removals undone $lostRemovals, jumps $lostJumps, aliases $lostAliases)
    waits given up          $lockWaits (reported)   other errors $otherErrors
    jumps only: $jumpsKept of $((SHELLS * OPS)) on the stack
  SIGKILL: $KILLS runs (rewrite, scan, append, stack in turn), $killedMidRun killed before finishing
    torn files              $torn
    empty files             $empty
    temp files left         $leftAfterKills after the kills, $leftAfterNextRun after the next run
  SIGINT during scans: 20 runs, $interrupted stopped mid-scan and said so, $interruptedQuietly before or after it
    wrong files             $intBad
  lookups during 30 rescans: $missed of $lookups found nothing
  two scans at once: $pairsBad of 10 left a wrong file; scan with ulimit -n 8: $fewFds
  during rescans: $SHELLS shells x $OPS operations in $duringTime ms, $rescans rescans of $RESCAN_DIRS directories
    refused $refused   lost $lostDuring   dangling $dangling   failed $failedOps   other errors $duringErrors
  ($total s in all)
EOF
exit $bad
