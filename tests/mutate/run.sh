#!/usr/bin/env bash
# A small mutation check, run by hand (not in CI): each mutant of mutants.txt changes one line of the
# sources; the tests must fail for it ("killed"). Every mutant is applied, built incrementally in a build
# directory of its own, tested, and reverted (also when the run is interrupted).
#
#   tests/mutate/run.sh [name-pattern]     mutants whose name matches the extended regular expression
#
# Environment: QOP_MUTATE_BUILD, the build directory (default build-mutate); QOP_MUTATE_TIMEOUT, seconds
# per test (default 120).
set -uo pipefail
cd "$(dirname "$0")/../.."

LIST=tests/mutate/mutants.txt
BUILD=${QOP_MUTATE_BUILD:-build-mutate}
TIMEOUT=${QOP_MUTATE_TIMEOUT:-120}
PATTERN=${1:-}
LOG=$BUILD/mutate.log

current=""  # the source file that holds a mutant right now
backup=$(mktemp)
restore()
{
    if [ -n "$current" ]; then
        cat "$backup" >"$current" # a fresh timestamp, so that the next build compiles it again
        current=""
    fi
}
trap 'restore; rm -f "$backup"' EXIT
trap 'echo; echo "interrupted: the sources are restored"; exit 130' INT TERM

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null || exit 1
: >"$LOG"

build() { cmake --build "$BUILD" -j2 >>"$LOG" 2>&1; }
# The non-terminal tests, and the terminal ones too for a mutant marked tty.
run_tests()
{
    local labels=(-LE tty)
    if [ "$1" = tty ]; then labels=(); fi
    ctest --test-dir "$BUILD" -j2 --timeout "$TIMEOUT" --stop-on-failure "${labels[@]}" >>"$LOG" 2>&1
}

echo "baseline: building and testing the unchanged sources in $BUILD"
if ! build || ! run_tests tty; then
    echo "the unchanged sources do not build or pass their tests; see $LOG" >&2
    exit 1
fi

killed=0 survived=0 unapplied=0 nobuild=0
results=()
# Applies one mutant: replaces the given occurrence of the exact line old in file by new.
apply()
{
    local file=$1 occurrence=$2 old=$3 new=$4 lines count line
    [ -f "$file" ] || return 1
    lines=$(grep -nxF -- "$old" "$file" | cut -d: -f1)
    count=$(printf '%s' "$lines" | grep -c .)
    if [ -z "$occurrence" ]; then
        [ "$count" -eq 1 ] || return 1
        occurrence=1
    fi
    line=$(printf '%s\n' "$lines" | sed -n "${occurrence}p")
    [ -n "$line" ] || return 1
    cp "$file" "$backup"
    current=$file
    NEW=$new awk -v n="$line" 'NR == n { print ENVIRON["NEW"]; next } { print }' "$backup" >"$file"
}

test_mutant()
{
    local name=$1 file=$2 occurrence=$3 kind=$4 old=$5 new=$6 verdict
    if [ -n "$PATTERN" ] && ! [[ $name =~ $PATTERN ]]; then return; fi
    if ! apply "$file" "$occurrence" "$old" "$new"; then
        verdict="not applied"
        unapplied=$((unapplied + 1))
    else
        echo "=== $name" >>"$LOG"
        if ! build; then
            verdict="no build"
            nobuild=$((nobuild + 1))
        elif run_tests "$kind"; then
            verdict="SURVIVED"
            survived=$((survived + 1))
        else
            verdict="killed"
            killed=$((killed + 1))
        fi
        restore
    fi
    results+=("$(printf '%-12s %s' "$verdict" "$name")")
    printf '%-12s %s\n' "$verdict" "$name"
}

# mutants.txt: "== name", then "file [occurrence] [tty]", "-exact line", "+replacement".
name="" file="" occurrence="" kind="" old="" new=""
while IFS= read -r entry || [ -n "$entry" ]; do
    case "$entry" in
    "== "*)
        name=${entry#== }
        file="" occurrence="" kind="" old="" new=""
        ;;
    -*) old=${entry#-} ;;
    +*)
        new=${entry#+}
        test_mutant "$name" "$file" "$occurrence" "$kind" "$old" "$new"
        ;;
    "#"* | "") ;;
    *)
        read -r file rest <<<"$entry"
        for word in $rest; do
            case "$word" in
            tty) kind=tty ;;
            *) occurrence=$word ;;
            esac
        done
        ;;
    esac
done <"$LIST"

restore
echo
echo "killed $killed, survived $survived, not applied $unapplied, no build $nobuild"
if [ $((killed + survived)) -gt 0 ]; then
    echo "score: $killed/$((killed + survived)) = $((100 * killed / (killed + survived)))%"
fi
if [ "$survived" -gt 0 ]; then
    echo "survivors:"
    printf '%s\n' "${results[@]}" | grep '^SURVIVED' | sed 's/^SURVIVED */  /'
fi
if [ "$unapplied" -gt 0 ]; then
    echo "not applied (the line has changed or is no longer unique; update $LIST):"
    printf '%s\n' "${results[@]}" | grep '^not applied' | sed 's/^not applied */  /'
fi
