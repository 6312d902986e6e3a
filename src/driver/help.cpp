#include "driver/help.h"

#include "display/display.h"
#include "match/codepage.h"
#include "match/unicode.h"
#include "sys/messages.h"

namespace {

const char* const USAGE[] = {
    "Usage: qop [options] [directory]\n",
    "directory:  Name of directory to change to.",
    "            Wildcards *, ? and [SET] are supported.\n",
    "options:",
    "  -a                      Add current path to treefile",
    "  -aa                     Add current and all parent paths to treefile",
    "  -A PATH                 Add tree from PATH",
    "  -b                      Ban current path",
    "  -c,  --direct-cd        direct CD mode",
    "  -d DRIVE                set DRIVE for stack & go files (DOS)",
    "  -e                      add current path to Extra treefile",
    "  -ee                     add current and all parent paths to Extra treefile",
    "  -E PATH                 add tree from PATH to Extra treefile",
    "  -f FILE                 use extra treeFile",
    "  +f FILE                 add extra treeFile",
    "  -g                      Graphics",
    "  -gd                     Graphics, dump tree",
    "  -G PATH                 set PATH Go-script",
    "  -GN, --no-go-script     No Go-script",
    "  -h,  --help             show this Help",
    "  -i,  --ignore-case      Ignore case (default)",
    "  +i,  --no-ignore-case   regard case",
    "  -I,  --ignore-diacritics     Ignore diacritics",
    "  +I,  --no-ignore-diacritics  regard diacritics (default)",
    "  -j,  --just-go          Just go mode",
    "  -k,  --keep-paths       Keep paths",
    "  -K,  --color            colors",
    "  -l ALIAS                aLias current directory",
    "  -ls                     List the aliases",
    "  -L,  --license          show software License",
    "  -m DIR                  Make DIR, add to treefile",
    "  -M DIR                  Make DIR, add to extra treefile",
    "  -n PATH                 use relative treefile in PATH",
    "  +n PATH                 add relative treefile in PATH",
    "  -N,  --numbers          use Numbers",
    "  -o                      use stdOut",
    "  -od, --to-stdout        dump matches",
    "  -q,  --quiet            Quieter operation",
    "  -r DIR                  Remove DIR",
    "  -rmtree DIR             Remove DIR recursive",
    "  -s                      Scan disk from $HOME",
    "  -S PATH                 Scan disk from PATH",
    "  +S PATH                 Scan disk from PATH, create relative treefile",
    "  -t                      don't strip /tmp_mnt from paths",
    "  -T,  --ascii-tree       draw tree with ASCII characters",
    "  -Ta, --alt-tree-nav     Alternative tree navigation",
    "  -TC, --center-tree      Centered tree view",
    "  -Tc, --compact-tree     Compact tree",
    "  -Td, --cjk-width        support legacy CJK fonts",
    "  -u USER                 use USER's treefile",
    "  +u USER                 add USER's treefile",
    "  -v,  --verbose          Verbose operation",
    "  -V,  --version          show Version info",
    "  -w,  --wild-match-only  Wild matching only",
    "  -x PATH                 eXclude PATH during disk scan",
    "  -xf FILE                eXclude paths from FILE",
    "  -y,  --assume-yes       assume Yes on all queries",
    "  -z NUMBER               set max stack siZe",
    "  -[NUMBER]               push dir (NUMBER times)",
    "  +[NUMBER]               pop dir (NUMBER times)",
    "  =                       show stack",
};

const char* const VERSION = "6.0.0";
const char* const VERSION_DATE = "2017-02-21";

void printHeader()
{
    printMsg("qop %s (%s) - Qopwise\n", VERSION, VERSION_DATE);
}

} // namespace

void printUsage()
{
    for (const char* line : USAGE)
        printMsg("%s\n", line);
}

void printVersion()
{
    printHeader();
    printMsg("Quick directory changer for Linux and other Unix-like systems.\n\n");
    printMsg("Built for Linux (%s-bit) with %s.\n", sizeof(void*) == 8 ? "64" : "32", QOP_COMPILER);
    printMsg("Go script for bash, zsh and fish.\n");
    printMsg("Interface: %s\n", cursesLibraryVersion());
    printMsg("ASCII_TREE=0\n");
    printMsg("No native language support included.\n");
    printMsg("Current locale uses CP%u encoding.\n", query_con_codepage());
    printMsg("With Unicode support (utf8proc %s, Unicode %s) in UTF-8 locales.\n", unicode::libraryVersion(),
             unicode::standardVersion());
    printMsg("With Unicode normalization (NFC) in UTF-8 locales.\n");
    printMsg("\n");
    printMsg("Download the latest executables and sources from:\n");
    printMsg("%s\n", QOP_RELEASES_URL);
}

void printLicense()
{
    printHeader();
    printMsg("Copyright (C) the qop developers.\n"
             "\n"
             "Credits: thanks to everyone who contributed code, fixes and reports.\n"
             "\n"
             "This program is free software; you can redistribute it and/or modify\n"
             "it under the terms of the GNU General Public License as published by\n"
             "the Free Software Foundation; either version 2 of the License, or\n"
             "(at your option) any later version.\n"
             "\n"
             "This program is distributed in the hope that it will be useful,\n"
             "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
             "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
             "GNU General Public License for more details.\n"
             "\n"
             "You should have received a copy of the GNU General Public License\n"
             "along with this program; if not, see <https://www.gnu.org/licenses/>.\n");
}
