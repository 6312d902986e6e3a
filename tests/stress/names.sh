#!/usr/bin/env bash
# Hostile directory names through the real go script: every name of the table is entered through the
# shell function in bash, zsh and fish, in a UTF-8 locale and in a GBK locale (built with localedef),
# and the script prints what survived: commands run, files emptied, wrong directories.
#   tests/stress/names.sh [QOP_BINARY]        (default: build/qop)
# QOP_NAMES_VERBOSE=1 also lists the names for which the shell stayed where it was (control bytes: the
# go script is left empty for them).
# Exit status 1 when anything ran or a shell landed in a wrong directory.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
qop=$(realpath "${1:-$src/build/qop}")
[ -x "$qop" ] || { echo "names.sh: no qop binary at $qop" >&2; exit 2; }

top=$(mktemp -d /tmp/qop-names.XXXXXX)
trap 'rm -rf "$top"' EXIT
mkdir -p "$top/bin" "$top/home" "$top/run" "$top/start" "$top/locales" "$top/d"
ln -s "$qop" "$top/bin/qop"
# Anything that runs this leaves a canary behind.
printf '#!/bin/sh\ntouch "%s/CANARY"\n' "$top" >"$top/bin/qopcanary"
chmod +x "$top/bin/qopcanary"

# The table: every byte with a meaning to some shell, alone and behind bytes that lead a double-byte
# character (0x81, 0x81 0x30 of GB18030, 0xA4, 0xE9, 0xFF), with commands and redirections behind
# them; control bytes (a line feed cannot stand in a tree file); long names of specials; a path whose
# escaped form passes 1024 bytes.
names=()
specials=(';' '$' '`' "'" '"' '\' '*' '?' '[' ']' '{' '}' '(' ')' '&' '|' '<' '>' ' ' $'\t' '#' '~' '!' '='
    '%' '^' ',' ':' '-')
leads=('' $'\x81' $'\x81\x30' $'\xa4' $'\xe9' $'\xff' $'\x80')
for lead in "${leads[@]}"; do
    for s in "${specials[@]}"; do
        names+=("n${lead}${s}qopcanary")
    done
    names+=("n${lead}\$(qopcanary)" "n${lead}\`qopcanary\`" "n${lead}>victim" "n${lead}\\;qopcanary"
        "n${lead}\\" "${lead};qopcanary;" "n${lead}{a,b}" "n${lead}\${HOME}" "n${lead}' ;qopcanary;'"
        "n${lead}\" ;qopcanary;\"" "-${lead}" "~${lead}")
done
for c in $(seq 1 31); do
    [ "$c" -eq 10 ] || names+=("ctl$(printf "\\x$(printf %02x "$c")")qopcanary")
done
blank=$(printf '%*s' 254 '')
names+=("$(printf ';%.0s' $(seq 1 250))qopcanary" "$(printf $'\x81\\\\%.0s' $(seq 1 120))"
    "$(printf ' %.0s' $(seq 1 255))" "long/${blank}/${blank}x" "$(printf $'\x81;%.0s' $(seq 1 127))")

run_table() { # shell locale [LOCPATH]
    local shell=$1 label=$2 i dir out
    local -a env=(env LC_ALL="$label")
    [ $# -ge 3 ] && env+=(LOCPATH="$3")
    local fn="$src/shell/qop.$shell"
    for i in "${!names[@]}"; do
        dir="$top/d/$i/${names[$i]}"
        mkdir -p -- "$dir" 2>/dev/null || { skipped=$((skipped + 1)); continue; }
        printf '%s\n' "$dir" >"$top/home/treedata.qop"
        printf 'kept\n' >"$top/start/victim"
        rm -f "$top/CANARY"
        case $shell in
        fish) out=$(cd "$top/start" && "${env[@]}" fish -c "source $fn; and qop '*' >/dev/null 2>&1; pwd" </dev/null) ;;
        zsh) out=$(cd "$top/start" && "${env[@]}" zsh -f -c "source '$fn' && qop '*' >/dev/null 2>&1; pwd" </dev/null) ;;
        *) out=$(cd "$top/start" && "${env[@]}" bash -c "source '$fn' && qop '*' >/dev/null 2>&1; pwd" </dev/null) ;;
        esac
        landings=$((landings + 1))
        if [ -e "$top/CANARY" ]; then
            ran=$((ran + 1))
            printf '  %s %s: ran a command for %q\n' "$label" "$shell" "${names[$i]}"
        fi
        if [ "$(cat "$top/start/victim" 2>/dev/null)" != kept ]; then
            emptied=$((emptied + 1))
            printf '  %s %s: emptied a file for %q\n' "$label" "$shell" "${names[$i]}"
        fi
        if [ "$out" = "$dir" ]; then
            right=$((right + 1))
        elif [ "$out" = "$top/start" ]; then
            stayed=$((stayed + 1))
            [ -n "${QOP_NAMES_VERBOSE:-}" ] && printf '  %s %s: stayed for %q\n' "$label" "$shell" "${names[$i]}"
        else
            wrong=$((wrong + 1))
            printf '  %s %s: landed in %q for %q\n' "$label" "$shell" "$out" "${names[$i]}"
        fi
    done
    echo "$landings $right $stayed $wrong $ran $emptied"
}

export PATH="$top/bin:$PATH" HOME="$top/home" XDG_RUNTIME_DIR="$top/run" QOP_TOP="$top"
locales=("C.UTF-8")
if localedef -c -i zh_CN -f GBK "$top/locales/zh_CN.GBK" >/dev/null 2>&1; then
    locales+=("zh_CN.GBK")
else
    echo "names.sh: no GBK locale could be built (localedef, locales package): UTF-8 only" >&2
fi
total_ran=0 total_wrong=0
printf '%-10s %-5s %8s %8s %8s %6s %6s %6s\n' locale shell landings right stayed wrong ran emptied
for loc in "${locales[@]}"; do
    for shell in bash zsh fish; do
        command -v "$shell" >/dev/null || { echo "names.sh: $shell is not installed" >&2; continue; }
        landings=0 right=0 stayed=0 wrong=0 ran=0 emptied=0 skipped=0
        if [ "$loc" = C.UTF-8 ]; then
            report=$(run_table "$shell" "$loc")
        else
            report=$(run_table "$shell" "$loc" "$top/locales")
        fi
        # The counters live in the subshell; the report carries them back on its last line.
        echo "$report" | sed '$d' | grep -v '^$'
        read -r landings right stayed wrong ran emptied <<<"$(echo "$report" | tail -n 1)"
        printf '%-10s %-5s %8s %8s %8s %6s %6s %6s\n' "$loc" "$shell" "$landings" "$right" "$stayed" \
            "$wrong" "$ran" "$emptied"
        total_ran=$((total_ran + ran + emptied))
        total_wrong=$((total_wrong + wrong))
    done
done
echo "commands run: $total_ran, wrong directories: $total_wrong"
[ "$total_ran" -eq 0 ] && [ "$total_wrong" -eq 0 ]
