#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy (each one says there why it is on or off) over the sources
# of src/, or over the files given, two at a time. Exits nonzero when it finds anything.
#
# usage: tools/clang-tidy.sh [BUILD_DIR [FILE...]]
#   BUILD_DIR  a configured build (default: build), for its compile_commands.json
# CLANG_TIDY (default: clang-tidy) names the program, JOBS (default: 2) the files checked at once.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
if [ ! -f "$build/compile_commands.json" ]; then
    echo "$0: no $build/compile_commands.json: configure first (cmake -S . -B $build -G Ninja)" >&2
    exit 2
fi
files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(git ls-files 'src/*.cpp')

# The compile commands may be GCC's: clang does not know all of its warning options.
# clang reports how many warnings each file produced, most of them in system headers and not shown.
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "${JOBS:-2}" "${CLANG_TIDY:-clang-tidy}" -p "$build" --quiet \
        --extra-arg=-Wno-unknown-warning-option 2> >(grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' >&2) ||
    status=$?
if [ "$status" -ne 0 ]; then
    echo "$0: clang-tidy found something (above)" >&2
    exit 1
fi
