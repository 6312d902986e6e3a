# qop for zsh: put `eval "$(qop --init zsh)"` in ~/.zshrc (after compinit), or source this file.
# A program cannot change its shell's directory: qop writes a go script that the function sources
# afterwards. The script lies in a directory of the process that runs the function (a subshell or a
# job has its own: zsh/system's $sysparams[pid], not $$), which qop makes for the user alone at its
# first jump and refuses to use when anyone else could write there; it goes when the shell exits. The
# function sources only a script that is the user's own regular file and empties it with a builtin
# once it has run, so that a jump starts no process but qop and a run that writes no script moves
# nothing. The script's words are escaped for a POSIX shell; the local options keep zsh from reading
# more into them. The function ranks the matches (qop --rank) unless QOPRANK=0 is set.
typeset -g __qop_dir="${XDG_RUNTIME_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}}/qop"
zmodload -F zsh/system p:sysparams 2>/dev/null || true

qop() {
    local __qop_go="$__qop_dir/shell.${sysparams[pid]:-$$}" qop_status=0
    QOPRANK=${QOPRANK-1} command qop -G "$__qop_go" "$@" || qop_status=$?
    if [[ -O $__qop_go && ! -L $__qop_go && -f $__qop_go/qop.go && -O $__qop_go/qop.go &&
        ! -L $__qop_go/qop.go && -s $__qop_go/qop.go ]]; then
        setopt localoptions noextendedglob nomagicequalsubst noshwordsplit
        . "$__qop_go/qop.go"
        : >|"$__qop_go/qop.go"
    fi
    return $qop_status
}

# Tab completion (this paragraph, up to the blank line, is also installed alone as the completion file
# that the shell loads by itself): the names of the directories in the tree files that begin with the
# word, matched as a search matches them (zsh's own matching is bypassed); options with their
# descriptions.
_qop() {
    # The completion system sets its own options; the user's (globsubst, shwordsplit, ...) must not
    # expand or split the names either when this is called otherwise.
    emulate -L zsh
    local word=${(Q)PREFIX}
    local -a lines
    lines=(${(f)"$(command qop --complete "$word" "${(@Q)words[2,CURRENT-1]}" 2>/dev/null)"})
    if [[ $word == [-+]* ]]; then
        local -a described
        local line
        for line in "${lines[@]}"; do
            described+=("${line%%$'\t'*}:${line#*$'\t'}")
        done
        _describe -t options 'qop option' described
    else
        compadd -U -- "${lines[@]}"
    fi
}
(( $+functions[compdef] )) && compdef _qop qop

# The private directory goes with the shell; those of subshells and jobs go at the next jump that
# makes a directory.
__qop_exit() {
    if [[ -d $__qop_dir/shell.$$ ]]; then
        command rm -rf -- "$__qop_dir/shell.$$"
    fi
    return 0
}

# A fresh index: a directory entered by any means is added to the tree file when no tree file lists
# it, and a stale tree file is rescanned, in the background so that the prompt never waits. Once a
# prompt, for the directory the prompt is in: a loop of cd's visits only where it ends.
__qop_visit() {
    [[ $PWD == "${__qop_pwd-}" ]] && return 0
    __qop_pwd=$PWD
    command qop --visit "$PWD" >/dev/null 2>&1 &!
}

autoload -Uz add-zsh-hook
add-zsh-hook zshexit __qop_exit
if [[ -o interactive ]]; then
    add-zsh-hook precmd __qop_visit
fi
