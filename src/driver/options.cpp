/*
 * Carries out the command line's actions one after another on a shared Run. runActions first
 * refuses an action whose data file has no folder, then offers it to editFiles for scans and
 * tree-file edits, and handles what is left in its own switch. Actions pass results on through the
 * Run: a stack target, further tree files, exclude entries or the failed flag. A returned status
 * ends the run, while an empty optional lets it continue. Since an action sees what earlier ones
 * left, an exclude has to come before the scan it is meant for.
 */
#include "driver/options.h"

#include "display/display.h"
#include "driver/freshen.h"
#include "driver/help.h"
#include "driver/import.h"
#include "driver/rank.h"
#include "shellhook/goscript.h"
#include "shellhook/shellcode.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "treefile/alias.h"
#include "treefile/listfile.h"
#include "treefile/maintenance.h"
#include "treefile/scanner.h"

#include <cstdlib>
#include <string_view>

namespace {

// Loads the stack file on first need. Several stack actions in one command then work on the same
// stack in memory, and a later one does not read the file again over the moves of an earlier one.
void readStackOnce(Run& run)
{
    if (run.stack_loaded) return;
    readStackFile(run.stack, run.files.stackfile);
    run.stack_loaded = true;
}

// The stack moves in memory only: the file follows once the jump to the entry has gone through.
void stackStep(Run& run, bool push, long count)
{
    readStackOnce(run);
    // A push steps back in the stack and a pop steps forward. When the step yields no directory,
    // stack_target keeps what it had.
    std::optional<std::string> dir =
        push ? stepBackInStack(run.stack, count) : stepForwardInStack(run.stack, count);
    if (dir) run.stack_target = *dir;
}

} // namespace

FilterOptions chooserFilter(const Config& config)
{
    FilterOptions f{.ignoreCase = config.ignore_case, .ignoreDiacritics = config.ignore_diacritics};
    // getenv gives null for an unset variable, and a string_view must not be built from null, so
    // unset is treated like empty. Both mean labels, and an unknown value is reported but also
    // falls back to labels.
    const char* chooser = std::getenv("QOPCHOOSER");
    const std::string_view value = chooser ? chooser : "";
    if (value == "filter")
        f.startFiltering = true;
    else if (!value.empty() && value != "labels")
        printRecoveredError("Unknown value of QOPCHOOSER: %s (filter or labels).\n",
                            shownName(value).c_str());
    return f;
}

