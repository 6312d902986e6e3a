// Curses mode on the terminal of standard input and output, shared by the full-screen views.
#pragma once

#include <curses.h>

enum class TerminalStart { Ok, NotATerminal, NoTermType, UnknownType };

// Starts curses with newterm (initscr would end the program on a terminal it cannot use), in raw mode
// so that Ctrl-C and the other abort keys arrive as keys. While it is active, SIGINT, SIGTERM and
// SIGHUP from outside leave curses mode before the program ends. Leaving is idempotent and also
// happens on destruction.
class CursesSession
{
  public:
    CursesSession() = default;
    CursesSession(const CursesSession&) = delete;
    CursesSession& operator=(const CursesSession&) = delete;
    ~CursesSession() { leave(); }

    TerminalStart start();
    void leave();
    bool active() const { return screen_ != nullptr; }

  private:
    SCREEN* screen_ = nullptr;
};
