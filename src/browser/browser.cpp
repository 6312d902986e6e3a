#include "browser/browser.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "browser/screen.h"
#include "display/terminal.h"
#include "sys/fs.h"
#include "sys/messages.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <curses.h>
#include <unistd.h>

namespace {

const char SHORT_SCREEN[] = "screen height must be larger than 3 lines.";

void initTreeColors()
{
    if (has_colors()) start_color();
    init_pair(2, COLOR_WHITE, COLOR_BLUE);
    init_pair(6, COLOR_WHITE, COLOR_RED);
}

void paintWindow(WINDOW* win, short pair, chtype attrs)
{
    const chtype colour = static_cast<chtype>(COLOR_PAIR(pair)) | attrs;
    wattrset(win, static_cast<int>(colour & ~static_cast<chtype>(A_REVERSE)));
    wbkgd(win, has_colors() ? colour : attrs);
    werase(win);
    touchwin(win);
    wrefresh(win);
}

// A key as the browser knows it.
int readKey()
{
    for (;;) {
        errno = 0;
        const int ch = wgetch(stdscr);
        switch (ch) {
        case ERR:
            if (errno == EINTR) continue;
            return BKEY_GONE;
        case KEY_LEFT:
            return BKEY_LEFT;
        case KEY_RIGHT:
            return BKEY_RIGHT;
        case KEY_UP:
            return BKEY_UP;
        case KEY_DOWN:
            return BKEY_DOWN;
        case KEY_HOME:
        case KEY_A1:
            return BKEY_HOME;
        case KEY_END:
        case KEY_C1:
            return BKEY_END;
        case KEY_PPAGE:
        case KEY_A3:
            return BKEY_PPAGE;
        case KEY_NPAGE:
        case KEY_C3:
            return BKEY_NPAGE;
        case KEY_ENTER:
            return BKEY_ENTER;
        case KEY_BACKSPACE:
            return BKEY_BACKSPACE;
        case KEY_DC:
            return BKEY_DC;
        case KEY_F(1):
            return BKEY_F1;
        case KEY_F(5):
            return BKEY_F5;
        case KEY_RESIZE:
            return BKEY_RESIZE;
        default:
            return ch;
        }
    }
}

// One browsing run on the terminal of standard input and output.
class BrowserTerminal
{
  public:
    explicit BrowserTerminal(BrowserState& st) : st_(st) {}
    BrowserTerminal(const BrowserTerminal&) = delete;
    BrowserTerminal& operator=(const BrowserTerminal&) = delete;
    ~BrowserTerminal() { leave(); }

    // Null when curses mode is on, else the error to report.
    const char* start()
    {
        switch (session_.start()) {
        case TerminalStart::Ok:
            break;
        case TerminalStart::NotATerminal:
            return "the tree browser needs a terminal for its input and output.\n";
        case TerminalStart::NoTermType:
            return "the tree browser needs the terminal type in TERM.\n";
        case TerminalStart::UnknownType:
            return "the tree browser cannot use a terminal of this type.\n";
        }
        if (st_.flags & BROWSER_COLOR) initTreeColors();
        scrollok(stdscr, TRUE);
        return nullptr;
    }

    void leave()
    {
        dropWindows();
        session_.leave();
    }

    bool makeWindows()
    {
        dropWindows();
        st_.height = LINES - 3;
        st_.cols = COLS;
        if (st_.height < 1) return false;
        scroll_ = newwin(st_.height, COLS, 0, 0);
        status_ = newwin(3, COLS, st_.height, 0);
        if (!scroll_ || !status_) {
            dropWindows();
            return false;
        }
        if (st_.flags & BROWSER_COLOR) {
            paintWindow(scroll_, 2, A_BOLD);
            paintWindow(status_, 6, A_NORMAL);
        }
        scrollok(scroll_, TRUE);
        return true;
    }

    // Ctrl-L, F5 and a new terminal size: the windows are made anew from the current size.
    void redraw()
    {
        endwin();
        // What the short-screen message left on the screen goes before the windows come back.
        erase();
        refresh();
        makeWindows();
        refresh();
        draw(updateScreen(st_, 0, true));
    }

    void draw(const BrowserScreen& screen)
    {
        if (!scroll_) {
            // Too small for the windows: say so until a key brings a usable size.
            erase();
            mvaddnstr(0, 0, SHORT_SCREEN, std::max(COLS - 1, 0));
            refresh();
            return;
        }
        werase(scroll_);
        werase(status_);
        for (std::size_t i = 0; i < screen.rows.size(); ++i)
            drawRow(static_cast<int>(i), screen.rows[i]);
        mvwaddstr(status_, 0, 0, screen.status[0].c_str());
        mvwaddstr(status_, 1, 0, screen.status[1].c_str());
        mvwaddstr(status_, 2, 0, screen.status[2].c_str());
        wnoutrefresh(scroll_);
        wnoutrefresh(status_);
        doupdate();
    }

