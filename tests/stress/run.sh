#!/usr/bin/env bash
# Runs every stress script in this directory; the arguments go to each. Fails when any of them does.
cd "$(dirname "$0")" || exit 2
status=0
for script in ./*.sh; do
    [ "$script" = ./run.sh ] && continue
    bash "$script" "$@" || status=1
done
exit $status
