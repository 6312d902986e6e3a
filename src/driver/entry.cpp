#include "driver/entry.h"

#include "driver/complete.h"
#include "driver/freshen.h"
#include "driver/options.h"
#include "driver/rank.h"
#include "driver/request.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "shellhook/goscript.h"
#include "shellhook/shelldir.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "sys/path.h"
#include "sys/stdfds.h"
#include "treefile/listfile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <variant>

namespace {

// Room behind the home for the longest name qop gives a file there: "/.treedata.qop.tmp.PID.XXXXXX",
// 33 bytes with a process id of seven digits, the temporary file beside the tree file.
constexpr std::size_t MAX_HOME = QOP_MAXPATH - 1 - 33;
// Room for the two stars around a filter entry.
constexpr std::size_t MAX_LIST_ENTRY = QOP_MAXPATH - 3;

// Splits value at ';' and appends each piece of at most MAX_LIST_ENTRY bytes, wrapped as "*" + piece + "*"
// for the filter list, normalised.
void addList(PathList& set, const char* value, bool filter)
{
    if (!value) return;
    std::string_view rest(value);
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        std::string_view piece = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        if (piece.empty() || piece.size() > MAX_LIST_ENTRY) continue;
        std::string entry;
        if (filter) {
            entry = "*";
            entry += piece;
            entry += "*";
        } else {
            entry = piece;
        }
        set.add(fixedPath(entry));
    }
}

} // namespace

void addPathList(PathList& set, const char* value)
{
    addList(set, value, false);
}

void addFilterList(PathList& set, const char* value)
{
    addList(set, value, true);
}

namespace {

// Where the files lie, from HOME, QOPHOME and QOPSTACKFILE; false (reported) for a value too long.
bool settleFiles(Files& f)
{
    const char* home = std::getenv("HOME");
    if (home && std::strlen(home) > MAX_HOME) {
        printError("Value of environment variable %s is too long.\n", "HOME");
        return false;
    }
    f.home_dir = home ? home : "/";

    const char* qophome = std::getenv("QOPHOME");
    const char* dataVar = qophome ? qophome : home;
    if (dataVar) {
        if (std::strlen(dataVar) > MAX_HOME) {
            printError("Value of environment variable %s is too long.\n", "HOME or QOPHOME");
            return false;
        }
        f.data_dir = fixedPath(dataVar);
    }
    // Without either variable there is no folder for the data files: their paths stay empty, and what
    // needs one of them is refused (reportNoDataFolder) rather than kept in the root directory.
    auto inData = [&](const char* name) {
        std::string p;
        if (!dataVar) return p;
        p = f.data_dir + name;
        return p;
    };
    f.treefile = inData("/treedata.qop");
    f.extrafile = inData("/extra.qop");
    f.gofile = inData("/qop.go");
    f.banfile = inData("/ban.qop");
    f.aliasfile = inData("/alias.qop");
    f.stackfile = inData("/stack.qop");
    f.historyfile = inData("/history.qop");
    if (const char* stackVar = std::getenv("QOPSTACKFILE")) f.stackfile = stackVar;

    const char* usersHome = std::getenv("QOPUSERSHOME");
    if (usersHome && std::strlen(usersHome) > QOP_MAXPATH - 1) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return false;
    }
    f.users_home = usersHome ? fixedPath(usersHome) : "//users";
    return true;
}

int run(int argc, char** argv)
{
    // The locale is loaded by category where it is used (sys/locale.h).
    // Dumps and match lists for other programs go out in large blocks; a terminal keeps its line
    // buffering so that progress messages show as they are printed.
    // (glibc ignores the size unless it is given the buffer too.)
    static char outputBuffer[1 << 16];
    if (!outputIsTerminal()) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    // The colour hint is for curses libraries that read it; setting it costs nothing elsewhere.
    setenv("PDC_ORIGINAL_COLORS", "1", 0);

    Run run;
    if (!settleFiles(run.files)) return 1;
    // The shell's completion and directory-change hook: internal, so not in the usage text.
    if (argc > 2 && std::strcmp(argv[1], "--complete") == 0)
        return completeWord(std::span<const char* const>(argv + 2, static_cast<std::size_t>(argc - 2)),
                            run.files, false);
    if (argc > 2 && std::strcmp(argv[1], "--complete-fish") == 0)
        return completeWord(std::span<const char* const>(argv + 2, static_cast<std::size_t>(argc - 2)),
                            run.files, true);
    if (argc == 3 && std::strcmp(argv[1], "--visit") == 0) {
        recordVisitTo(run.files, argv[2], VisitKind::Shell);
        return visitDirectory(argv[2], run.files);
    }

    // The whole command line is understood before anything acts: a mistyped option changes nothing.
    auto parsed = parseCommandLine(
        std::span<const char* const>(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0));
    if (const UsageError* e = std::get_if<UsageError>(&parsed)) {
        printError("%s\n", e->message.c_str());
        printErrorTail("Try 'qop -h'.\n");
        return 2;
    }
    CommandLine& cl = std::get<CommandLine>(parsed);
    run.config = std::move(cl.config);
    if (!run.config.rank) run.config.rank = rankingFromEnvironment();
    Files& f = run.files;
    if (cl.goDirGiven) {
        f.gofile = fixedPath(cl.goDir);
        if (!openGoDirectory(f.gofile, run.goDir)) return 1;
        f.gofile += "/qop.go";
    }
    // The go script has a place only with a data folder or -G.
    if (f.gofile.empty()) run.config.use_GoScript = false;
    if (f.stackfile.empty()) run.stack.maxsize = 0;
    // -o and -od promise standard output to the list and its question, or to the paths alone.
    if (run.config.stdout_mode) sendInfoToErrorOutput();

    if (!f.treefile.empty()) makeParentDirs(f.treefile);
    if (!f.banfile.empty()) readListFile(f.banfile, f.ban_list, true);
    addPathList(f.scan_dirs, std::getenv("QOPSCAN"));
    addPathList(f.exclude_list, std::getenv("QOPEXCLUDE"));
    addPathList(f.ban_list, std::getenv("QOPBAN"));
    addFilterList(f.filter_list, std::getenv("QOPFILTER"));

    std::optional<int> ended = runActions(cl.actions, run);
    int status = ended ? *ended : changeDirectoryRequest(run);
    // A failed action or any reported error fails the run, whatever came after it.
    if (run.failed || errorReported()) status = std::max(status, 1);
    return status;
}

} // namespace

int qopMain(int argc, char** argv)
{
    ensureStandardDescriptors();
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        fatalAllocation("operator new");
    }
    if (!finishOutput()) status = std::max(status, 1);
    return status;
}
