#include "driver/options.h"

#include "display/display.h"
#include "driver/goscript.h"
#include "driver/help.h"
#include "driver/request.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "treefile/alias.h"
#include "treefile/listfile.h"
#include "treefile/maintenance.h"
#include "treefile/path.h"
#include "treefile/scanner.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at the start of s, read up to the first non-digit.
long leadingNumber(std::string_view s)
{
    long n = 0;
    for (std::size_t i = 0; i < s.size() && isDigit(s[i]); ++i)
        if (n < 100000000) n = n * 10 + (s[i] - '0');
    return n;
}

std::string fixed(std::string_view arg)
{
    std::string p;
    boundedCopy(p, arg);
    qop_fixpath(p);
    return p;
}

// ---- Parsing: no I/O below this line until runActions.

// An argument that begins with "-", "+" or "=" is an option, never a value or a name (until "--").
bool isOptionLike(std::string_view arg)
{
    return !arg.empty() && (arg[0] == '-' || arg[0] == '+' || arg[0] == '=');
}

const OptionSpec& specOf(OptionId id)
{
    for (const OptionSpec& spec : optionTable())
        if (spec.id == id) return spec;
    std::abort();
}

const OptionSpec* findSpelling(std::string_view spelling)
{
    for (const OptionSpec& spec : optionTable())
        if (spec.name == spelling || (!spec.alias.empty() && spec.alias == spelling)) return &spec;
    return nullptr;
}

const OptionSpec* findLong(std::string_view name)
{
    for (const OptionSpec& spec : optionTable())
        if (!spec.longName.empty() && spec.longName == name) return &spec;
    return nullptr;
}

struct ShortMatch
{
    const OptionSpec* spec = nullptr;
    // The option's letter followed by other characters where its value would have to follow it
    // alone ("-lx", "-Sx"): it does no more than its letter does by itself.
    bool inert = false;
};

// An option of one letter after "-" or "+", and what follows the letter. Options with a suffix are
// decided by the third character ("-aa", "-gd", "-ls", "-Tc", ...); any other text behind a letter
// is ignored ("-qz" is "-q"), except behind an option that takes a value, which must stand alone
// ("-x" is the exception: "-xq PATH" excludes PATH, "-xfoo FILE" reads FILE).
ShortMatch findShort(std::string_view arg)
{
    if (const OptionSpec* exact = findSpelling(arg)) return {exact, false};
    const std::string_view letter = arg.substr(0, 2);
    if (letter == "-x") return {&specOf(arg[2] == 'f' ? OptionId::ExcludeFile : OptionId::Exclude), false};
    const OptionSpec* plain = findSpelling(letter);
    if (!plain) return {};
    if (const OptionSpec* suffixed = findSpelling(arg.substr(0, 3)); suffixed && suffixed != plain)
        return {suffixed, false};
    return {plain, plain->value == OptionValue::Next};
}

// A usage error's message: before + 'arg' + after.
UsageError quoted(std::string_view before, std::string_view arg, std::string_view after)
{
    std::string message(before);
    message += '\'';
    message += arg;
    message += '\'';
    message += after;
    return {message};
}

