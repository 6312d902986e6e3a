# qop for fish: put this file in ~/.config/fish/functions/ or source it from config.fish.
# The program writes a go script (cd lines with backslash escapes, valid fish) that this function
# sources afterwards, from a directory private to this user and this shell.
function qop --description 'go to a directory named in part'
    set -l base $HOME/.local/share
    set -q XDG_DATA_HOME; and set base $XDG_DATA_HOME
    set -q XDG_RUNTIME_DIR; and set base $XDG_RUNTIME_DIR
    set -l dir $base/qop/shell.$fish_pid
    mkdir -p -m 700 $dir; or return
    rm -f -- $dir/qop.go
    command qop -G $dir $argv
    set -l qop_status $status
    if test -f $dir/qop.go
        source $dir/qop.go
        rm -f -- $dir/qop.go
    end
    return $qop_status
end
