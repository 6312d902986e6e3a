#include "driver/request.h"

#include "browser/browser.h"
#include "browser/layout.h"
#include "browser/tree.h"
#include "display/display.h"
#include "display/linemode.h"
#include "driver/options.h"
#include "driver/rank.h"
#include "driver/run.h"
#include "match/wildcard.h"
#include "search/treesearch.h"
#include "shellhook/goscript.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/locale.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/pathbuf.h"
#include "treefile/alias.h"
#include "treefile/maintenance.h"
#include "treefile/scanner.h"

#include <algorithm>
#include <ctime>

namespace {

bool canOpen(const std::string& path)
{
    Fd fd = openForReading(path, true);
    if (!fd) return false;
    closeReading(fd, path);
    return true;
}

// The matches of the search, perfect and wild.
struct Matches
{
    MatchList perfect, wild;
};

// Every ending but a change: the empty go script, and status 1, for the run did not go anywhere. A dump
// (-od) is read by another program, not sourced by the shell: it leaves the go script alone.
int emptyEnding(Run& run)
{
    if (run.config.stdout_mode & STDOUT_DUMP) return 1;
    writeEmptyGoFile(run.files.gofile, run.goDir, run.config.use_GoScript, run.config.verbose);
    return 1;
}

// -od: the directory is printed for another program, and that is all that was asked.
int printedOnly(Run& run, const std::string& d)
{
    printMsg("%s\n", d.c_str());
    emptyEnding(run);
    return 0;
}

bool mayPrintArrow(const Run& run)
{
    return !run.config.quiet && !run.config.just_go;
}

// The name with its control bytes (and backslashes) written as C escapes: \t, \n, \r, \x1b.
std::string escapedName(std::string_view name)
{
    std::string out;
    for (unsigned char c : bytesOf(name)) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7f) {
            const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A go script cannot carry a control character to the shell safely: such a directory is refused
// before anything changes.
bool refused(const std::string& d)
{
    if (!hasControlByte(d)) return false;
    printError("Refusing to change to %s: its name holds a control character.\n", escapedName(d).c_str());
    return true;
}

void printArrow(const std::string& d, const std::string& note = {})
{
    printNote("-> %s%s\n", shownName(d).c_str(), note.c_str());
}

// Once the directory has been entered: record it as the system names it, then write the go script.
int finishChange(Run& run, std::string d, const std::string* current)
{
    if (current) {
        std::string p = *current;
        normalisePath(p);
        if (p.find('/') != std::string::npos) {
            d = p;
            addToStack(run.stack, p);
            writeStackFile(run.stack, run.files.stackfile);
            recordVisitTo(run.files, p, VisitKind::Entered);
        }
    }
    if (!escapeShellChars(d)) return emptyEnding(run);
    if (run.config.just_go) printMsg("%s\n", shownName(d).c_str());
    writeGoFile(run.files.gofile, run.goDir, d, run.config.use_GoScript, run.config.verbose);
    return 0;
}

// note: what the "-> DIR" line says after the directory.
int goTo(Run& run, const std::string& d, const std::string& note = {})
{
    if (run.config.stdout_mode & STDOUT_DUMP) return printedOnly(run, d);
    if (refused(d)) return emptyEnding(run);
    if (!reportIfFailed(changeDirectory(d))) {
        printInfo("Cannot change to %s\n", d.c_str());
        emptyEnding(run);
        // Only a directory that is really gone leaves the tree file, not one that is merely closed.
        if (!run.config.keep_paths && !run.files.treefile.empty() && isGone(d))
            rmDirFromTreeFile(run.files.treefile, d);
        return 1;
    }
    std::string p;
    if (!getCurrentDirectory(p)) return finishChange(run, d, nullptr);
    // A plainly named link may lead to a name that is refused: the go script would carry that name.
    if (refused(p)) return emptyEnding(run);
    if (mayPrintArrow(run)) printArrow(d, note);
    return finishChange(run, d, &p);
}

int directChange(Run& run)
{
    const std::string& target = run.config.target;
    if (run.config.stdout_mode & STDOUT_DUMP) return printedOnly(run, target);
    if (refused(target)) return emptyEnding(run);
    reportIfFailed(changeDirectory(target));
    std::string p;
    const bool known = getCurrentDirectory(p);
    if (known && refused(p)) return emptyEnding(run);
    if (mayPrintArrow(run)) printArrow(target);
    return finishChange(run, target, known ? &p : nullptr);
}

// A stack entry may have been edited by hand or have vanished since: it is checked as a search's
// match is, and only a directory the system has entered goes into the go script, by the absolute path
// the system gives, which no shell reads as an option, a user's home or a name to look up in CDPATH.
// The stack moves only with a jump that goes; a refused one leaves it as it was, but for an entry
// that is gone, which leaves it.
int stackChange(Run& run)
{
    QopStack& stack = run.stack;
    const std::string target = *run.stack_target;
    if (refused(target)) return emptyEnding(run);
    if (target.empty() || target[0] != '/') {
        printError("Refusing to change to %s: it is not an absolute path.\n", escapedName(target).c_str());
        return emptyEnding(run);
    }
    if (!reportIfFailed(changeDirectory(target))) {
        printInfo("Cannot change to %s\n", target.c_str());
        emptyEnding(run);
        if (!run.config.keep_paths && isGone(target)) {
            stack.current = stack.currentWhenRead;
            dropFromStack(stack, target);
            writeStackFile(stack, run.files.stackfile);
        }
        return 1;
    }
    std::string d;
    if (getCurrentDirectory(d))
        normalisePath(d);
    else
        d = target;
    if (mayPrintArrow(run)) printArrow(target);
    recordVisitTo(run.files, d, VisitKind::Entered);
    if (!escapeShellChars(d)) return emptyEnding(run);
    if (run.config.just_go) printMsg("%s\n", shownName(d).c_str());
    writeGoFile(run.files.gofile, run.goDir, d, run.config.use_GoScript, run.config.verbose);
    writeStackFile(stack, run.files.stackfile);
    return 0;
}

// Lays the tree out, then prints it (-gd) or lets the user browse it: the directory selected, if any.
std::optional<std::string> showTree(Run& run, DirNode* root)
{
    int flags = run.config.browser_flags;
    useCtypeLocale(); // names are laid out by their widths in the locale
    layoutTree(root, flags);
    if (flags & BROWSER_DUMP) {
        dumpTree(root, flags);
        return std::nullopt;
    }
    return treeBrowser(root, run.config.ignore_case, flags, run.config.ignore_diacritics);
}

// The ending after -gd printed the tree: it did what was asked.
int dumped(Run& run)
{
    emptyEnding(run);
    return 0;
}

int chooseFrom(Run& run, MatchList& list, int perfect)
{
    const Config& c = run.config;
    list.sortUnique();
    if (list.size() == 1) return goTo(run, std::string(list[0]));
    if (c.rank && !c.just_go && !(c.browser_flags & BROWSER_GRAPHICS) && rankMatches(run.files, list) &&
        !c.always_choose && !(c.stdout_mode & STDOUT_DUMP))
        return goTo(run, std::string(list[0]),
                    " (best of " + std::to_string(list.size()) + "; qop --choose " + c.target +
                        " to choose)");
    if (c.browser_flags & BROWSER_GRAPHICS) {
        std::unique_ptr<DirNode> root = createRootNode();
        buildTreeFromList(list, root.get());
        std::optional<std::string> d = showTree(run, root.get());
        if (d) return goTo(run, *d);
        return c.browser_flags & BROWSER_DUMP ? dumped(run) : emptyEnding(run);
    }
    int number;
    if (c.just_go)
        number = chooseNextMatch(&list);
    else {
        FilterOptions options = chooserFilter(c);
        options.ranked = c.rank;
        number = chooseMatch(list, perfect, c.numbers, c.stdout_mode, options);
    }
    if (number < 1 || static_cast<std::size_t>(number) > list.size()) {
        // The dump of several matches printed them all: that is what -od asks for.
        return c.stdout_mode & STDOUT_DUMP ? dumped(run) : emptyEnding(run);
    }
    std::string d(list[static_cast<std::size_t>(number - 1)]);
    return goTo(run, d);
}

// Says that a tree file holds lines that do not begin with '/', which were left out: a warning, not a
// failure, since every other line served. Line 0 says nothing was left out.
void reportNotAbsolute(Run& run, const std::string& file, std::size_t line)
{
    if (line == 0 || !run.notAbsoluteReported.insert(file).second) return;
    printWarning("Line %zu of %s does not begin with '/'; it and any others like it are skipped.\n", line,
                 file.c_str());
}

// Calls scan(file, options) for every tree file in use, in the order they are searched.
template <typename Scan> void forEachTreeFile(Run& run, const LeadingWords& words, Scan scan)
{
    const Config& c = run.config;
    const Files& f = run.files;
    auto one = [&](const std::string& file, bool relative) {
        const SearchOptions options{.ignoreCase = c.ignore_case,
                                    .ignoreDiacritics = c.ignore_diacritics,
                                    .relative = relative,
                                    .wildOnly = c.wild_match_only,
                                    .ban = &f.ban_list,
                                    .filter = &f.filter_list,
                                    .words = &words};
        scan(file, options);
    };
    if (c.use_main_treefile) one(f.treefile, false);
    if (canOpen(f.extrafile)) one(f.extrafile, false);
    for (const std::string& file : run.extra_treefiles.array)
        one(file, false);
    for (const std::string& file : run.relative_treefiles.array)
        one(file, true);
}

void search(Run& run, const std::string& target, const LeadingWords& words, Matches& m)
{
    const Config& c = run.config;
    forEachTreeFile(run, words, [&](const std::string& file, const SearchOptions& options) {
        reportNotAbsolute(run, file, searchTreeFile(target, file, options, m.perfect, m.wild));
    });
    if (!run.files.aliasfile.empty())
        searchAliasFile(target, run.files.aliasfile, m.perfect, m.wild, c.wild_match_only, &words);
}

// The directory whose paths a relative tree file lists, as the tree drawn from '/' needs it: absolute.
// The search puts the file's directory as given in front of its lines, which the current directory
// completes in the same way.
std::string relativeBase(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    if (base.empty() || base[0] != '/') {
        std::string cwd;
        if (!getCurPath(cwd)) return base;
        base = cwd + "/" + base;
    }
    normalisePath(base);
    return base;
}

// The last component of the typed name, as the messages quote it.
std::string_view lastComponent(std::string_view target)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string_view::npos ? target : target.substr(slash + 1);
}

// The first kind of near miss that found something, with what the message says of its names; null when
// none did.
struct NearChoice
{
    MatchList* list = nullptr;
    const char* one = "";  // "1 name ..."
    const char* many = ""; // "N names ..."
};

NearChoice chooseNearMiss(NearMisses& near)
{
    near.inside.sortUnique();
    near.insideFolded.sortUnique();
    near.oneEdit.sortUnique();
    if (!near.inside.empty()) return {&near.inside, "holds it", "hold it"};
    if (!near.insideFolded.empty())
        return {&near.insideFolded, "holds it with case and accents ignored",
                "hold it with case and accents ignored"};
    if (!near.oneEdit.empty()) return {&near.oneEdit, "is one letter away", "are one letter away"};
    return {};
}

// "less than a minute", "5 minutes", "1 hour", "3 days".
std::string ageText(std::time_t seconds)
{
    struct Unit
    {
        std::time_t size;
        const char* name;
    };
    static constexpr Unit UNITS[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}};
    for (const Unit& u : UNITS) {
        if (seconds < u.size) continue;
        const long n = static_cast<long>(seconds / u.size);
        return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s");
    }
    return "less than a minute";
}

