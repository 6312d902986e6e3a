#include "display/terminal.h"

#include "sys/locale.h"
#include "sys/messages.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// Signals whose dispositions are saved while curses is active: the first three end the program, and
// leave curses mode first; the others only get back what curses installed for them.
struct SavedSignal
{
    int sig;
    bool ends;
    struct sigaction old;
    bool saved;
};
SavedSignal savedSignals[] = {
    {SIGINT, true, {}, false},   {SIGTERM, true, {}, false},   {SIGHUP, true, {}, false},
    {SIGTSTP, false, {}, false}, {SIGWINCH, false, {}, false},
};

extern "C" void leaveCursesAndEnd(int sig)
{
    endwin();
    for (SavedSignal& s : savedSignals)
        if (s.sig == sig && s.saved) sigaction(sig, &s.old, nullptr);
    raise(sig);
}

void catchSignals()
{
    for (SavedSignal& s : savedSignals) {
        s.saved = sigaction(s.sig, nullptr, &s.old) == 0;
        if (!s.saved || !s.ends || s.old.sa_handler == SIG_IGN) continue;
        struct sigaction sa
        {
        };
        sa.sa_handler = leaveCursesAndEnd;
        sigemptyset(&sa.sa_mask);
        sigaction(s.sig, &sa, nullptr);
    }
}

void restoreSignals()
{
    for (SavedSignal& s : savedSignals)
        if (s.saved) sigaction(s.sig, &s.old, nullptr);
}

} // namespace

TerminalStart CursesSession::start()
{
    const char* term = std::getenv("TERM");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return TerminalStart::NotATerminal;
    if (!term || !*term) return TerminalStart::NoTermType;
    flushOutput();
    useCtypeLocale(); // curses draws characters of the locale's codeset
    catchSignals();
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
        restoreSignals();
        return TerminalStart::UnknownType;
    }
    set_term(screen_);
    // A terminal that cannot address the cursor cannot show a full screen.
    const char* cup = tigetstr("cup");
    if (!cup || cup == reinterpret_cast<const char*>(-1)) {
        leave();
        return TerminalStart::UnknownType;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    if (!std::getenv("ESCDELAY")) set_escdelay(100);
    return TerminalStart::Ok;
}

void CursesSession::leave()
{
    if (!screen_) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    restoreSignals();
    flushOutput();
}