namespace {

// False when nothing was chosen: the run ends.
bool stackShow(Run& run, const Action& a)
{
    readStackOnce(run);
    int pos = chooseFromStack(run.stack, a.numbers, a.stdout_mode, chooserFilter(run.config));
    // A negative position means no choice. The upper bound also covers an empty stack: with three
    // entries only 0 to 2 pass.
    if (pos < 0 || static_cast<std::size_t>(pos) >= run.stack.dir.size()) return false;
    run.stack_target = run.stack.dir[static_cast<std::size_t>(pos)];
    return true;
}

void printEnvironment()
{
    const char* home = std::getenv("HOME");
    if (home)
        printInfo("HOME=\"%s\"\n", shownName(home).c_str());
    else
        printInfo("HOME is not defined\n");
    const char* qophome = std::getenv("QOPHOME");
    if (qophome)
        printInfo("QOPHOME=\"%s\"\n", shownName(qophome).c_str());
    else
        printInfo("QOPHOME is not defined\n");
    // Only the absence of QOPSCAN is told here; its directories are printed by reportLists after
    // the actions have run.
    if (!std::getenv("QOPSCAN")) printInfo("QOPSCAN is not defined\n");
    // Ranking's variables, when set: a value that is not understood is named with what is used instead.
    if (const char* rank = std::getenv("QOPRANK")) printInfo("QOPRANK=\"%s\"\n", shownName(rank).c_str());
    if (const char* max = std::getenv("QOPHISTORYMAX")) {
        // Only the success of the parse matters here, so limit itself is not printed. For a bad
        // value the message takes the number in force from historyLimit().
        double limit;
        if (parseHistoryLimit(max, limit))
            printInfo("QOPHISTORYMAX=\"%s\"\n", shownName(max).c_str());
        else
            printInfo("QOPHISTORYMAX=\"%s\" (not a count: %.0f is used)\n", shownName(max).c_str(),
                      historyLimit());
    }
}

bool addAlias(Run& run, const std::string& alias)
{
    std::string cwd;
    if (!getCurrentDirectory(cwd)) return false;
    normalisePath(cwd);
    // The callback writes one line, the alias and the directory with a blank between: alias src
    // made in /w/acme gives "src /w/acme". It captures locals by reference, so it may only be
    // called while addAlias is still running.
    auto write = [&](OutputFile& out) {
        out.print("%s %s\n", alias.c_str(), cwd.c_str());
        printInfo("%s added to aliasfile %s\n", cwd.c_str(), run.files.aliasfile.c_str());
        return true;
    };
    return updateDataFile(run.files.aliasfile, {}, write, false, Update::Extend);
}

void addRelativeTreefile(Run& run, const std::string& arg)
{
    std::string p = fixedPath(arg);
    // A directory stands for the rtdata.qop inside it, the same name that ScanRelative writes:
    // /w/acme becomes /w/acme/rtdata.qop. Any other path is taken as the tree file itself.
    if (isDirectory(p, true)) {
        p += "/rtdata.qop";
        normalisePath(p);
    }
    run.relative_treefiles.add(p);
}

// False when the path would be too long: the program ends with status 1.
bool addUserTreefile(Run& run, const std::string& user)
{
    std::string base = user == "root" ? "/" : run.files.users_home;
    const std::size_t len = base.size() + user.size();
    // The 14 are the slash before the user and the 13 characters of "/treedata.qop". With base
    // /home and user ann, 5 + 3 + 14 gives the 22 characters of /home/ann/treedata.qop. The 19
    // further down adds the five of "/.qop".
    if (len + 14 > QOP_MAXPATH - 1) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string first = base + "/" + user + "/treedata.qop";
    // Opening is only a test that the file can be read; just the name goes into the list. The file
    // directly in the user's folder wins over the one in .qop.
    if (Fd fd = openForReading(first, true)) {
        closeReading(fd, first);
        run.extra_treefiles.add(first);
        return true;
    }
    if (len + 19 > QOP_MAXPATH - 1) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string second = base + "/" + user + "/.qop" + "/treedata.qop";
    if (Fd fd = openForReading(second, true)) {
        closeReading(fd, second);
        run.extra_treefiles.add(second);
        return true;
    }
    // Two unreadable files are reported, but true is returned so that the remaining actions still
    // run.
    printError("Unable to read file %s or %s\n", first.c_str(), second.c_str());
    return true;
}

void scan(Run& run, const std::string& root, std::string& treefile, int relative, int append)
{
    std::string scanPath = root;
    if (!scanDisk(scanPath, treefile, relative, append, run.files.exclude_list)) {
        run.failed = true;
    } else if (&treefile == &run.files.treefile && !relative) {
        // The test above compares addresses, not text: only a scan into the Run's own main tree
        // file has its root remembered. A relative scan passes that same object, so it needs the
        // separate check to be kept out.
        PathList roots;
        roots.add(scanPath);
        rememberScanRoots(treefile, roots, append != 0, run.files);
    }
}

// The ending of a run that an option ends: the empty go script, and the status.
int ended(Run& run, int status)
{
    writeEmptyGoFile(run.files.gofile, run.goDir, run.config.use_GoScript, run.config.verbose);
    return status;
}

// Without a data folder, the actions that keep a file in it say so and end the run before they act.
bool refusedForNoDataFolder(OptionId id, const Files& f)
{
    const std::string* file = nullptr;
    const char* name = "tree file";
    bool scan = false;
    // Each case that does not return sets file, so the pointer is never null after the switch.
    // ScanRelative has no case because it writes into the scanned directory, not the data folder.
    // The scan flag changes only the wording of the message.
    switch (id) {
    case OptionId::ScanAppend:
    case OptionId::ScanReplace:
    case OptionId::ScanHome:
        scan = true;
        [[fallthrough]];
    case OptionId::AddTree:
    case OptionId::AddTreeParents:
    case OptionId::MakeDir:
    case OptionId::RemoveDir:
    case OptionId::RemoveTree:
        file = &f.treefile;
        break;
    case OptionId::ScanExtra:
        scan = true;
        [[fallthrough]];
    case OptionId::AddExtra:
    case OptionId::AddExtraParents:
    case OptionId::MakeExtraDir:
        file = &f.extrafile;
        name = "extra tree file";
        break;
    case OptionId::Ban:
        file = &f.banfile;
        name = "ban file";
        break;
    case OptionId::Alias:
    case OptionId::ListAliases:
        file = &f.aliasfile;
        name = "alias file";
        break;
    case OptionId::StackPush:
    case OptionId::StackPop:
    case OptionId::StackShow:
        file = &f.stackfile;
        name = "stack";
        break;
    default:
        return false;
    }
    if (!file->empty()) return false;
    reportNoDataFolder(name, scan);
    return true;
}

} // namespace