// What a search that found nothing says: what it searched, and the next step that fits. A near miss
// that -X kept back is named; a rescan is suggested only for an index older than a day, and -a for a
// name that is a directory below the current one.
void reportNoMatch(Run& run, const std::string& typed, const NearMisses& near, const NearChoice& kept)
{
    const Config& c = run.config;
    const Files& f = run.files;
    printInfo("No directory found matching %s\n", typed.c_str());
    std::string files;
    // A tree file that cannot be read has been reported already.
    auto add = [&](const std::string& file) {
        if (!canOpen(file)) return;
        if (!files.empty()) files += ", ";
        files += file;
    };
    if (c.use_main_treefile) add(f.treefile);
    if (canOpen(f.extrafile)) add(f.extrafile);
    for (const std::string& file : run.extra_treefiles.array)
        add(file);
    for (const std::string& file : run.relative_treefiles.array)
        add(file);
    std::time_t scanned = 0;
    const bool dated = c.use_main_treefile && modificationTime(f.treefile, scanned);
    const std::time_t age = dated ? std::max<std::time_t>(0, std::time(nullptr) - scanned) : 0;
    if (files.empty())
        printInfo("Searched no tree file.\n");
    else
        printInfo("Searched %zu line%s in %s%s%s.\n", near.lines, near.lines == 1 ? "" : "s", files.c_str(),
                  dated ? "; the tree file was scanned " : "", dated ? (ageText(age) + " ago").c_str() : "");
    if (kept.list) {
        const std::size_t n = kept.list->size();
        printInfo("Did you mean %s%s? (-X keeps near misses back)\n", std::string((*kept.list)[0]).c_str(),
                  n > 1 ? (" or " + std::to_string(n - 1) + " more").c_str() : "");
    }
    if (dated && age > 86400) printInfo("The last scan is over a day old: qop -s rescans the disk.\n");
    // A name typed as the path of a directory below the current one, which the tree file lacks.
    std::string below;
    for (const std::string& w : c.words)
        below += w + "/";
    below += typed;
    const std::size_t slash = below.find('/');
    const std::string first = below.substr(0, slash);
    if (!below.empty() && below[0] != '/' && !hasWildcard(below) && isDirectory(first, true))
        printInfo("./%s is here: qop -a in it adds it to the tree file.\n",
                  (isDirectory(below, true) ? below : first).c_str());
}

} // namespace

