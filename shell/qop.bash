# qop for bash: put `eval "$(qop --init bash)"` in ~/.bashrc, or source this file from it.
# A program cannot change its shell's directory: qop writes a go script that the function sources
# afterwards. The script lies in a directory of the process that runs the function (a subshell or a
# job has its own: $BASHPID, not $$), which qop makes for the user alone at its first jump and refuses
# to use when anyone else could write there; it goes when the shell exits. The function sources only a
# script that is the user's own regular file and empties it with a builtin once it has run, so that
# a jump starts no process but qop and a run that writes no script moves nothing. The function ranks
# the matches (qop --rank) unless QOPRANK=0 is set.
__qop_dir="${XDG_RUNTIME_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}}/qop"

qop() {
    local __qop_go="$__qop_dir/shell.$BASHPID" __qop_status=0
    QOPRANK=${QOPRANK-1} command qop -G "$__qop_go" "$@" || __qop_status=$?
    if [ -O "$__qop_go" ] && [ ! -L "$__qop_go" ] && [ -f "$__qop_go/qop.go" ] && [ -O "$__qop_go/qop.go" ] &&
        [ ! -L "$__qop_go/qop.go" ] && [ -s "$__qop_go/qop.go" ]; then
        . "$__qop_go/qop.go"
        : >|"$__qop_go/qop.go"
    fi
    return $__qop_status
}

# Tab completion (this paragraph, up to the blank line, is also installed alone as the completion file
# that the shell loads by itself): the names of the directories in the tree files that begin with the
# word, matched as a search matches them; options after '-' or '+'. The earlier words pass their
# options on (+i, -f). Read line by line into an array: a name is never split at a blank nor expanded
# as a pattern.
__qop_complete() {
    local word=${COMP_WORDS[COMP_CWORD]} line
    local -a lines=()
    COMPREPLY=()
    mapfile -t lines < <(command qop --complete "$word" "${COMP_WORDS[@]:1:COMP_CWORD-1}" 2>/dev/null)
    for line in "${lines[@]}"; do
        line=${line%%$'\t'*}
        if [[ $word == [-+]* ]]; then
            COMPREPLY+=("$line")
        else
            printf -v line '%q' "$line"
            COMPREPLY+=("$line")
        fi
    done
}
complete -F __qop_complete qop

# The private directory goes with the shell, after any exit trap that was set before. Those of
# subshells and jobs, which run no exit trap, go at the next jump that makes a directory.
__qop_exit() {
    if [ -d "$__qop_dir/shell.$BASHPID" ]; then
        command rm -rf -- "$__qop_dir/shell.$BASHPID"
    fi
    return 0
}
__qop_old_trap=$(trap -p EXIT)
if [[ $__qop_old_trap != *__qop_exit* ]]; then
    __qop_old_trap=${__qop_old_trap#"trap -- "}
    __qop_old_trap=${__qop_old_trap%" EXIT"}
    eval "__qop_trap=${__qop_old_trap:-''}"
    trap '__qop_exit; eval "$__qop_trap"' EXIT
fi
unset __qop_old_trap

# A fresh index: a directory entered by any means is added to the tree file when no tree file lists
# it, and a stale tree file is rescanned, in the background so that the prompt never waits.
__qop_visit() {
    [ "$PWD" = "${__qop_pwd-}" ] && return
    __qop_pwd=$PWD
    (command qop --visit "$PWD" >/dev/null 2>&1 &)
}
if [[ $- == *i* && ";${PROMPT_COMMAND:-};" != *";__qop_visit;"* ]]; then
    PROMPT_COMMAND="__qop_visit;${PROMPT_COMMAND:-}"
fi