void reportNoDataFolder(const char* file, bool scan)
{
    if (scan)
        printError("Neither HOME nor QOPHOME is set: refusing to scan without a folder for the %s.\n", file);
    else
        printError("Neither HOME nor QOPHOME is set: there is no folder for the %s.\n", file);
}

void scanIntoTreefile(Run& run)
{
    Files& f = run.files;
    if (!f.scan_dirs.array.empty()) {
        // All the roots make one change of the tree file: a failed walk leaves it as it was.
        PathList roots = f.scan_dirs;
        if (!scanDiskList(roots, f.treefile, false, false, f.exclude_list))
            run.failed = true;
        else
            rememberScanRoots(f.treefile, roots, false, f);
    } else {
        if (!scanDisk(f.home_dir, f.treefile, false, false, f.exclude_list)) {
            run.failed = true;
        } else {
            // The home directory is recorded as a list of one, in the same way as the QOPSCAN
            // roots. The false says that it replaces the remembered roots, as the scan replaced
            // the tree.
            PathList roots;
            roots.add(f.home_dir);
            rememberScanRoots(f.treefile, roots, false, f);
        }
    }
}

namespace {

// The actions that scan into or edit the tree files; false for any other.
bool editFiles(const Action& a, Run& run)
{
    Files& f = run.files;
    // True means that the action was dealt with here, not that it succeeded; a failed scan or
    // removal shows in run.failed, and the remaining actions still run.
    switch (a.id) {
    case OptionId::AddTree:
    case OptionId::AddTreeParents:
        addCurPathToFile(f.treefile, a.id == OptionId::AddTreeParents);
        return true;
    case OptionId::Ban:
        addCurPathToFile(f.banfile, false);
        return true;
    case OptionId::AddExtra:
    case OptionId::AddExtraParents:
        addCurPathToFile(f.extrafile, a.id == OptionId::AddExtraParents);
        return true;
    case OptionId::ScanAppend:
        // The last two arguments are relative and append: -A passes 0 and 1, -S passes 0 and 0, +S
        // passes 1 and 0.
        scan(run, a.value, f.treefile, 0, 1);
        return true;
    case OptionId::ScanExtra:
        scan(run, a.value, f.extrafile, 0, 1);
        return true;
    case OptionId::ScanReplace:
        scan(run, a.value, f.treefile, 0, 0);
        return true;
    case OptionId::ScanRelative:
        // This redirects the main tree file for the rest of the run, so later actions that use
        // f.treefile work on the relative one. With /w/acme it becomes /w/acme/rtdata.qop.
        f.treefile = a.value + "/rtdata.qop";
        scan(run, a.value, f.treefile, 1, 0);
        return true;
    case OptionId::ScanHome:
        scanIntoTreefile(run);
        return true;
    case OptionId::MakeDir:
    case OptionId::MakeExtraDir: {
        std::string dir = a.value;
        mkDirAndAdd(dir, a.id == OptionId::MakeDir ? f.treefile : f.extrafile);
        return true;
    }
    case OptionId::RemoveDir:
    case OptionId::RemoveTree: {
        std::string dir = a.value;
        if (!rmDirAndClean(dir, f.treefile, a.id == OptionId::RemoveTree, a.assume_yes)) run.failed = true;
        return true;
    }
    default:
        return false;
    }
}

// What the verbose run reports once the command line has acted: the lists in force.
void reportLists(const Files& f)
{
    for (const std::string& t : f.scan_dirs.array)
        printInfo("QOPSCAN directory {%s}\n", shownName(t).c_str());
    for (const std::string& t : f.ban_list.array)
        printInfo("banning {%s}\n", shownName(t).c_str());
    for (const std::string& t : f.exclude_list.array)
        printInfo("excluding {%s}\n", shownName(t).c_str());
    for (const std::string& t : f.filter_list.array)
        printInfo("filtering {%s}\n", shownName(t).c_str());
}

} // namespace