bool isNumber(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// Applies one recognised option to the command line; a usage error for a value it cannot take.
std::optional<UsageError> apply(CommandLine& cl, const OptionSpec& spec, std::string_view typed,
                                std::string_view value, bool viaLong)
{
    Config& c = cl.config;
    if (spec.noChange) c.no_change = 1;
    auto act = [&](Action a) {
        a.id = spec.id;
        a.value = value;
        cl.actions.push_back(std::move(a));
    };
    switch (spec.id) {
    case OptionId::Direct:
        c.direct_cd = 1;
        break;
    case OptionId::Browse:
        c.browser_flags |= BROWSER_GRAPHICS;
        break;
    case OptionId::BrowseDump:
        c.browser_flags |= BROWSER_GRAPHICS | BROWSER_DUMP;
        break;
    case OptionId::GoDir:
        cl.goDir = value;
        cl.goDirGiven = true;
        break;
    case OptionId::NoGoScript:
        c.use_GoScript = 0;
        if (!viaLong && c.verbose) act({});
        break;
    case OptionId::IgnoreCase:
        c.ignore_case = 1;
        break;
    case OptionId::RegardCase:
        c.ignore_case = 0;
        break;
    case OptionId::IgnoreDiacritics:
        c.ignore_diacritics = 1;
        break;
    case OptionId::RegardDiacritics:
        c.ignore_diacritics = 0;
        break;
    case OptionId::JustGo:
        c.just_go = 1;
        break;
    case OptionId::KeepPaths:
        c.keep_paths = 1;
        break;
    case OptionId::Color:
        c.browser_flags |= BROWSER_COLOR;
        break;
    case OptionId::Numbers:
        c.numbers = 1;
        break;
    case OptionId::UseStdout:
        c.stdout_mode |= STDOUT_USE;
        break;
    case OptionId::DumpMatches:
        c.stdout_mode |= STDOUT_USE | STDOUT_DUMP;
        break;
    case OptionId::Quiet:
        c.quiet = 1;
        break;
    case OptionId::NoTmpMnt: // qop never strips /tmp_mnt
        break;
    case OptionId::AsciiTree:
        c.browser_flags |= BROWSER_ASCII;
        break;
    case OptionId::AltNav:
        c.browser_flags |= BROWSER_ALT_NAV;
        break;
    case OptionId::CenterTree:
        c.browser_flags |= BROWSER_CENTER;
        break;
    case OptionId::CompactTree:
        c.browser_flags |= BROWSER_COMPACT;
        break;
    case OptionId::CjkWidth:
        c.browser_flags |= BROWSER_CJK;
        break;
    case OptionId::Verbose:
        c.verbose = 1;
        if (!viaLong) act({}); // -v also shows the environment, at its place
        break;
    case OptionId::WildOnly:
        c.wild_match_only = 1;
        break;
    case OptionId::AssumeYes:
        c.assume_yes = 1;
        break;
    case OptionId::UseFile:
    case OptionId::UseRelative:
    case OptionId::UseUser:
        c.use_main_treefile = 0;
        act({});
        break;
    case OptionId::StackSize:
        if (!isNumber(value))
            return quoted(quoted("Option ", typed, " needs a number, not ").message, value, "");
        act({.count = std::min(std::strtol(std::string(value).c_str(), nullptr, 10), long{INT32_MAX})});
        break;
    case OptionId::StackPush:
    case OptionId::StackPop:
        act({.count = typed.size() == 1 ? 1 : leadingNumber(typed.substr(1))});
        break;
    case OptionId::StackShow:
        act({.numbers = c.numbers, .stdout_mode = c.stdout_mode});
        break;
    case OptionId::RemoveDir:
    case OptionId::RemoveTree:
        act({.assume_yes = c.assume_yes});
        break;
    default: // the other actions need nothing but their value
        act({});
        break;
    }
    return std::nullopt;
}

} // namespace

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const char* const> args)
{
    CommandLine cl;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || !isOptionLike(arg)) {
            cl.config.target = fixed(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        bool viaLong = false;
        if (arg[0] == '=') {
            spec = &specOf(OptionId::StackShow);
        } else if (arg.size() == 1 || isDigit(arg[1])) {
            spec = &specOf(arg[0] == '-' ? OptionId::StackPush : OptionId::StackPop);
        } else if (arg.substr(0, 2) == "--") {
            spec = findLong(arg.substr(2));
            viaLong = true;
        } else {
            ShortMatch m = findShort(arg);
            if (m.inert) {
                if (m.spec->noChange) cl.config.no_change = 1;
                continue;
            }
            spec = m.spec;
        }
        if (!spec) return quoted("Unknown option ", arg, "");
        std::string_view value;
        if (spec->value == OptionValue::Next) {
            if (i + 1 >= args.size() || isOptionLike(args[i + 1]))
                return quoted("Option ", arg, " needs a value");
            value = args[++i];
        }
        if (std::optional<UsageError> e = apply(cl, *spec, arg, value, viaLong)) return *e;
    }
    return cl;
}

// ---- Running the actions.

