#!/usr/bin/env bash
# A small mutation check, run by hand (not in CI): each mutant of mutants.txt changes one line of the
# sources; the tests must fail for it ("killed"). Every mutant is applied, built incrementally in a build
# directory of its own, tested, and reverted (also when the run is interrupted).
#
#   tests/mutate/run.sh [name-pattern]     mutants whose name matches the extended regular expression
#
# A mutant is tested in up to three rounds, each stopping at the first failing test, each building only
# the binaries its tests run: the test that killed it last time (remembered in the build directory), then
# the tests that cover its file (the test files named after it and those of the table below), then all
# the others. Most mutants are killed in the first two rounds within seconds.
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
KILLERS=$BUILD/mutate-killers.txt # "name<TAB>test" of the last run

# Test files (below tests/) that cover a source file besides those named after it (NAME_test.cpp).
COVERS=(
    "src/browser/layout.cpp e2e/browser_dump_test.cpp"
    "src/driver/complete.cpp e2e/shell_init_test.cpp e2e/words_test.cpp"
    "src/driver/entry.cpp e2e/status_test.cpp e2e/options_test.cpp e2e/help_test.cpp"
    "src/driver/freshen.cpp e2e/shell_init_test.cpp"
    "src/driver/optiontable.cpp unit/driver/options_test.cpp e2e/options_test.cpp e2e/help_test.cpp"
    "src/driver/parse.cpp unit/driver/options_test.cpp e2e/options_test.cpp"
    "src/driver/request.cpp e2e/goscript_test.cpp e2e/matching_test.cpp"
    "src/match/unicode.cpp unit/match/wildcard_test.cpp"
    "src/match/wildcard.cpp unit/match/unicode_test.cpp"
    "src/stack/stack.cpp e2e/request_test.cpp tty/chooser_test.cpp"
    "src/sys/file.cpp unit/sys/append_test.cpp"
    "src/sys/filemap.cpp unit/search/treesearch_test.cpp"
    "src/sys/removetree.cpp e2e/maintenance_test.cpp"
    "src/sys/lock.cpp e2e/datafile_test.cpp"
    "src/search/treesearch.cpp e2e/matching_test.cpp"
    "src/treefile/scanner.cpp e2e/scan_test.cpp e2e/walk_test.cpp"
    "src/browser/keymap.cpp tty/browser_test.cpp"
    "src/browser/navigate.cpp tty/browser_test.cpp"
    "src/display/keys.cpp tty/chooser_test.cpp tty/browser_test.cpp"
    "src/display/page.cpp tty/chooser_test.cpp"
)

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
declare -A killer=() # name -> test
if [ -f "$KILLERS" ]; then
    while IFS=$'\t' read -r name test; do killer[$name]=$test; done <"$KILLERS"
fi

save_killers()
{
    local name
    for name in "${!killer[@]}"; do printf '%s\t%s\n' "$name" "${killer[$name]}"; done | sort >"$KILLERS"
}

