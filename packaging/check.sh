#!/usr/bin/env bash
# Checks the Debian package as a user meets it: builds it (packaging/deb.sh; BUILD as there), has
# lintian find no error in it, installs it with apt-get, checks the version, the manual page, that a
# fresh interactive bash completes qop's options with no set-up line (and zsh and fish find their
# completion), that the set-up line's function jumps, and that purging it leaves none of its files.
#     packaging/check.sh
# Runs as root, or through sudo. It installs and purges the package qop: a qop installed from a package
# before is purged first.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

work=$(mktemp -d)
sock=qop-check-$$
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "packaging/check.sh: $*" >&2
    exit 1
}

deb=$("$src/packaging/deb.sh" "$work" | tail -n 1)
version=$(dpkg-deb -f "$deb" Version)
if command -v lintian >/dev/null; then
    if ! lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
        cat "$work/lintian" >&2
        fail "lintian reports errors"
    fi
fi

if dpkg-query -W -f='${Status}' qop 2>/dev/null | grep -q installed; then
    echo "packaging/check.sh: purging the qop installed before" >&2
    $SUDO apt-get purge -y -qq qop >/dev/null 2>&1
fi
# Which of the package's paths exist before it is installed (the shared directories): all others must
# be gone after the purge.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/paths"
while read -r p; do if [ -e "$p" ]; then echo "$p"; fi; done <"$work/paths" >"$work/before"
$SUDO apt-get install -y -qq "$deb" >"$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt-get install failed"; }

[ "$(command -v qop)" = /usr/bin/qop ] || fail "qop is not /usr/bin/qop"
qop -V | head -n 1 | grep -q "^qop $version " || fail "qop -V does not say $version: $(qop -V | head -n 1)"
[ "$(man -w qop)" = /usr/share/man/man1/qop.1.gz ] || fail "man -w qop: $(man -w qop 2>&1)"

home=$work/home
mkdir -p "$home/here/target"
# A fresh user's bash: the .bashrc that Debian gives every new account, nothing of qop's in it.
cp /etc/skel/.bashrc "$home/.bashrc"
grep -q qop "$home/.bashrc" && fail "the fresh .bashrc mentions qop"

# Polls the tmux pane for a line that matches, for up to ten seconds.
wait_for() {
    for _ in $(seq 100); do
        if tmux -L "$sock" capture-pane -p -t check | grep -q -e "$1"; then return 0; fi
        sleep 0.1
    done
    tmux -L "$sock" capture-pane -p -t check >&2
    return 1
}
tmux -L "$sock" -f /dev/null new-session -d -s check -x 120 -y 30 -c "$home" \
    env -i HOME="$home" TERM=xterm PATH=/usr/bin:/bin bash -i
# The prompt that the fresh .bashrc sets ends in '$ ', or in '# ' for root.
wait_for '[$#]$' || fail "bash did not start"
tmux -L "$sock" send-keys -t check 'qop --vers' Tab
wait_for '[$#] qop --version$' || fail "bash did not complete 'qop --vers' to --version"
tmux -L "$sock" send-keys -t check C-u 'qop -' Tab Tab
wait_for -- '--ignore-case' || fail "bash did not list qop's options"

zsh_comp=$(env -i HOME="$home" PATH=/usr/bin:/bin zsh -f -c 'autoload -Uz compinit && compinit -u -d "$HOME/.zcompdump" && print -r -- $_comps[qop]')
[ "$zsh_comp" = _qop ] || fail "zsh finds no completion for qop: '$zsh_comp'"
if ! env -i HOME="$home" PATH=/usr/bin:/bin fish -c 'complete -C "qop --vers"' | grep -q '^--version'; then
    fail "fish does not complete 'qop --vers'"
fi

# The set-up line's function: a scan, then a jump in the shell itself.
where=$(cd "$home" && env -i HOME="$home" PATH=/usr/bin:/bin bash -c \
    'eval "$(qop --init bash)" && qop -S "$HOME/here" >/dev/null && qop -q target && pwd')
[ "$where" = "$home/here/target" ] || fail "eval \"\$(qop --init bash)\"; qop target ended in '$where'"

dpkg -L qop | grep -vx "/\." | sort >"$work/installed"
$SUDO apt-get purge -y -qq qop >"$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt-get purge failed"; }
left=$(comm -23 "$work/installed" "$work/before" | while read -r p; do if [ -e "$p" ]; then echo "$p"; fi; done)
[ -z "$left" ] || fail "left behind by the purge: $left"
echo "packaging/check.sh: qop $version installs, completes, jumps and purges cleanly"