int changeDirectoryRequest(Run& run)
{
    const Config& c = run.config;
    Files& f = run.files;
    std::string target = c.target;
    Matches m;
    if (!run.stack_loaded) {
        readStackFile(run.stack, f.stackfile);
        run.stack_loaded = true;
    }
    // No name goes home; a dump of no name has no matches to print.
    if (target.empty() && !(c.browser_flags & BROWSER_GRAPHICS) && !(c.stdout_mode & STDOUT_DUMP))
        m.perfect.add(f.home_dir);
    if (run.stack_target) return stackChange(run);
    // Several words are a query, never a path to enter as it is.
    const bool oneWord = c.words.empty();
    if (c.direct_cd && oneWord && !target.empty() && isDirectory(target, true)) return directChange(run);
    if (c.use_main_treefile && f.treefile.empty()) {
        // Without a folder to keep it in, the main tree file would be a scan of the whole disk into
        // the root directory, made again at every run.
        reportNoDataFolder("tree file", true);
        return emptyEnding(run);
    }
    if (c.use_main_treefile && !canOpen(f.treefile)) scanIntoTreefile(run);
    if (c.no_change && target.empty()) {
        emptyEnding(run);
        return 0; // the actions were the whole of the run
    }

    const LeadingWords words(c.words, c.ignore_case, c.ignore_diacritics, consoleCodePage());
    if (!target.empty()) {
        search(run, target, words, m);
    } else if (c.browser_flags & BROWSER_GRAPHICS) {
        std::unique_ptr<DirNode> root = createRootNode();
        std::vector<TreeFileSource> files;
        if (c.use_main_treefile) files.push_back({f.treefile, false, {}});
        if (!f.extrafile.empty()) files.push_back({f.extrafile, true, {}});
        for (const std::string& file : run.extra_treefiles.array)
            files.push_back({file, false, {}});
        for (const std::string& file : run.relative_treefiles.array)
            files.push_back({file, false, relativeBase(file)});
        const std::vector<std::size_t> notAbsolute = buildSortedTree(files, root.get());
        for (std::size_t i = 0; i < files.size(); ++i)
            reportNotAbsolute(run, files[i].path, notAbsolute[i]);
        std::optional<std::string> d = showTree(run, root.get());
        if (!d) return c.browser_flags & BROWSER_DUMP ? dumped(run) : emptyEnding(run);
        m.perfect.add(*d);
    }

    if (!m.perfect.empty()) return chooseFrom(run, m.perfect, 1);
    if (!c.direct_cd && oneWord && m.wild.empty() && !target.empty() && isDirectory(target, true)) {
        m.perfect.add(target);
        return chooseFrom(run, m.perfect, 1);
    }
    if (m.wild.empty()) {
        NearMisses near;
        const std::string_view word = lastComponent(target);
        // Dumped with -X, a search that found nothing shows nothing of its near misses.
        const bool shown = !(c.exact && (c.stdout_mode & STDOUT_DUMP));
        if (!word.empty() && shown) {
            forEachTreeFile(run, words, [&](const std::string& file, const SearchOptions& options) {
                searchNearMisses(target, file, options, near);
                reportNotAbsolute(run, file, near.notAbsoluteLine);
            });
        }
        const NearChoice choice = chooseNearMiss(near);
        if (choice.list && !c.exact) {
            const std::size_t n = choice.list->size();
            if (!(c.stdout_mode & STDOUT_DUMP))
                printInfo("no name begins with %s; %zu %s %s:\n", std::string(word).c_str(), n,
                          n == 1 ? "name" : "names", n == 1 ? choice.one : choice.many);
            return chooseFrom(run, *choice.list, 0);
        }
        if (!(c.stdout_mode & STDOUT_DUMP)) {
            std::string typed;
            for (const std::string& w : c.words)
                typed += w + " ";
            reportNoMatch(run, typed + target, near, choice);
        }
        return emptyEnding(run);
    }
    return chooseFrom(run, m.wild, 0);
}