namespace {

void readStackOnce(Run& run)
{
    if (run.stack_loaded) return;
    stack_read(run.stack, run.files.stackfile);
    run.stack_loaded = 1;
}

void stackStep(Run& run, bool push, long count)
{
    readStackOnce(run);
    std::optional<std::string> dir = push ? stack_push(run.stack, count) : stack_pop(run.stack, count);
    if (dir) {
        run.stack_target = *dir;
        stack_write(run.stack, run.files.stackfile);
    }
}

// False when nothing was chosen: the run ends.
bool stackShow(Run& run, const Action& a)
{
    readStackOnce(run);
    int pos = stack_show(run.stack, a.numbers, a.stdout_mode);
    if (pos < 0 || static_cast<std::size_t>(pos) >= run.stack.dir.size()) return false;
    run.stack_target = run.stack.dir[static_cast<std::size_t>(pos)];
    if (isDirectory(*run.stack_target, true)) stack_write(run.stack, run.files.stackfile);
    return true;
}

void printEnvironment()
{
    const char* home = std::getenv("HOME");
    if (home)
        printInfo("HOME=\"%s\"\n", home);
    else
        printInfo("HOME is not defined\n");
    const char* qophome = std::getenv("QOPHOME");
    if (qophome)
        printInfo("QOPHOME=\"%s\"\n", qophome);
    else
        printInfo("QOPHOME is not defined\n");
    if (!std::getenv("QOPSCAN")) printInfo("QOPSCAN is not defined\n");
}

bool addAlias(Run& run, const std::string& alias)
{
    std::string cwd;
    if (!getCurrentDirectory(cwd)) return false;
    OutputFile out;
    if (!out.open(run.files.aliasfile, "a", false)) return false;
    qop_fixpath(cwd);
    stripDrive(cwd, run.files.home_defined);
    // One buffered write on an append-mode descriptor: concurrent runs never interleave their lines.
    out.print("%s %s\n", alias.c_str(), cwd.c_str());
    printInfo("%s added to aliasfile %s\n", cwd.c_str(), run.files.aliasfile.c_str());
    return out.close();
}

void addRelativeTreefile(Run& run, const std::string& arg)
{
    std::string p = fixed(arg);
    changeDisk(p, run.drive_changed, run.drive, run.files.home_defined);
    if (isDirectory(p, true)) {
        boundedAppend(p, "/rtdata.qop");
        qop_fixpath(p);
    }
    addToNamesetArray(p, run.relative_treefiles);
}

// False when the path would be too long: the program ends with status 1.
bool addUserTreefile(Run& run, const std::string& user)
{
    std::string base = user == "root" ? "/" : run.files.users_home;
    const std::size_t len = base.size() + user.size();
    if (len + 14 > QOP_MAXPATH) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string first = base + "/" + user + "/treedata.qop";
    if (int fd = openForReading(first, true); fd >= 0) {
        closeReading(fd, first);
        addToNamesetArray(first, run.extra_treefiles);
        return true;
    }
    if (len + 19 > QOP_MAXPATH) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string second = base + "/" + user + "/.qop" + "/treedata.qop";
    if (int fd = openForReading(second, true); fd >= 0) {
        closeReading(fd, second);
        addToNamesetArray(second, run.extra_treefiles);
        return true;
    }
    printError("Unable to read file %s or %s\n", first.c_str(), second.c_str());
    return true;
}

// -d: only a path that starts with a drive prefix has a drive letter to replace.
void replaceDrive(std::string& path, char letter)
{
    if (hasDrivePrefix(path)) path[0] = letter;
}

void scan(Run& run, const std::string& root, std::string& treefile, int relative, int append)
{
    std::string scanPath;
    boundedCopy(scanPath, root);
    if (!scanDisk(scanPath, treefile, relative, append, run.files.home_defined, run.files.exclude_list))
        run.failed = true;
}

// The ending of a run that an option ends: the empty go script, and the status.
int ended(Run& run, int status)
{
    empty_qopgo(run.files.gofile, 0, run.drive, run.config.use_GoScript, run.config.verbose);
    return status;
}

} // namespace

