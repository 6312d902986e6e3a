#!/usr/bin/env bash
# Writes a tree file of LINES real-looking directory paths, in the order a scan writes them (depth
# first, the subdirectories of each directory in the byte order of their names, no line twice): home
# directories full of Python and JavaScript projects with their version-control, virtual-environment
# and build directories, so that __pycache__ is the last component of about 15 % of the lines, as on a
# developer's disk. A few names are rare (kernel-headers, once in about 25,000 lines). The same file
# for the same LINES every time; needs only awk.
#
# usage: bench/gen-names.sh LINES > FILE
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 LINES" >&2
    exit 2
fi

LC_ALL=C awk -v want="$1" '
function out(p) { if (p in seen) return; seen[p]; if (n++ < want) print p; else exit }
function pick(a, k) { return a[int(rand() * k) + 1] }
function pypkg(p, depth,    i, m) {
    out(p); out(p "/__pycache__")
    if (depth >= 3) return
    m = int(rand() * 4)
    for (i = 0; i < m; i++) pypkg(p "/" pick(mods, nmods), depth + 1)
}
BEGIN {
    srand(12)
    nusers = split("alice bob carol dave erin frank grace heidi ivan judy", users, " ")
    nproj = split("webshop analytics api-server dashboard crawler backend frontend toolkit " \
                  "notebooks scheduler billing auth-service inventory search-index mailer", projs, " ")
    nmods = split("core utils models views api handlers tests migrations config services " \
                  "helpers schemas tasks plugins io parsers widgets storage cli extras", mods, " ")
    nnode = split("lodash react react-dom express axios webpack babel-core typescript eslint " \
                  "jest chalk commander debug ms uuid rxjs zone.js tslib yargs glob", nodes, " ")
    nsite = split("numpy pandas requests urllib3 certifi idna six setuptools pip wheel " \
                  "django flask jinja2 markupsafe click pytest pluggy attrs yaml lxml", sites, " ")
    nobj = split("0a 1f 2c 3e 4b 5d 6a 7f 8c 9e ab bc cd de ef fa", objs, " ")
    for (r = 0; ; r++) {
        u = users[r % nusers + 1]
        home = "/home/" u
        out(home); out(home "/Documents"); out(home "/Downloads"); out(home "/.cache")
        out(home "/.config"); out(home "/.local/lib/python3.11/site-packages")
        for (p = 0; p < 6; p++) {
            proj = home "/src/" pick(projs, nproj) "-" r "-" p
            out(proj); out(proj "/.git"); out(proj "/.git/hooks"); out(proj "/.git/refs")
            out(proj "/.git/refs/heads"); out(proj "/.git/objects")
            for (i = 1; i <= nobj; i++) for (j = 1; j <= nobj; j++)
                if (rand() < 0.3) out(proj "/.git/objects/" substr(objs[i], 1, 1) substr(objs[j], 2, 1))
            out(proj "/src"); pypkg(proj "/src/" pick(projs, nproj), 0)
            out(proj "/tests"); out(proj "/tests/__pycache__")
            out(proj "/docs"); out(proj "/docs/_build"); out(proj "/docs/_build/html")
            out(proj "/docs/_build/html/_static")
            if (rand() < 0.7) {
                out(proj "/node_modules")
                for (i = 0; i < 8; i++) {
                    m = proj "/node_modules/" pick(nodes, nnode)
                    out(m); out(m "/lib"); out(m "/dist")
                    if (rand() < 0.3) out(m "/src/lib")
                }
            }
            if (rand() < 0.5) {
                v = proj "/.venv/lib/python3.11/site-packages"
                out(proj "/.venv"); out(proj "/.venv/bin"); out(proj "/.venv/lib")
                out(proj "/.venv/lib/python3.11"); out(v)
                for (i = 0; i < 5; i++) pypkg(v "/" pick(sites, nsite), 1)
            }
            out(proj "/build"); out(proj "/build/lib")
            if (rand() < 0.004) out(proj "/build/kernel-headers")
        }
    }
}' |
    # '/' below every other byte: each directory's subtree comes right after it, before its siblings.
    tr '/' '\001' | LC_ALL=C sort | tr '\001' '/'
