#!/usr/bin/env bash
# Runs every stress script beside this one; the arguments go to each. Fails when any of them does.
here=$(dirname "$0")
status=0
for script in "$here"/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    bash "$script" "$@" || status=1
done
exit $status