std::optional<int> runActions(const std::vector<Action>& actions, Run& run)
{
    Files& f = run.files;
    for (const Action& a : actions) {
        switch (a.id) {
        case OptionId::StackPush:
        case OptionId::StackPop:
            stackStep(run, a.id == OptionId::StackPush, a.count);
            break;
        case OptionId::StackShow:
            // A dump of the stack is all that was asked; an aborted choice is a run that did nothing.
            if (!stackShow(run, a)) return ended(run, a.stdout_mode & STDOUT_DUMP ? 0 : 1);
            break;
        case OptionId::AddTree:
        case OptionId::AddTreeParents:
            addCurPathToFile(f.treefile, f.home_defined, a.id == OptionId::AddTreeParents);
            break;
        case OptionId::Ban:
            addCurPathToFile(f.banfile, f.home_defined, 0);
            break;
        case OptionId::AddExtra:
        case OptionId::AddExtraParents:
            addCurPathToFile(f.extrafile, f.home_defined, a.id == OptionId::AddExtraParents);
            break;
        case OptionId::ScanAppend:
            scan(run, a.value, f.treefile, 0, 1);
            break;
        case OptionId::ScanExtra:
            scan(run, a.value, f.extrafile, 0, 1);
            break;
        case OptionId::ScanReplace:
            scan(run, a.value, f.treefile, 0, 0);
            break;
        case OptionId::ScanRelative:
            boundedCopy(f.treefile, a.value);
            boundedAppend(f.treefile, "/rtdata.qop");
            scan(run, a.value, f.treefile, 1, 0);
            break;
        case OptionId::ScanHome:
            scanIntoTreefile(run);
            break;
        case OptionId::MakeDir:
        case OptionId::MakeExtraDir: {
            std::string dir;
            boundedCopy(dir, a.value);
            mkDirAndAdd(dir, a.id == OptionId::MakeDir ? f.treefile : f.extrafile, f.home_defined);
            break;
        }
        case OptionId::RemoveDir:
        case OptionId::RemoveTree: {
            std::string dir;
            boundedCopy(dir, a.value);
            if (!rmDirAndClean(dir, f.treefile, a.id == OptionId::RemoveTree, f.home_defined, a.assume_yes))
                run.failed = true;
            break;
        }
        case OptionId::Alias:
            return ended(run, addAlias(run, a.value) ? 0 : 1);
        case OptionId::ListAliases:
            printInfo("aliasfile: %s\n", f.aliasfile.c_str());
            list_alias_file(f.aliasfile);
            return ended(run, 0);
        case OptionId::Help:
            printUsage();
            return ended(run, 0);
        case OptionId::Version:
            printVersion();
            return ended(run, 0);
        case OptionId::License:
            printLicense();
            return ended(run, 0);
        case OptionId::Verbose:
            printEnvironment();
            break;
        case OptionId::NoGoScript:
            printInfo("use_GoScript = 0\n");
            break;
        case OptionId::Drive:
            if (!run.stack_loaded && !a.value.empty()) {
                replaceDrive(f.stackfile, a.value[0]);
                replaceDrive(f.gofile, a.value[0]);
            }
            break;
        case OptionId::StackSize:
            if (!run.stack_loaded) run.stack.maxsize = static_cast<int32_t>(a.count);
            break;
        case OptionId::Exclude:
            addToNamesetArray(fixed(a.value), f.exclude_list);
            break;
        case OptionId::ExcludeFile:
            read_treefile(fixed(a.value), f.exclude_list, false);
            break;
        case OptionId::UseFile:
        case OptionId::AddFile:
            addToNamesetArray(a.value, run.extra_treefiles);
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
    if (run.config.verbose) {
        for (const text& t : f.scan_dirs.array)
            printInfo("QOPSCAN directory {%s}\n", t.c_str());
        for (const text& t : f.ban_list.array)
            printInfo("banning {%s}\n", t.c_str());
        for (const text& t : f.exclude_list.array)
            printInfo("excluding {%s}\n", t.c_str());
        for (const text& t : f.filter_list.array)
            printInfo("filtering {%s}\n", t.c_str());
    }
    return std::nullopt;
}
