# qop for bash: source this file from ~/.bashrc.
# The program cannot change the shell's directory itself; it writes a go script that this function
# sources afterwards. The script lives in a directory private to this user and this shell.
qop() {
    local dir="${XDG_RUNTIME_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}}/qop/shell.$$"
    mkdir -p -m 700 "$dir" || return
    rm -f -- "$dir/qop.go"
    command qop -G "$dir" "$@"
    local status=$?
    if [ -f "$dir/qop.go" ]; then
        . "$dir/qop.go"
        rm -f -- "$dir/qop.go"
    fi
    return $status
}
