/*
 * Builds the manual page as one string of roff source. manPage joins a fixed head, one item for
 * each row of the option table, the key sections and a fixed tail, in that order. Option and key
 * descriptions come from tables and pass through roff for escaping, while HEAD, TAIL and the
 * section headings are roff source already and must be escaped by hand.
 */
#include "driver/manpage.h"

#include "browser/keymap.h"
#include "display/page.h"
#include "driver/optiontable.h"

#include <string_view>

namespace {

// Text for roff: backslashes and minus signs escaped, `code` set in bold, and a line that would begin
// with a control character protected.
std::string roff(std::string_view s)
{
    // The result is built apart from the input, so the backslashes put in here are not escaped
    // again. A backquoted -x followed by " a\b" becomes "\fB\-x\fR a\eb".
    std::string out;
    bool bold = false;
    for (char c : s) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare minus may be set as a typographic hyphen, which a reader could not search for
            // or paste as an option.
            out += "\\-";
        } else if (c == '`') {
            out += bold ? "\\fR" : "\\fB";
            bold = !bold;
        } else {
            out += c;
        }
    }
    // An unpaired backquote would otherwise leave the text that follows on the page in bold.
    if (bold) out += "\\fR";
    // The added \& has no width but keeps the dot or quote from being the first character. Only
    // the start of the text is tested, so s should be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string optionItem(const OptionSpec& row)
{
    // After .TP the next line is the tag and what follows is the indented paragraph, so all
    // spellings of an option have to stay on one line.
    std::string head = ".TP\n";
    auto form = [&](std::string_view spelling) {
        std::string f = "\\fB" + roff(spelling) + "\\fR";
        // A value that is an argument of its own is set after a blank, an attached one directly
        // after the spelling. With the value name N, -r becomes "\fB\-r\fR \fIN\fR" or
        // "\fB\-r\fR\fIN\fR". Other kinds of row show no value.
        if (row.value == OptionValue::Next) f += " \\fI" + roff(row.valueName) + "\\fR";
        if (row.value == OptionValue::Attached) f += "\\fI" + roff(row.valueName) + "\\fR";
        return f;
    };
    std::string forms;
    if (!row.name.empty()) forms = form(row.name);
    // The comma is put in without a test, so a row with an alias needs a name as well. A long name
    // may stand alone.
    if (!row.alias.empty()) forms += ", " + form(row.alias);
    if (!row.longName.empty()) {
        if (!forms.empty()) forms += ", ";
        // The table holds long names without their dashes, whereas name and alias are used as they
        // are.
        forms += form("--" + std::string(row.longName));
    }
    // The full stop is added here, so the text in the table must not end with one.
    return head + forms + "\n" + roff(row.about) + ".\n";
}