std::optional<int> runActions(const std::vector<Action>& actions, Run& run)
{
    Files& f = run.files;
    for (const Action& a : actions) {
        // The refusal comes before editFiles, so an action without a data folder writes nothing.
        // Actions earlier on the command line have already taken effect.
        if (refusedForNoDataFolder(a.id, f)) return ended(run, 1);
        if (editFiles(a, run)) continue;
        switch (a.id) {
        case OptionId::StackPush:
        case OptionId::StackPop:
            stackStep(run, a.id == OptionId::StackPush, a.count);
            break;
        case OptionId::StackShow:
            // A dump of the stack is all that was asked; an aborted choice is a run that did nothing.
            if (!stackShow(run, a)) return ended(run, a.stdout_mode & STDOUT_DUMP ? 0 : 1);
            break;
        case OptionId::Alias:
            // An alias ends the run whether or not it could be written, so actions after it on the
            // command line are not reached.
            return ended(run, addAlias(run, a.value) ? 0 : 1);
        case OptionId::ListAliases:
            printInfo("aliasfile: %s\n", f.aliasfile.c_str());
            printAliases(f.aliasfile);
            return ended(run, 0);
        case OptionId::Help:
            printUsage();
            return ended(run, 0);
        case OptionId::Init: // the shell evaluates the code: no go script
            // The code is passed as an argument to "%s" so that percent signs in it are not read
            // as format directives.
            printMsg("%s", std::string(shellCode(a.value)).c_str());
            return 0;
        case OptionId::Version:
            printVersion();
            return ended(run, 0);
        case OptionId::License:
            printLicense();
            return ended(run, 0);
        case OptionId::Verbose:
            printEnvironment();
            break;
        case OptionId::ShowHistory:
        case OptionId::Forget:
        case OptionId::Import:
            // The history actions are not covered by refusedForNoDataFolder, so their check for a
            // missing folder is made here.
            if (f.historyfile.empty()) {
                reportNoDataFolder("visit history", false);
                return ended(run, 1);
            }
            if (a.id == OptionId::ShowHistory) return ended(run, listHistory(f));
            // A failed forget only marks the run and lets it go on, whereas an import with a
            // non-zero status ends it at once.
            if (a.id == OptionId::Forget && !forgetDirectory(f, a.value)) run.failed = true;
            if (a.id == OptionId::Import) {
                if (const int status = importHistory(f, a.value, a.file); status != 0)
                    return ended(run, status);
            }
            break;
        case OptionId::NoGoScript:
            // Only a report: the setting that ended() obeys is in run.config.
            printInfo("use_GoScript = 0\n");
            break;
        case OptionId::StackSize:
            // The size counts only before the stack is loaded. With -z 5 ahead of a stack step the
            // limit is in place for the read; after the step it is ignored.
            if (!run.stack_loaded && !f.stackfile.empty()) run.stack.maxsize = static_cast<int32_t>(a.count);
            break;
        case OptionId::Exclude:
            // Takes effect from here on: -x /w/tmp -S /w leaves /w/tmp out, while the reverse
            // order scans before the entry exists.
            f.exclude_list.add(fixedPath(a.value));
            break;
        case OptionId::ExcludeFile:
            readListFile(fixedPath(a.value), f.exclude_list, false);
            break;
        case OptionId::UseFile:
        case OptionId::AddFile:
            // Both forms do the same here; whether the main tree file is searched as well is not
            // decided in this switch.
            run.extra_treefiles.add(a.value);
            break;
        case OptionId::UseRelative:
        case OptionId::AddRelative:
            addRelativeTreefile(run, a.value);
            break;
        case OptionId::UseUser:
        case OptionId::AddUser:
            if (!addUserTreefile(run, a.value)) return 1; // no go script
            break;
        default:
            break;
        }
    }
    // Reported last so that entries added by -x and -xf are included. A run that an action ended
    // returns earlier and prints no lists.
    if (run.config.verbose) reportLists(f);
    return std::nullopt;
}
