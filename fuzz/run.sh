#!/usr/bin/env bash
# Runs every libFuzzer target of a build in turn, sharing the given number of seconds between them.
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# A finding stops the run with its report and the input that caused it (in the working directory).
# FUZZ_SEED fixes libFuzzer's seed, so that a run can be repeated (CI uses one); unset, every run
# explores anew.
set -euo pipefail
build=${1:?build directory}
total=${2:?seconds in all}
shift 2
if [ $# -eq 0 ]; then
    set -- $(cd "$build/fuzz" && ls fuzz_* | sort)
fi
each=$(( total / $# ))
[ "$each" -ge 1 ] || each=1

# The go-script target also checks its words as a GBK locale reads them, when one can be built.
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
if localedef -c -i zh_CN -f GBK "$locales/zh_CN.GBK" >/dev/null 2>&1; then
    export LOCPATH=$locales
else
    echo "fuzz: no GBK locale could be built; fuzz_goscript checks the POSIX word model only" >&2
fi

for target in "$@"; do
    target=${target#fuzz_}
    log="$locales/$target.log"
    status=0
    "$build/fuzz/fuzz_$target" -max_total_time="$each" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
        -seed="${FUZZ_SEED:-0}" \
        >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${each}s, ${runs:-?} runs"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log" >&2
        echo "fuzz_$target: finding (exit status $status)" >&2
        exit 1
    fi
done
