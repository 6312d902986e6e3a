#include "driver/entry.h"

#include "driver/goscript.h"
#include "driver/options.h"
#include "driver/request.h"
#include "driver/settings.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "sys/stdfds.h"
#include "treefile/listfile.h"
#include "treefile/path.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::size_t MAX_HOME = 1008;
constexpr std::size_t MAX_LIST_ENTRY = 1025;

std::string fixedPath(std::string_view value)
{
    std::string p;
    boundedCopy(p, value);
    qop_fixpath(p);
    return p;
}

// Splits value at ';' and appends each piece of at most 1025 characters, wrapped as "*" + piece + "*"
// for the filter list, normalised.
void addList(nameset& set, const char* value, bool filter)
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
        addToNamesetArray(fixedPath(entry), set);
    }
}

} // namespace

void addPathList(nameset& set, const char* value)
{
    addList(set, value, false);
}

void addFilterList(nameset& set, const char* value)
{
    addList(set, value, true);
}

namespace {

int run(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // Dumps and match lists for other programs go out in large blocks; a terminal keeps its line
    // buffering so that progress messages show as they are printed.
    // (glibc ignores the size unless it is given the buffer too.)
    static char outputBuffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    // The colour hint is for curses libraries that read it; setting it costs nothing elsewhere.
    setenv("PDC_ORIGINAL_COLORS", "1", 0);

    RunSettings rs;
    const char* home = std::getenv("HOME");
    if (home && std::strlen(home) > MAX_HOME) {
        printError("Value of environment variable %s is too long.\n", "HOME");
        return 1;
    }
    rs.home_dir = home ? home : "/";

    const char* qophome = std::getenv("QOPHOME");
    const char* dataVar = qophome ? qophome : home;
    const char* stackVar = std::getenv("QOPSTACKFILE");
    if (dataVar) {
        if (std::strlen(dataVar) > MAX_HOME) {
            printError("Value of environment variable %s is too long.\n", "HOME or QOPHOME");
            return 1;
        }
        rs.home_defined = 1;
        rs.data_dir = fixedPath(dataVar);
        auto inData = [&](const char* name) {
            std::string p = rs.data_dir;
            boundedAppend(p, name);
            return p;
        };
        rs.treefile = inData("/treedata.qop");
        rs.extrafile = inData("/extra.qop");
        rs.gofile = inData("/qop.go");
        rs.banfile = inData("/ban.qop");
        rs.aliasfile = inData("/alias.qop");
        rs.stackfile = inData("/stack.qop");
    } else {
        // Without a home the files lie in the root directory.
        rs.data_dir = "/";
        rs.treefile = "/treedata.qop";
        rs.extrafile = "/extra.qop";
        rs.gofile = "/qop.go";
        rs.banfile = "/ban.qop";
        rs.aliasfile = "/alias.qop";
        rs.stackfile = "/stack.qop";
    }
    if (stackVar) boundedCopy(rs.stackfile, stackVar);

    makeParentDirs(rs.treefile);
    rs.scan_path = rs.data_dir;
    rs.target.clear();

    read_treefile(rs.banfile, rs.ban_list, true);
    addPathList(rs.scan_dirs, std::getenv("QOPSCAN"));
    addPathList(rs.exclude_list, std::getenv("QOPEXCLUDE"));
    addPathList(rs.ban_list, std::getenv("QOPBAN"));
    addFilterList(rs.filter_list, std::getenv("QOPFILTER"));

    const char* usersHome = std::getenv("QOPUSERSHOME");
    if (usersHome && std::strlen(usersHome) > QOP_MAXPATH) {
        printError("Value of environment variable %s is too long.\n", "QOPUSERSHOME");
        return 1;
    }
    rs.users_home = usersHome ? fixedPath(usersHome) : "//users";

    if (argc > 1) {
        switch (walkOptions(argc, argv, rs)) {
        case WalkResult::GoOn:
            break;
        case WalkResult::Ended:
            return 0;
        case WalkResult::Exit1:
            return 1;
        }
    } else {
        stack_read(rs.stack, rs.stackfile);
        rs.stack_loaded = 1;
    }
    changeDirectoryRequest(rs);
    return 0;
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
    flushOutput();
    return status;
}
