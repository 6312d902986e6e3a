#include "display/linemode.h"

#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One path and a newline on standard output, shown as shownName shows it: only a terminal sees control
// bytes changed, so what goes to a pipe or a file is written as it stands, without a copy.
void printLine(std::string_view path, bool terminal)
{
    if (!terminal) {
        fwrite_unlocked(path.data(), 1, path.size(), stdout);
    } else {
        const std::string shown = shownName(path);
        fwrite_unlocked(shown.data(), 1, shown.size(), stdout);
    }
    putc_unlocked('\n', stdout);
}

} // namespace

int readNumber()
{
    flushOutput();
    char buf[32];
    if (!std::fgets(buf, sizeof buf, stdin)) return 0;
    std::size_t len = std::strlen(buf);
    if (len > 0) buf[len - 1] = '\0';
    // A number beyond int chooses nothing; atoi would wrap it round to some entry.
    errno = 0;
    const long n = std::strtol(buf, nullptr, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return 0;
    return static_cast<int>(n);
}

int chooseLineMode(MatchList* list, QopStack* stack, int perfect, int stdout_mode)
{
    const bool dump = (stdout_mode & STDOUT_DUMP) != 0;
    if (list) {
        list->sortUnique();
        if (dump) {
            const bool terminal = outputIsTerminal();
            for (std::size_t i = 0; i < list->size(); ++i)
                printLine((*list)[i], terminal);
            return -1;
        }
        for (std::size_t i = 0; i < list->size(); ++i)
            printMsg("%lu  %s\n", static_cast<unsigned long>(i + 1), shownName((*list)[i]).c_str());
        printMsg("\n");
        printMsg(perfect ? "Perfect match for %d directories.\n" : "Wild match for %d directories.\n",
                 static_cast<int>(list->size()));
        printMsg("Please choose one (<Enter> to abort): ");
        return readNumber();
    }
    if (!stack || stack->maxsize <= 0 || stack->size() == 0 ||
        stack->size() > static_cast<uint32_t>(stack->maxsize))
        return -1;
    int shown = 0;
    for (std::size_t p : stackDisplayOrder(*stack)) {
        if (!dump) printMsg("%2d ", ++shown);
        printMsg("%s", shownName(stack->dir[p]).c_str());
        if (static_cast<long>(p) == stack->current) printMsg(" *");
        printMsg("\n");
    }
    if (dump) return -1;
    printMsg("\n");
    printMsg("Please choose one (<Enter> to abort): ");
    return stackChoice(*stack, readNumber());
}

int chooseNextMatch(MatchList* list)
{
    if (!list) return 0;
    list->sortUnique();
    std::string cwd;
    if (!getCurPath(cwd)) return 1;
    long i = list->indexOf(cwd);
    if (i < 0) return 1;
    if (static_cast<std::size_t>(i + 1) < list->size()) return static_cast<int>(i + 2);
    return 1;
}
