/*
 * Holds the table of command-line options and derives the usage text from it. optionTable hands
 * out the rows, optionForms renders a row's spelling with its value, and usageLines returns the
 * finished text, which makeUsage builds on first use by walking the rows in table order. The rows
 * are constant and the built lines are kept until the program ends, so callers get views and own
 * nothing. A changed row reaches the usage text without a second edit, unless it is marked
 * manualOnly.
 */
#include "driver/optiontable.h"

#include <array>
#include <vector>

namespace {

using enum OptionId;
// Short names for the two most frequent value kinds keep the rows below readable. NEXT marks an
// option whose value is the following argument.
constexpr OptionValue NONE = OptionValue::None;
constexpr OptionValue NEXT = OptionValue::Next;

// Rows are filled by position: the id, the short form, a second short form (-B for -b, -C for -c),
// the long name without its dashes, how a value is taken, and the value's name for display. An
// empty string stands for a form the option lacks, as in the row for --init, which has no short
// one. Row order is also the order of the usage text. The row for -d keeps NEXT although the
// option has no effect, because the drive after it still belongs to it.
constexpr OptionSpec TABLE[] = {
    {AddTree, "-a", "", "", NONE, "", true, "Add current path to treefile",
     "add the current directory to the tree file"},
    {AddTreeParents, "-aa", "", "", NONE, "", true, "Add current and all parent paths to treefile",
     "add the current directory and all its parents to the tree file"},
    {ScanAppend, "-A", "", "", NEXT, "PATH", true, "Add tree from PATH",
     "scan PATH and append its tree to the tree file"},
    {Ban, "-b", "-B", "", NONE, "", true, "Ban current path",
     "ban the current directory: it is never offered again"},
    {Direct, "-c", "-C", "direct-cd", NONE, "", false, "direct CD mode",
     "direct mode: an existing directory is entered without a search"},
    {AlwaysChoose, "", "", "choose", NONE, "", false, "always choose among the matches",
     "open the chooser even when ranking finds a clear winner", true},
    {IgnoredDrive, "-d", "", "", NEXT, "DRIVE", false, "no effect (Linux has no drives)",
     "no effect: Linux has no drives (accepted for old scripts)"},
    {AddExtra, "-e", "", "", NONE, "", true, "add current path to Extra treefile",
     "add the current directory to the extra tree file"},
    {AddExtraParents, "-ee", "", "", NONE, "", true, "add current and all parent paths to Extra treefile",
     "add the current directory and all its parents to the extra tree file"},
    {ScanExtra, "-E", "", "", NEXT, "PATH", true, "add tree from PATH to Extra treefile",
     "scan PATH and append its tree to the extra tree file"},
    {UseFile, "-f", "", "", NEXT, "FILE", false, "use extra treeFile",
     "search the tree file FILE instead of the main tree file"},
    {AddFile, "+f", "", "", NEXT, "FILE", false, "add extra treeFile",
     "search the tree file FILE besides the main tree file"},
    {Browse, "-g", "", "", NONE, "", false, "Graphics", "browse the tree of all directories"},
    {BrowseDump, "-gd", "", "", NONE, "", false, "Graphics, dump tree",
     "print the tree of all directories (or of the matches)"},
    {Forget, "", "", "forget", NEXT, "DIR", true, "forget DIR in the visit history",
     "take DIR out of the visit history", true},
    {GoDir, "-G", "", "", NEXT, "PATH", false, "set PATH Go-script", "write the go script into PATH"},
    {NoGoScript, "-GN", "", "no-go-script", NONE, "", false, "No Go-script", "write no go script"},
    {Help, "-h", "", "help", NONE, "", false, "show this Help", "the usage text"},
    {ShowHistory, "", "", "history", NONE, "", false, "list the visit history, best first",
     "list the visit history with its scores, best first", true},
    {IgnoreCase, "-i", "", "ignore-case", NONE, "", false, "Ignore case (default)",
     "ignore case (the default)"},
    {RegardCase, "+i", "", "no-ignore-case", NONE, "", false, "regard case", "regard case"},
    {IgnoreDiacritics, "-I", "", "ignore-diacritics", NONE, "", false, "Ignore diacritics",
     "ignore diacritics (é, ñ, å, ø, ł match e, n, a, o, l)"},
    {RegardDiacritics, "+I", "", "no-ignore-diacritics", NONE, "", false, "regard diacritics (default)",
     "regard diacritics (the default)"},
    {Init, "", "", "init", NEXT, "SHELL", false, "print shell code: bash, zsh, fish",
     "print the code that sets the shell up (`eval \"$(qop --init bash)\"`): bash, zsh or fish"},
    {Import, "", "", "import", NEXT, "FORMAT [FILE]", true, "import history: z, autojump, fasd, zoxide",
     "merge another jumper's database into the visit history and the tree file: z, fasd, autojump or "
     "zoxide (the output of `zoxide query --list --score`), from FILE or standard input",
     true},
    {JustGo, "-j", "", "just-go", NONE, "", false, "Just go mode",
     "each run enters the next match after the current directory"},
    {KeepPaths, "-k", "", "keep-paths", NONE, "", false, "Keep paths",
     "keep a directory in the tree file even when it cannot be entered"},
    {Color, "-K", "", "color", NONE, "", false, "colors", "colours in the tree browser"},
    {Alias, "-l", "", "", NEXT, "ALIAS", false, "aLias current directory",
     "name the current directory ALIAS (then `qop ALIAS` goes there)"},
    {ListAliases, "-ls", "", "", NONE, "", false, "List the aliases", "list the aliases"},
    {License, "-L", "", "license", NONE, "", false, "show software License", "the licence"},
    {MakeDir, "-m", "", "", NEXT, "DIR", true, "Make DIR, add to treefile",
     "make DIR and add it to the tree file"},
    {MakeExtraDir, "-M", "", "", NEXT, "DIR", true, "Make DIR, add to extra treefile",
     "make DIR and add it to the extra tree file"},
    {UseRelative, "-n", "", "", NEXT, "PATH", false, "use relative treefile in PATH",
     "search the relative tree file in PATH instead of the main tree file"},
    {AddRelative, "+n", "", "", NEXT, "PATH", false, "add relative treefile in PATH",
     "search the relative tree file in PATH besides the main tree file"},
    {Numbers, "-N", "", "numbers", NONE, "", false, "use Numbers",
     "label the choices with numbers instead of letters"},
    {UseStdout, "-o", "", "", NONE, "", false, "use stdOut",
     "choose on the console by number (the list and the question on standard output)"},
    {DumpMatches, "-od", "", "to-stdout", NONE, "", false, "dump matches",
     "only print the matches, one a line, for other programs"},
    {Quiet, "-q", "", "quiet", NONE, "", false, "Quieter operation", "no \"-> DIR\" line"},
    {Rank, "", "", "rank", NONE, "", false, "rank matches by visits and nearness",
     "rank the matches: most and latest visited first, then nearest the current directory; a clear winner "
     "is entered at once (also `QOPRANK=1`; `QOPRANK=0` turns it off)",
     true},
    {RemoveDir, "-r", "", "", NEXT, "DIR", true, "Remove DIR",
     "remove the empty directory DIR and drop it from the tree file"},
    {RemoveTree, "-rmtree", "", "", NEXT, "DIR", true, "Remove DIR recursive",
     "remove DIR and everything in it after a y/n question, and drop it from the tree file"},
    {ScanHome, "-s", "", "", NONE, "", true, "Scan disk from $HOME",
     "scan from `$HOME` (or the `QOPSCAN` directories) into the tree file"},
    {ScanReplace, "-S", "", "", NEXT, "PATH", true, "Scan disk from PATH",
     "scan from PATH into the tree file"},
    {ScanRelative, "+S", "", "", NEXT, "PATH", true, "Scan disk from PATH, create relative treefile",
     "scan from PATH into the relative tree file `PATH/rtdata.qop`"},
    {IgnoredNoStrip, "-t", "", "", NONE, "", false, "no effect (nothing is stripped from paths)",
     "no effect: qop never strips anything from a path (accepted for old scripts)"},
    {AsciiTree, "-T", "", "ascii-tree", NONE, "", false, "draw tree with ASCII characters",
     "tree browser: ASCII lines"},
    {AltNav, "-Ta", "", "alt-tree-nav", NONE, "", false, "Alternative tree navigation",
     "tree browser: alternative navigation"},
    {CenterTree, "-TC", "", "center-tree", NONE, "", false, "Centered tree view",
     "tree browser: centred view"},
    {CompactTree, "-Tc", "", "compact-tree", NONE, "", false, "Compact tree", "tree browser: compact tree"},
    {CjkWidth, "-Td", "", "cjk-width", NONE, "", false, "support legacy CJK fonts",
     "tree browser: CJK widths"},
    {UseUser, "-u", "", "", NEXT, "USER", false, "use USER's treefile",
     "search USER's tree file instead of your own"},
    {AddUser, "+u", "", "", NEXT, "USER", false, "add USER's treefile",
     "search USER's tree file besides your own"},
    {Verbose, "-v", "", "verbose", NONE, "", false, "Verbose operation",
     "show the environment (`-v` only) and the lists in use"},
    {Version, "-V", "", "version", NONE, "", false, "show Version info", "the version"},
    {WildOnly, "-w", "", "wild-match-only", NONE, "", false, "Wild matching only", "wild matches only"},
    {Exclude, "-x", "", "", NEXT, "PATH", false, "eXclude PATH during disk scan",
     "leave PATH out of scans (a name without `/`: every directory of that name)"},
    {ExcludeFile, "-xf", "", "", NEXT, "FILE", false, "eXclude paths from FILE",
     "leave the paths and names in FILE, one a line, out of scans"},
    {Exact, "-X", "", "exact", NONE, "", false, "eXact: no near misses",
     "offer no near misses when nothing matches (the name inside a name, one letter away)"},
    {AssumeYes, "-y", "", "assume-yes", NONE, "", false, "assume Yes on all queries",
     "answer yes to every question"},
    {StackSize, "-z", "", "", NEXT, "NUMBER", false, "set max stack siZe",
     "size of the directory stack (10; 0 turns it off)"},
    {StackPush, "-", "", "", OptionValue::Attached, "[NUMBER]", false, "push dir (NUMBER times)",
     "back one (NUMBER) directories on the stack"},
    {StackPop, "+", "", "", OptionValue::Attached, "[NUMBER]", false, "pop dir (NUMBER times)",
     "forward one (NUMBER) directories on the stack"},
    {StackShow, "=", "", "", NONE, "", false, "show stack", "show the stack and choose from it"},
};

// Option lines begin with two blanks; descriptions start in column 27, or in column 32 behind forms
// too long for that.
constexpr std::size_t HELP_COLUMN = 27;
// Columns count from 1, so text in column 32 has 31 characters before it. That leaves room for the
// longest form shown, --no-ignore-diacritics with its short form, which takes 29 characters
// including the indent.
constexpr std::size_t WIDE_HELP_COLUMN = 32;

// Puts the fixed introduction first and then one line for each listed row. Called once, by
// usageLines.
std::vector<std::string> makeUsage()
{
    // Entries are single lines without a final newline. The two that do end in one thereby carry
    // an extra line break, which sets off the paragraphs once the entries are printed a line each.
    std::vector<std::string> lines = {
        "Usage: qop [options] [[word ...] directory]\n",
        "directory:  Name of directory to change to.",
        "            Wildcards *, ? and [SET] are supported.",
        "word:       Beginning of a directory on the way to it, in order",
        "            (qop acme src finds /w/acme-shop/src).\n",
        "options:",
    };
    for (const OptionSpec& row : TABLE) {
        // Such a row stays in optionTable, so other users of the table still see it; only the
        // usage text passes it over.
        if (row.manualOnly) continue;
        std::string line = "  " + optionForms(row);
        // The indent counts towards the length. "-i,  --ignore-case" makes 20 characters with it
        // and gets column 27; "-I,  --ignore-diacritics" makes 26, which would leave no blank
        // before column 27, so it moves to column 32.
        std::size_t column = line.size() < HELP_COLUMN - 1 ? HELP_COLUMN : WIDE_HELP_COLUMN;
        // Pads with blanks up to the character before the column: a four-character line such as "
        // -a" grows to 26. The size + 1 keeps at least one blank when a form is too long even for
        // the wide column, and it also means that resize never cuts the form off.
        line.resize(std::max(line.size() + 1, column - 1), ' ');
        line += row.help;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

// The span refers to the constant table, so it stays valid for the whole run and the caller must
// not expect to change a row.
std::span<const OptionSpec> optionTable()
{
    return TABLE;
}

// Renders a row in one of four ways: a long option alone, a short one with its long name, a short
// one with a value after a blank ("-A PATH"), or one with the value attached ("-[NUMBER]"). The
// first match wins, so a row with both a short and a long form shows no value name; no such row in
// the table takes a value. The second short forms are not shown.
std::string optionForms(const OptionSpec& row)
{
    std::string forms(row.name);
    // Relies on the row having a long name when the short one is empty; with neither, the result
    // would be a bare "--".
    if (row.name.empty()) { // a long option alone: "--init SHELL"
        forms = "--";
        forms += row.longName;
        if (row.value == OptionValue::Next) {
            forms += " ";
            forms += row.valueName;
        }
    } else if (!row.longName.empty()) {
        forms += ",";
        // Pads the short form and its comma to five characters so that the long names line up:
        // "-h," gets two blanks, "-Ta," gets one. Since resize also shortens, a short form with a
        // long name may have three characters at most if a blank is to remain.
        forms.resize(5, ' ');
        forms += "--";
        forms += row.longName;
    } else if (row.value == OptionValue::Next) {
        forms += " ";
        forms += row.valueName;
    } else if (row.value == OptionValue::Attached) {
        forms += row.valueName;
    }
    return forms;
}

std::span<const std::string> usageLines()
{
    // Built on the first call and then reused. Being static, the vector outlives the call, which
    // the returned span needs; a local one would leave the span pointing at destroyed strings.
    static const std::vector<std::string> lines = makeUsage();
    return lines;
}
