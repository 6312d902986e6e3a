# qop for zsh: source this file from ~/.zshrc.
# The program writes a go script that this function sources afterwards, from a directory private to
# this user and this shell. The script's words are escaped for a POSIX shell; the local options keep
# zsh from reading more into them.
qop() {
    local dir="${XDG_RUNTIME_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}}/qop/shell.$$"
    mkdir -p -m 700 "$dir" || return
    rm -f -- "$dir/qop.go"
    command qop -G "$dir" "$@"
    local qop_status=$?
    if [[ -f "$dir/qop.go" ]]; then
        setopt localoptions noextendedglob nomagicequalsubst noshwordsplit
        . "$dir/qop.go"
        rm -f -- "$dir/qop.go"
    fi
    return $qop_status
}
