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

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at the start of s, read up to the first non-digit.
long leadingNumber(const char* s)
{
    long n = 0;
    for (; isDigit(*s); ++s)
        if (n < 100000000) n = n * 10 + (*s - '0');
    return n;
}

std::string fixed(std::string_view arg)
{
    std::string p;
    boundedCopy(p, arg);
    qop_fixpath(p);
    return p;
}

void readStackOnce(RunSettings& rs)
{
    if (rs.stack_loaded) return;
    stack_read(rs.stack, rs.stackfile);
    rs.stack_loaded = 1;
}

void stackStep(RunSettings& rs, bool push, long count)
{
    readStackOnce(rs);
    std::optional<std::string> dir = push ? stack_push(rs.stack, count) : stack_pop(rs.stack, count);
    if (dir) {
        rs.stack_target = *dir;
        stack_write(rs.stack, rs.stackfile);
    }
}

// False when nothing was chosen: the run ends.
bool stackShow(RunSettings& rs)
{
    readStackOnce(rs);
    int pos = stack_show(rs.stack, rs.numbers, rs.stdout_mode);
    if (pos < 0 || static_cast<std::size_t>(pos) >= rs.stack.dir.size()) return false;
    rs.stack_target = rs.stack.dir[static_cast<std::size_t>(pos)];
    if (isDirectory(*rs.stack_target, true)) stack_write(rs.stack, rs.stackfile);
    return true;
}

void printEnvironment(RunSettings& rs)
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
    rs.verbose = 1;
    if (!std::getenv("QOPSCAN")) printInfo("QOPSCAN is not defined\n");
}

void addAlias(RunSettings& rs, const char* alias)
{
    std::string cwd;
    if (!getCurrentDirectory(cwd)) return;
    OutputFile out;
    if (!out.open(rs.aliasfile, "a", false)) return;
    qop_fixpath(cwd);
    stripDrive(cwd, rs.home_defined);
    // One buffered write on an append-mode descriptor: concurrent runs never interleave their lines.
    out.print("%s %s\n", alias, cwd.c_str());
    printInfo("%s added to aliasfile %s\n", cwd.c_str(), rs.aliasfile.c_str());
    out.close();
}

void addRelativeTreefile(RunSettings& rs, const char* arg)
{
    std::string p = fixed(arg);
    changeDisk(p, rs.drive_changed, rs.drive, rs.home_defined);
    if (isDirectory(p, true)) {
        boundedAppend(p, "/rtdata.qop");
        qop_fixpath(p);
    }
    addToNamesetArray(p, rs.relative_treefiles);
}