// A raw string, so its backslashes reach the page as they stand and a dot at the start of a line
// is a roff request. It ends with the OPTIONS heading because the option items are appended
// directly to it. @VERSION@ is filled in by manPage.
const char* const HEAD = R"roff(.TH QOP 1 "" "qop @VERSION@" "User Commands"
.SH NAME
qop \- go to a directory named only in part
.SH SYNOPSIS
.B qop
[\fIoptions\fR] [[\fIword\fR ...] \fIdirectory\fR]
.br
.B eval \(dq$(qop \-\-init bash)\(dq
.SH DESCRIPTION
\fBqop\fR takes the shell to a directory named only in part.
It keeps a database of directories, the tree file (one absolute path per line, built by scanning the
disk), matches the name against it and enters the one match, or lets you choose among several in a
full\-screen list, a numbered list on the console or a tree browser.
.PP
The name may hold the wildcards \fB*\fR, \fB?\fR and \fB[\fR\fISET\fR\fB]\fR and leading path
components (\fBsrc/lib\fR).
Perfect matches, whose last component is the name, come first; only when there are none does qop offer
wild matches, whose last component begins with the name.
Case is ignored by default; in a UTF\-8 locale names are compared by characters, with Unicode case
folding and, under \fB\-I\fR, without their diacritics.
.PP
Several words narrow the search: each word before the last must match the beginning of a directory
on the way to the match (wildcards allowed), in the order typed but not necessarily side by side, so
\fBqop acme src\fR finds \fB/w/acme\-shop/src\fR and \fB/w/acme/api/src\fR but not
\fB/w/other/src\fR.
The last word is matched as a lone name is.
.PP
When nothing matches, qop tries near misses of the last word, in this order, and offers the first kind
that finds any as it offers wild matches: names that hold it (\fBshop\fR finds \fBwebshop\fR), the
same with case and diacritics ignored (\fBresume\fR finds \fBR\['e]sum\['e]\fR), and names one edit
away (one letter added, dropped or changed, or two neighbours swapped: \fBparsr\fR finds
\fBparser\fR).
A line says which kind was found.
\fB\-X\fR turns near misses off; \fB\-od\fR prints them as any matches, so a script that needs
exactness gives \fB\-X\fR.
A search that finds nothing says which tree files it searched, how many lines, when the tree file was
scanned, and the step that fits: the near miss that \fB\-X\fR kept back, \fBqop \-s\fR when the
scan is over a day old, \fBqop \-a\fR when the name is a directory below the current one.
.PP
A program cannot change the directory of the shell that started it.
qop writes a go script instead, which the shell function \fBqop\fR sources after the program has
returned.
Set it up with one line in the shell's start\-up file:
.PP
.RS
.nf
eval "$(qop \-\-init bash)"     # ~/.bashrc
eval "$(qop \-\-init zsh)"      # ~/.zshrc, after compinit
qop \-\-init fish | source      # ~/.config/fish/config.fish
.fi
.RE
.PP
The function completes directory names (what the query would then find, the earlier words and near
misses counted) and options with the Tab key, adds every directory the shell
enters to the tree file when no tree file lists it, and rescans the disk in the background when the
tree file is older than \fBQOPRESCAN\fR hours.
.PP
Options act in command\-line order: \fBqop \-S ~/src proj\fR scans first, then searches the fresh
tree file.
\fB\-\-\fR ends the options. A letter that takes no value ignores what follows it (\fB\-qz\fR is
\fB\-q\fR); an option that takes a value must stand alone, so \fB\-rd\fR is a usage error that says to
write \fB\-r d\fR. A malformed pattern (an unclosed \fB[\fR, an empty set, a range that runs backwards
such as \fB[z\-a]\fR, a trailing \fB\e\fR) is a usage error that says what is wrong and where.
.SH OPTIONS
)roff";

// Kept apart from HEAD because the generated sections go between them; placeholders are not
// replaced in it. Its values are typed in by hand: the 24 hours of QOPRESCAN and the "// exclude"
// line repeat constants in freshen.cpp and have to change with them.
const char* const TAIL = R"roff(.SH ENVIRONMENT
.TP
.B HOME
The home directory: where the files lie unless \fBQOPHOME\fR is set, and the root of \fB\-s\fR.
.TP
.B QOPHOME
The directory of qop's files.
.TP
.B QOPSCAN
The directories a scan starts from, separated by \fB;\fR.
.TP
.B QOPEXCLUDE
Paths and names left out of scans, separated by \fB;\fR. An entry with a \fB/\fR is a path pattern (case
ignored): what it matches is left out with everything below it. An entry without a \fB/\fR is a directory
name, compared exactly (wildcards allowed): every directory of that name below the roots is left out,
\fBnode_modules\fR as much as \fB*/node_modules\fR would. The same holds for \fB\-x\fR and the lines of
an \fB\-xf\fR file.
.TP
.B QOPPRUNENAMES
Names of directories that scans list but do not enter, separated by \fB;\fR as the other lists are (a
name may hold a blank). Unset, the version\-control folders: \fB.git;.hg;.svn;.bzr;_darcs;CVS\fR. Set but
empty, scans enter every directory. Names are compared exactly; wildcards work.
.TP
.B QOPBAN
Paths never offered, separated by \fB;\fR.
.TP
.B QOPFILTER
Only paths that hold one of these texts are offered.
.TP
.B QOPSTACKFILE
The stack file instead of \fI$QOPHOME/stack.qop\fR.
.TP
.B QOPUSERSHOME
The directory that holds the home directories of other users (for \fB\-u\fR).
.TP
.B QOPCHOOSER
\fBfilter\fR: the full\-screen chooser and the stack display open in filter mode, where typed words
narrow the list; \fBlabels\fR (the default): they open with letter labels, and \fB/\fR starts filtering.
.TP
.B QOPCODEPAGE
The code page by which names are compared (65001 for UTF\-8); by default the locale's.
.TP
.B QOPRESCAN
The age in hours after which the shell's hook rescans the tree file in the background (24; 0 turns it off).
.TP
.B QOPRANK
1: the matches are ranked by the visit history and by nearness to the current directory, and a clear
winner is entered at once (as \fB\-\-rank\fR); 0: they are not, though the shell function asks for it.
.TP
.B QOPHISTORYMAX
The sum of the visit counts past which the history is aged: every count scaled down and what falls below
one dropped (10000).
.TP
.B QOPNETSCAN
Set to 1, scans descend into network and FUSE file systems (NFS, SMB, sshfs, 9p, Ceph, AFS, ...) below
their roots too; by default only their mount points are written, unless the root itself lies on one.
.TP
.B XDG_RUNTIME_DIR
Where the shell function keeps its go script (else \fI$XDG_DATA_HOME\fR or \fI~/.local/share\fR).
.SH FILES
The files lie in \fI$QOPHOME\fR, or else in \fI$HOME\fR; with neither set, qop keeps none of them and
never scans (\fB\-f\fR, \fB\-u\fR and \fB\-n\fR still search, the stack needs \fBQOPSTACKFILE\fR, the go
script needs \fB\-G\fR):
.TP
.I treedata.qop
The main tree file.
.TP
.I extra.qop
The extra tree file, searched as well.
.TP
.I ban.qop
Directories never offered.
.TP
.I alias.qop
The aliases, one \fIALIAS DIRECTORY\fR a line.
.TP
.I stack.qop
The directory stack.
.TP
.I history.qop
The visit history, one \fICOUNT<TAB>LAST\-VISIT<TAB>DIRECTORY\fR a line (the time in seconds since 1970),
best first; it may be edited by hand. Visits are first appended to \fI.history.qop.log\fR beside it.
.TP
.I qop.go
The go script, when no \fB\-G\fR names another directory.
.TP
.I .treedata.qop.roots
The directories the last scans started from, one a line, for the background rescan; then, when those
scans left anything out, a line \fB// exclude\fR and their exclude entries, which the rescan applies
again.
.TP
.I share/qop/shell/qop.bash\fR, \fIqop.zsh\fR, \fIqop.fish
The shell functions, for those who source a file instead of using \fB\-\-init\fR.
.SH EXIT STATUS
.TP
.B 0
qop did what was asked: it entered or printed a directory, or its actions succeeded.
.TP
.B 1
It did not: no match, no choice made, a directory that cannot be entered, a failed file operation,
any error reported.
.TP
.B 2
A usage error: an unknown option, an option without its value, a bad number; nothing is done.
.PP
The shell function returns qop's status, so \fBqop build && make\fR runs \fBmake\fR only where qop went.
.SH EXAMPLES
.TP
.B qop proj
Go to the directory whose last component is \fBproj\fR.
.TP
.B qop src/li
Go to \fBsrc/lib\fR, \fBsrc/libfoo\fR, ...: a choice when there are several.
.TP
.B qop \(aql?b*\(aq
Wildcards; quoted so that the shell leaves them alone.
.TP
.B qop \-S ~/src proj
Scan \fB~/src\fR into the tree file, then go to \fBproj\fR.
.TP
.B qop \-l w
Name the current directory \fBw\fR; then \fBqop w\fR goes there.
.TP
.B d=$(qop \-od proj) && cd \(dq$d\(dq
Use qop from a script.
.TP
.B qop \-g
Browse the tree of all directories.
.SH SEE ALSO
.BR bash (1),
.BR zsh (1),
.BR fish (1),
.BR find (1),
.BR locate (1)
)roff";

// One key table section as tagged paragraphs: the keys as the help page names them, then what they do.
template <class Binding> std::string keyItems(const std::vector<Binding>& table, int section)
{
    std::string out;
    // One item can stand for several keys, which share a paragraph: keys named A and B get the tag
    // "A or B".
    for (const auto& [keys, what] : helpItems(table, section)) {
        std::string names;
        for (int key : keys)
            names += (names.empty() ? "" : " or ") + keyName(key);
        // The names are joined first and escaped together, so a minus or a backslash among them
        // prints as itself. Unlike in optionItem, no full stop is added to the description.
        out += ".TP\n\\fB" + roff(names) + "\\fR\n" + roff(what) + "\n";
    }
    return out;
}

// The keys of the full-screen views, from the tables that make their help pages.
std::string keysSection()
{
    // These literals are not raw, so each roff backslash is doubled. The label keys are written
    // out here, ahead of the items taken from the chooser's table.
    std::string s = ".SH KEYS\n"
                    ".SS The full-screen chooser and the stack display\n"
                    ".TP\n\\fBa\\fR to \\fBv\\fR, \\fB1\\fR to \\fB99\\fR\n"
                    "choose the entry with that label (two digits on a page of ten or more)\n";
    s += keyItems(chooserKeys(), 0);
    // Each piece ends with a line feed, since roff knows .SS and .TP only at the start of a line.
    s += ".SS Filter mode of the chooser and the stack display\n"
         "Typed characters narrow the list to the entries that hold all typed words (split at blanks), in "
         "order, anywhere in the path, with the case and diacritic rules of the query.\n";
    s += keyItems(filterKeys(), 0);
    s += ".SS The tree browser\n";
    // The navigation table is asked for three sections: two run together under this heading, and
    // the zooming keys get their own at the end. A section added to the table needs a call of its
    // own here to reach the page.
    s += keyItems(navigationKeys(), HELP_NAVIGATION_1);
    s += keyItems(navigationKeys(), HELP_NAVIGATION_2);
    s += ".SS The tree browser's search mode\n"
         "Typed characters extend the pattern, with wildcards and \\fB/\\fR between names.\n";
    s += keyItems(searchKeys(), HELP_SEARCH);
    s += ".SS The tree browser's zooming\n";
    s += keyItems(navigationKeys(), HELP_ZOOM);
    return s;
}

// Takes text by value, so the caller's string stays as it was and the changed copy is returned.
// key must not be empty, since an empty string is found at every position.
std::string replaced(std::string text, std::string_view key, std::string_view value)
{
    // The search goes on behind the inserted value, so a value that holds the key is not replaced
    // again without end. With the key "@V@" and the value "10", "a@V@b" becomes "a10b" and the
    // next search starts at 3.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

} // namespace

std::string manPage()
{
    // Done before the tables are added, so the same mark in an option or key text would stay as it
    // is.
    std::string page = replaced(HEAD, "@VERSION@", QOP_VERSION);
    // The order of the rows in the table is the order of the options on the page.
    for (const OptionSpec& row : optionTable())
        page += optionItem(row);
    // Opens a section of its own, so it must come after the last option item, which still belongs
    // to the OPTIONS section begun in HEAD.
    page += keysSection();
    page += TAIL;
    return page;
}
