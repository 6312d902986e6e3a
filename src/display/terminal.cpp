#include "display/terminal.h"

#include "sys/locale.h"
#include "sys/messages.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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

volatile sig_atomic_t continued = 0;

// A stop (Ctrl-Z, or SIGTSTP from outside) leaves curses mode first, as every full-screen program does,
// stops with the default action and marks the continuation for readKey, which sets the terminal up
// again outside the handler.
extern "C" void stopAndContinue(int)
{
    const int savedErrno = errno;
    endwin();
    struct sigaction dfl
    {
    }, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &ours);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &old);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    continued = 1;
    errno = savedErrno;
}

// Replaces the stop handler curses installed, which leaves keypad mode off after a continue. Not where
// the shell ignores stops.
void catchStops()
{
    for (const SavedSignal& s : savedSignals)
        if (s.sig == SIGTSTP && (!s.saved || s.old.sa_handler == SIG_IGN)) return;
    struct sigaction sa
    {
    };
    sa.sa_handler = stopAndContinue;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: the read of a key ends, so that the continuation is seen before the next key.
    sigaction(SIGTSTP, &sa, nullptr);
}

// Curses mode as before the stop, keypad mode included: without it the keys that send sequences would
// arrive as Esc and more.
void resumeCurses()
{
    reset_prog_mode();
    keypad(stdscr, FALSE);
    keypad(stdscr, TRUE);
    const char* smkx = tigetstr("smkx");
    if (smkx && smkx != reinterpret_cast<const char*>(-1)) putp(smkx);
    std::fflush(stdout);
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

// Curses' codes for the keys that are no characters; the keypad's corner keys count as the keys whose
// places they take.
struct CursesKey
{
    int code;
    int key;
};
constexpr CursesKey CURSES_KEYS[] = {
    {KEY_UP, TKEY_UP},       {KEY_DOWN, TKEY_DOWN},
    {KEY_LEFT, TKEY_LEFT},   {KEY_RIGHT, TKEY_RIGHT},
    {KEY_HOME, TKEY_HOME},   {KEY_A1, TKEY_HOME},
    {KEY_END, TKEY_END},     {KEY_C1, TKEY_END},
    {KEY_PPAGE, TKEY_PPAGE}, {KEY_A3, TKEY_PPAGE},
    {KEY_NPAGE, TKEY_NPAGE}, {KEY_C3, TKEY_NPAGE},
    {KEY_ENTER, TKEY_ENTER}, {KEY_BACKSPACE, TKEY_BACKSPACE},
    {KEY_DC, TKEY_DC},       {KEY_F(1), TKEY_F1},
    {KEY_F(5), TKEY_F5},     {KEY_RESIZE, TKEY_RESIZE},
};

int termKey(int ch)
{
    for (const CursesKey& k : CURSES_KEYS)
        if (k.code == ch) return k.key;
    return ch;
}

} // namespace

TerminalStart Terminal::start()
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
    continued = 0;
    catchStops();
    return TerminalStart::Ok;
}

void Terminal::leave()
{
    if (!screen_) return;
    dropWindows();
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    restoreSignals();
    flushOutput();
}

Windows Terminal::makeWindows()
{
    dropWindows();
    if (LINES <= 3) return Windows::TooShort;
    main_ = newwin(LINES - 3, COLS, 0, 0);
    if (!main_) return Windows::NoMain;
    status_ = newwin(3, COLS, LINES - 3, 0);
    if (!status_) return Windows::NoStatus;
    return Windows::Ok;
}

void Terminal::dropWindows()
{
    if (main_) delwin(main_);
    if (status_) delwin(status_);
    main_ = status_ = nullptr;
}

Windows Terminal::remake()
{
    endwin();
    // What a message for a too small screen left goes before the windows come back.
    erase();
    refresh();
    const Windows made = makeWindows();
    if (made != Windows::Ok) dropWindows();
    refresh();
    return made;
}

HelpEnd Terminal::showHelp(const std::vector<std::vector<WindowText>>& pages)
{
    HelpEnd end;
    if (!hasWindows()) {
        const int key = readKey();
        end.gone = key == TKEY_GONE;
        end.resized = key == TKEY_RESIZE;
        return end;
    }
    for (std::size_t i = 0; i < pages.size();) {
        werase(main_);
        // Help texts are ASCII: a byte is a column.
        for (const WindowText& line : pages[i])
            mvwaddnstr(main_, line.row, line.col, line.text.c_str(), std::max(COLS - 1 - line.col, 0));
        wrefresh(main_);
        const int key = readKey();
        if (key == TKEY_GONE) {
            end.gone = true;
            break;
        }
        if (key != TKEY_RESIZE) {
            ++i;
            continue;
        }
        // A new size shows the same page again; a size too small for it leaves the help to the view.
        end.resized = true;
        if (remake() != Windows::Ok) {
            dropWindows();
            break;
        }
    }
    return end;
}

void Terminal::showBlocked(std::string_view message)
{
    erase();
    mvaddnstr(0, 0, message.data(), std::min(static_cast<int>(message.size()), std::max(COLS - 1, 0)));
    refresh();
}

int readKey()
{
    for (;;) {
        if (continued) {
            continued = 0;
            resumeCurses();
            return TKEY_RESIZE;
        }
        errno = 0;
        const int ch = wgetch(stdscr);
        if (ch != ERR) return termKey(ch);
        if (errno != EINTR) return TKEY_GONE;
    }
}

void suspendProgram()
{
    raise(SIGTSTP);
}

bool keyWaiting()
{
    if (continued) return true;
    wtimeout(stdscr, 0);
    const int ch = wgetch(stdscr);
    wtimeout(stdscr, -1);
    if (ch == ERR) return false;
    ungetch(ch);
    return true;
}

void putText(WINDOW* win, int row, int col, const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const std::size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    if (n == static_cast<std::size_t>(-1))
        mvwaddstr(win, row, col, text.c_str());
    else
        mvwaddnwstr(win, row, col, wide.c_str(), static_cast<int>(n));
}