// False when the path would be too long: the program ends with status 1.
bool addUserTreefile(RunSettings& rs, const char* user)
{
    std::string base = std::strcmp(user, "root") == 0 ? "/" : rs.users_home;
    const std::size_t len = base.size() + std::strlen(user);
    if (len + 14 > QOP_MAXPATH) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string first = base + "/" + user + "/treedata.qop";
    if (int fd = openForReading(first, true); fd >= 0) {
        closeReading(fd, first);
        addToNamesetArray(first, rs.extra_treefiles);
        return true;
    }
    if (len + 19 > QOP_MAXPATH) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    std::string second = base + "/" + user + "/.qop" + "/treedata.qop";
    if (int fd = openForReading(second, true); fd >= 0) {
        closeReading(fd, second);
        addToNamesetArray(second, rs.extra_treefiles);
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

enum class Step { Next, End, Exit1 };

Step optionValue(RunSettings& rs, std::string_view prev, const char* arg)
{
    if (prev == "-l") {
        addAlias(rs, arg);
        return Step::End;
    }
    if (prev == "-f" || prev == "+f") {
        if (prev[0] == '-') rs.use_main_treefile = 0;
        addToNamesetArray(arg, rs.extra_treefiles);
        return Step::Next;
    }
    if (prev.substr(0, 2) == "-x") {
        std::string p = fixed(arg);
        if (prev.size() > 2 && prev[2] == 'f')
            read_treefile(p, rs.exclude_list, false);
        else
            addToNamesetArray(p, rs.exclude_list);
        return Step::Next;
    }
    if (prev == "-n" || prev == "+n") {
        if (prev[0] == '-') rs.use_main_treefile = 0;
        addRelativeTreefile(rs, arg);
        return Step::Next;
    }
    if (prev == "-u" || prev == "+u") {
        if (prev[0] == '-') rs.use_main_treefile = 0;
        return addUserTreefile(rs, arg) ? Step::Next : Step::Exit1;
    }
    if (prev == "-d") {
        if (!rs.stack_loaded && arg[0] != '\0') {
            replaceDrive(rs.stackfile, arg[0]);
            replaceDrive(rs.gofile, arg[0]);
        }
        return Step::Next;
    }
    if (prev == "-S" || prev == "+S" || prev == "-A" || prev == "-E") {
        boundedCopy(rs.scan_path, arg);
        if (prev == "-S") {
            scanDisk(rs.scan_path, rs.treefile, 0, 0, rs.home_defined, rs.exclude_list);
        } else if (prev == "+S") {
            boundedCopy(rs.treefile, arg);
            boundedAppend(rs.treefile, "/rtdata.qop");
            scanDisk(rs.scan_path, rs.treefile, 1, 0, rs.home_defined, rs.exclude_list);
        } else if (prev == "-A") {
            scanDisk(rs.scan_path, rs.treefile, 0, 1, rs.home_defined, rs.exclude_list);
        } else {
            scanDisk(rs.scan_path, rs.extrafile, 0, 1, rs.home_defined, rs.exclude_list);
        }
        return Step::Next;
    }
    if (prev == "-z") {
        if (!rs.stack_loaded) {
            long n = std::strtol(arg, nullptr, 10);
            if (n >= 0) rs.stack.maxsize = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
        }
        return Step::Next;
    }
    if (prev == "-m" || prev == "-M") {
        std::string dir;
        boundedCopy(dir, arg);
        mkDirAndAdd(dir, prev == "-m" ? rs.treefile : rs.extrafile, rs.home_defined);
        return Step::Next;
    }
    if (prev == "-r" || prev == "-rmtree") {
        std::string dir;
        boundedCopy(dir, arg);
        rmDirAndClean(dir, rs.treefile, prev == "-rmtree", rs.home_defined, rs.assume_yes);
        return Step::Next;
    }
    if (prev == "-G") {
        rs.gofile = fixed(arg);
        boundedAppend(rs.gofile, "/qop.go");
        return Step::Next;
    }
    rs.target = fixed(arg);
    return Step::Next;
}

struct LongOption
{
    const char* name;
    void (*apply)(RunSettings&);
};

const LongOption LONG_OPTIONS[] = {
    {"direct-cd", [](RunSettings& rs) { rs.direct_cd = 1; }},
    {"ignore-case", [](RunSettings& rs) { rs.ignore_case = 1; }},
    {"no-ignore-case", [](RunSettings& rs) { rs.ignore_case = 0; }},
    {"ignore-diacritics", [](RunSettings& rs) { rs.ignore_diacritics = 1; }},
    {"no-ignore-diacritics", [](RunSettings& rs) { rs.ignore_diacritics = 0; }},
    {"just-go", [](RunSettings& rs) { rs.just_go = 1; }},
    {"keep-paths", [](RunSettings& rs) { rs.keep_paths = 1; }},
    {"color", [](RunSettings& rs) { rs.browser_flags |= BROWSER_COLOR; }},
    {"numbers", [](RunSettings& rs) { rs.numbers = 1; }},
    {"to-stdout", [](RunSettings& rs) { rs.stdout_mode |= STDOUT_DUMP; }},
    {"quiet", [](RunSettings& rs) { rs.quiet = 1; }},
    {"ascii-tree", [](RunSettings& rs) { rs.browser_flags |= BROWSER_ASCII; }},
    {"alt-tree-nav", [](RunSettings& rs) { rs.browser_flags |= BROWSER_ALT_NAV; }},
    {"center-tree", [](RunSettings& rs) { rs.browser_flags |= BROWSER_CENTER; }},
    {"compact-tree", [](RunSettings& rs) { rs.browser_flags |= BROWSER_COMPACT; }},
    {"cjk-width", [](RunSettings& rs) { rs.browser_flags |= BROWSER_CJK; }},
    {"verbose", [](RunSettings& rs) { rs.verbose = 1; }},
    {"wild-match-only", [](RunSettings& rs) { rs.wild_match_only = 1; }},
    {"assume-yes", [](RunSettings& rs) { rs.assume_yes = 1; }},
    {"no-go-script", [](RunSettings& rs) { rs.use_GoScript = 0; }},
};

// A "--" option; false ends the run (help, version, licence, or an unknown name).
bool longOption(RunSettings& rs, std::string_view name)
{
    if (name == "version") {
        printVersion();
        return false;
    }
    if (name == "license") {
        printLicense();
        return false;
    }
    for (const LongOption& o : LONG_OPTIONS) {
        if (name == o.name) {
            o.apply(rs);
            return true;
        }
    }
    printUsage();
    return false;
}

// A "-" option with a letter; false ends the run.
bool letterOption(RunSettings& rs, const char* arg)
{
    const char letter = arg[1];
    const char suffix = arg[2];
    switch (letter) {
    case 'a':
        addCurPathToFile(rs.treefile, rs.home_defined, suffix == 'a');
        rs.no_change = 1;
        return true;
    case 'b':
    case 'B':
        addCurPathToFile(rs.banfile, rs.home_defined, 0);
        rs.no_change = 1;
        return true;
    case 'e':
        addCurPathToFile(rs.extrafile, rs.home_defined, suffix == 'e');
        rs.no_change = 1;
        return true;
    case 'A':
    case 'E':
    case 'm':
    case 'M':
    case 'r':
    case 'S':
        rs.no_change = 1;
        return true;
    case 'c':
    case 'C':
        rs.direct_cd = 1;
        return true;
    case 'd':
    case 'f':
    case 'n':
    case 'u':
    case 'x':
    case 'z':
        return true;
    case 'g':
        rs.browser_flags |= BROWSER_GRAPHICS;
        if (suffix == 'd') rs.browser_flags |= BROWSER_DUMP;
        return true;
    case 'G':
        if (suffix == 'N') {
            rs.use_GoScript = 0;
            if (rs.verbose) printInfo("use_GoScript = 0\n");
        }
        return true;
    case 'h':
        printUsage();
        return false;
    case 'i':
        rs.ignore_case = 1;
        return true;
    case 'I':
        rs.ignore_diacritics = 1;
        return true;
    case 'j':
        rs.just_go = 1;
        return true;
    case 'k':
        rs.keep_paths = 1;
        return true;
    case 'K':
        rs.browser_flags |= BROWSER_COLOR;
        return true;
    case 'l':
        if (suffix == 's') {
            printInfo("aliasfile: %s\n", rs.aliasfile.c_str());
            list_alias_file(rs.aliasfile);
            return false;
        }
        return true;
    case 'L':
        printLicense();
        return false;
    case 'N':
        rs.numbers = 1;
        return true;
    case 'o':
        rs.stdout_mode |= STDOUT_USE;
        if (suffix == 'd') rs.stdout_mode |= STDOUT_DUMP;
        return true;
    case 'q':
        rs.quiet = 1;
        return true;
    case 's':
        scanIntoTreefile(rs);
        rs.no_change = 1;
        return true;
    case 'T':
        switch (suffix) {
        case 'a':
            rs.browser_flags |= BROWSER_ALT_NAV;
            break;
        case 'C':
            rs.browser_flags |= BROWSER_CENTER;
            break;
        case 'c':
            rs.browser_flags |= BROWSER_COMPACT;
            break;
        case 'd':
            rs.browser_flags |= BROWSER_CJK;
            break;
        default:
            rs.browser_flags |= BROWSER_ASCII;
            break;
        }
        return true;
    case 'v':
        printEnvironment(rs);
        return true;
    case 'V':
        printVersion();
        return false;
    case 'w':
        rs.wild_match_only = 1;
        return true;
    case 'y':
        rs.assume_yes = 1;
        return true;
    default:
        printUsage();
        return false;
    }
}

} // namespace

WalkResult walkOptions(int argc, char** argv, RunSettings& rs)
{
    auto end = [&]() {
        empty_qopgo(rs.gofile, 0, rs.drive, rs.use_GoScript, rs.verbose);
        return WalkResult::Ended;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        switch (arg[0]) {
        case '-':
            if (arg[1] == '\0' || isDigit(arg[1])) {
                stackStep(rs, true, arg[1] == '\0' ? 1 : leadingNumber(arg + 1));
            } else if (arg[1] == '-') {
                if (!longOption(rs, arg + 2)) return end();
            } else if (!letterOption(rs, arg)) {
                return end();
            }
            break;
        case '+':
            if (arg[1] == '\0' || isDigit(arg[1]))
                stackStep(rs, false, arg[1] == '\0' ? 1 : leadingNumber(arg + 1));
            else if (arg[1] == 'i')
                rs.ignore_case = 0;
            else if (arg[1] == 'I')
                rs.ignore_diacritics = 0;
            else if (arg[1] == 'S')
                rs.no_change = 1;
            break;
        case '=':
            if (!stackShow(rs)) return end();
            break;
        default:
            switch (optionValue(rs, argv[i - 1], arg)) {
            case Step::Next:
                break;
            case Step::End:
                return end();
            case Step::Exit1:
                return WalkResult::Exit1;
            }
        }
    }
    if (rs.verbose) {
        for (const text& t : rs.scan_dirs.array)
            printInfo("QOPSCAN directory {%s}\n", t.c_str());
        for (const text& t : rs.ban_list.array)
            printInfo("banning {%s}\n", t.c_str());
        for (const text& t : rs.exclude_list.array)
            printInfo("excluding {%s}\n", t.c_str());
        for (const text& t : rs.filter_list.array)
            printInfo("filtering {%s}\n", t.c_str());
    }
    return WalkResult::GoOn;
}