    // The help pages in the tree window, one key each. False when the terminal has gone.
    bool help(bool& resized)
    {
        resized = false;
        if (!scroll_) return readKey() != BKEY_GONE;
        for (const std::vector<HelpLine>& page : helpPages(st_.height)) {
            werase(scroll_);
            for (const HelpLine& line : page)
                mvwaddnstr(scroll_, line.row, 0, line.text, std::max(COLS - 1, 0));
            wrefresh(scroll_);
            const int key = readKey();
            if (key == BKEY_GONE) return false;
            if (key == BKEY_RESIZE) resized = true;
        }
        return true;
    }

  private:
    void dropWindows()
    {
        if (scroll_) delwin(scroll_);
        if (status_) delwin(status_);
        scroll_ = status_ = nullptr;
    }

    void drawCell(char c)
    {
        const bool ascii = (st_.flags & BROWSER_ASCII) != 0;
        chtype ch = 0;
        switch (c) {
        case CELL_HLINE:
            ch = ACS_HLINE;
            break;
        case CELL_VLINE:
            ch = ACS_VLINE;
            break;
        case CELL_TEE:
            ch = ACS_LTEE;
            break;
        case CELL_CORNER:
            ch = ACS_LLCORNER;
            break;
        case CELL_DOWN_TEE:
            ch = ACS_TTEE;
            break;
        case CELL_MARK_ON:
            wattron(scroll_, A_REVERSE);
            waddch(scroll_, '<');
            return;
        case CELL_MARK_OFF:
            waddch(scroll_, '>');
            wattroff(scroll_, A_REVERSE);
            return;
        case CELL_BLANK:
            waddch(scroll_, ' ');
            if (wideDrawing(st_.flags)) waddch(scroll_, ' ');
            return;
        }
        waddch(scroll_, ascii ? static_cast<chtype>(static_cast<unsigned char>(asciiCell(c))) : ch);
    }

    void drawRow(int row, const TreeRow& r)
    {
        wmove(scroll_, row, 0);
        if (r.reversed) wattron(scroll_, A_REVERSE);
        const std::string& cells = r.cells;
        std::size_t i = 0;
        while (i < cells.size()) {
            if (cells[i] >= CELL_HLINE && cells[i] <= CELL_BLANK) {
                drawCell(cells[i++]);
                continue;
            }
            std::size_t end = i;
            while (end < cells.size() && !(cells[end] >= CELL_HLINE && cells[end] <= CELL_BLANK))
                ++end;
            waddnstr(scroll_, cells.data() + i, static_cast<int>(end - i));
            i = end;
        }
        wattroff(scroll_, A_REVERSE);
    }

    BrowserState& st_;
    CursesSession session_;
    WINDOW* scroll_ = nullptr;
    WINDOW* status_ = nullptr;
};

void browse(BrowserState& st)
{
    BrowserTerminal terminal(st);
    if (const char* error = terminal.start()) {
        printError("%s", error);
        return;
    }
    if (!terminal.makeWindows()) {
        terminal.leave();
        printError("error creating scroll window.\n");
        return;
    }
    refresh();
    terminal.draw(updateScreen(st, 0, true));
    for (;;) {
        const int key = readKey();
        const int32_t oldLine = st.current->y();
        BrowserEffect effect = browserKey(st, key);
        if (effect == BrowserEffect::Redraw) terminal.redraw();
        if (effect == BrowserEffect::Help) {
            bool resized = false;
            if (!terminal.help(resized)) effect = BrowserEffect::Abort;
            if (resized) terminal.redraw();
        }
        if (st.flags & BROWSER_CENTER)
            terminal.draw(updateScreen(st, 0, true));
        else
            terminal.draw(updateScreen(st, oldLine - st.current->y(), false));
        if (effect == BrowserEffect::Select || effect == BrowserEffect::Abort) break;
    }
    terminal.leave();
    printMsg("\n");
}

} // namespace

std::optional<std::string> treeBrowser(dirnode* root, const int& home_defined, int ignore_case,
                                       int browser_flags, int ignore_diacritics)
{
    if (!root) return std::nullopt;
    std::string cwd;
    if (!getCurPath(cwd, home_defined)) return std::nullopt;
    dirnode* start = locatePath(cwd, root);
    if (!start) {
        printError("Cannot find the current path %s in the directory tree.\n", cwd.c_str());
        return std::nullopt;
    }
    BrowserState st = newBrowserState(start, browser_flags, ignore_case != 0, ignore_diacritics != 0);
    browse(st);
    if (!st.result) return std::nullopt;
    return finishedPath(*st.result, home_defined);
}
