// Curses mode on the terminal of standard input and output, shared by the full-screen views: the
// session, the two windows every view draws in, and the key reader.
#pragma once

#include "display/keys.h"

#include <curses.h>
#include <string_view>
#include <vector>

enum class TerminalStart { Ok, NotATerminal, NoTermType, UnknownType };

// How making the windows went.
enum class Windows { Ok, TooShort, NoMain, NoStatus };

// How reading the keys that turn help pages ended.
struct HelpEnd
{
    bool gone = false;
    bool resized = false;
};

// Starts curses with newterm (initscr would end the program on a terminal it cannot use), in raw mode
// so that Ctrl-C and the other abort keys arrive as keys. While it is active, SIGINT, SIGTERM and
// SIGHUP from outside leave curses mode before the program ends. Leaving is idempotent and also
// happens on destruction, so an exception leaves the terminal as it found it.
class Terminal
{
  public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() { leave(); }

    TerminalStart start();
    void leave();

    // The main window over all lines but the last three, and the three-line status window below it.
    Windows makeWindows();
    void dropWindows();
    bool hasWindows() const { return main_ && status_; }
    WINDOW* mainWindow() const { return main_; }
    WINDOW* statusWindow() const { return status_; }

    // Ctrl-L, F5 and a new terminal size: the screen is cleared and the windows made anew.
    Windows remake();
    // Help pages over the main window, one key each; with no windows, only the key is read. Tells whether
    // the terminal has gone and whether a key brought a new size.
    HelpEnd showHelp(const std::vector<std::vector<WindowText>>& pages);
    // The screen is too small for the windows (or they could not be made): the message stands alone.
    void showBlocked(std::string_view message);

  private:
    SCREEN* screen_ = nullptr;
    WINDOW* main_ = nullptr;
    WINDOW* status_ = nullptr;
};

// The next key: curses' codes for keys that are no characters become TermKey codes; TKEY_GONE when
// the terminal cannot be read any more.
// After the program was stopped and continued the terminal is set up again and TKEY_RESIZE comes, so
// that the view draws itself anew.
int readKey();
// Ctrl-Z: the terminal as the shell left it, the program stopped; on continuing, as readKey says.
void suspendProgram();
// Whether a key is waiting to be read (it stays there for readKey).
bool keyWaiting();
// Text at a row and cell column, in characters of the locale.
void putText(WINDOW* win, int row, int col, const std::string& text);