build() { cmake --build "$BUILD" -j2 "$@" >>"$LOG" 2>&1; }
# The binaries the tests of a ctest regular expression run: qop_unit, or the qop binary, its manual page
# (which a test compares with the option table) and qop_e2e or qop_tty.
targets_for()
{
    local regex=$1 t=()
    [[ $regex == *unit\\.* || $regex == "" ]] && t+=(qop_unit)
    [[ $regex == *e2e\\.* || $regex == *tty\\.* || $regex == "" ]] && t+=(qop manpage)
    [[ $regex == *e2e\\.* || $regex == "" ]] && t+=(qop_e2e)
    [[ $regex == *tty\\.* || $regex == "" ]] && t+=(qop_tty)
    printf -- '--target %s ' "${t[@]}"
}
# Runs the tests that -R include and -E exclude select (the terminal ones only for a mutant marked tty),
# stopping at the first failure; false when one failed, and the name of the first in $failed.
failed=""
run_tests()
{
    local kind=$1 include=$2 exclude=$3 args=()
    if [ "$kind" != tty ]; then args+=(-LE tty); fi
    if [ -n "$include" ]; then args+=(-R "$include"); fi
    if [ -n "$exclude" ]; then args+=(-E "$exclude"); fi
    failed=""
    ctest --test-dir "$BUILD" -j2 --timeout "$TIMEOUT" --stop-on-failure --no-tests=ignore "${args[@]}" \
        >>"$LOG" 2>&1 && return 0
    failed=$(sed -n '1s/^[0-9]*://p' "$BUILD/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
    return 1
}

# A test's name as a regular expression that selects it alone.
quote_regex() { sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$1"; }
# The ctest regular expression of the tests in the test files that cover a source file.
focus_for()
{
    local file=$1 kind=$2 base files=() row words f suites alternatives=()
    base=$(basename "$file" .cpp)
    for f in tests/unit/*/"${base}"_test.cpp tests/e2e/"${base}"_test.cpp tests/tty/"${base}"_test.cpp; do
        [ -f "$f" ] && files+=("$f")
    done
    for row in "${COVERS[@]}"; do
        read -r -a words <<<"$row"
        if [ "${words[0]}" = "$file" ]; then
            for f in "${words[@]:1}"; do files+=("tests/$f"); done
        fi
    done
    for f in "${files[@]}"; do
        local binary=${f#tests/}
        binary=${binary%%/*}
        if [ "$binary" = tty ] && [ "$kind" != tty ]; then continue; fi
        suites=$(grep -ho '^TEST\(_F\|_P\)\?([A-Za-z0-9_]*' "$f" | sed 's/.*(//' | sort -u | paste -sd'|')
        # A parameterised suite's tests are named PREFIX/SUITE.TEST/PARAMETER.
        [ -n "$suites" ] && alternatives+=("^$binary\\.([A-Za-z0-9_]*/)?($suites)\\.")
    done
    (
        IFS='|'
        printf '%s' "${alternatives[*]}"
    )
}

echo "baseline: building and testing the unchanged sources in $BUILD"
if ! build || ! run_tests tty "" ""; then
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

# One round: builds what the tests selected need and runs them; 0 killed, 1 survived, 2 no build.
round()
{
    local kind=$1 include=$2 exclude=$3
    # shellcheck disable=SC2046 # the targets are words
    build $(targets_for "$include") || return 2
    if run_tests "$kind" "$include" "$exclude"; then return 1; fi
    return 0
}

test_mutant()
{
    local name=$1 file=$2 occurrence=$3 kind=$4 old=$5 new=$6 verdict by="" start=$SECONDS
    if [ -n "$PATTERN" ] && ! [[ $name =~ $PATTERN ]]; then return; fi
    if ! apply "$file" "$occurrence" "$old" "$new"; then
        verdict="not applied"
        unapplied=$((unapplied + 1))
    else
        echo "=== $name" >>"$LOG"
        local focus tried="" rc=1 rounds=()
        if [ -n "${killer[$name]:-}" ]; then rounds+=("^$(quote_regex "${killer[$name]}")\$"); fi
        focus=$(focus_for "$file" "$kind")
        if [ -n "$focus" ]; then rounds+=("$focus"); fi
        for include in "${rounds[@]}"; do
            round "$kind" "$include" ""
            rc=$?
            [ "$rc" -eq 1 ] || break
            tried=${tried:+$tried|}$include
        done
        if [ "$rc" -eq 1 ]; then
            round "$kind" "" "$tried"
            rc=$?
        fi
        case $rc in
        0)
            verdict="killed"
            killed=$((killed + 1))
            by=$failed
            killer[$name]=$failed
            save_killers
            ;;
        1)
            verdict="SURVIVED"
            survived=$((survived + 1))
            ;;
        *)
            verdict="no build"
            nobuild=$((nobuild + 1))
            ;;
        esac
        restore
    fi
    results+=("$(printf '%-12s %s' "$verdict" "$name")")
    printf '%-12s %s%s (%d s)\n' "$verdict" "$name" "${by:+ [by $by]}" $((SECONDS - start))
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
echo "killed $killed, survived $survived, not applied $unapplied, no build $nobuild; $((SECONDS / 60)) min $((SECONDS % 60)) s"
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
