# qop for fish: put `qop --init fish | source` in ~/.config/fish/config.fish, or source this file.
# A program cannot change its shell's directory: qop writes a go script (cd lines with backslash
# escapes, valid fish) that the function sources afterwards. The script lies in a directory of this
# shell's own (fish runs functions in its own process, never in a subshell: $fish_pid), which qop
# makes for the user alone at its first jump and refuses to use when anyone else could write there;
# it goes when the shell exits. The function sources only a script that is the user's own regular
# file and empties it with a builtin once it has run, so that a jump starts no process but qop and a
# run that writes no script moves nothing.
set -l __qop_base $HOME/.local/share
set -q XDG_DATA_HOME; and set __qop_base $XDG_DATA_HOME
set -q XDG_RUNTIME_DIR; and set __qop_base $XDG_RUNTIME_DIR
set -g __qop_dir $__qop_base/qop/shell.$fish_pid

function qop --description 'go to a directory named in part'
    # Matches are ranked (qop --rank) unless QOPRANK=0 is set.
    set -q QOPRANK; or set -lx QOPRANK 1
    command qop -G $__qop_dir $argv
    set -l qop_status $status
    set -l go $__qop_dir/qop.go
    if test -O $__qop_dir -a ! -L $__qop_dir -a -f $go -a -O $go -a ! -L $go -a -s $go
        source $go
        true >$go
    end
    return $qop_status
end

# Tab completion (this paragraph, up to the blank line, is also installed alone as the completion file
# that the shell loads by itself): what the query would find, the earlier words and options counted,
# as a search matches it; options with their descriptions. fish shows only names that hold the typed
# letters, case aside: a name found with diacritics ignored (-I) comes under the typed letters, with
# its own spelling as the description.
function __qop_complete
    set -l words (commandline -opc)
    command qop --complete-fish (commandline -ct) $words[2..-1] 2>/dev/null
end
complete -c qop -f -a '(__qop_complete)'

function __qop_exit --on-event fish_exit
    if test -d $__qop_dir
        command rm -rf -- $__qop_dir
    end
end

# A fresh index: a directory entered by any means is added to the tree file when no tree file lists
# it, and a stale tree file is rescanned, in the background so that the prompt never waits. Once a
# prompt, for the directory the prompt is in: a loop of cd's visits only where it ends.
function __qop_visit --on-event fish_prompt
    status is-interactive; or return
    test "$PWD" = "$__qop_pwd"; and return
    set -g __qop_pwd $PWD
    command qop --visit $PWD >/dev/null 2>&1 &
    disown 2>/dev/null
end
