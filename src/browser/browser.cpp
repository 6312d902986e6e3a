/*
 * Runs the interactive tree browser on a curses terminal. The current directory is located in the
 * tree and becomes the starting node of a browser state; a loop then reads a key, lets browserKey
 * change that state, carries out the effect it returns and paints the rows that updateScreen
 * composes. The state is shared by reference between the loop and the terminal wrapper, which
 * writes the window size into it. Curses must be started before windows are made, and left before
 * an ordinary message is printed.
 */
#include "browser/browser.h"

#include "browser/flags.h"
#include "browser/layout.h"
#include "browser/screen.h"
#include "display/terminal.h"
#include "sys/fs.h"
#include "sys/messages.h"

namespace {

const char SHORT_SCREEN[] = "screen height must be larger than 3 lines.";

void initTreeColors()
{
    // start_color has to come before init_pair. Pair 2 colours the tree window and pair 6 the
    // status window.
    if (has_colors()) start_color();
    init_pair(2, COLOR_WHITE, COLOR_BLUE);
    init_pair(6, COLOR_WHITE, COLOR_RED);
}

// The background is set before the erase, so that werase fills the whole window with it; touchwin
// then makes wrefresh send every line.
void paintWindow(WINDOW* win, short pair, chtype attrs)
{
    const chtype colour = static_cast<chtype>(COLOR_PAIR(pair)) | attrs;
    wattrset(win, static_cast<int>(colour & ~static_cast<chtype>(A_REVERSE)));
    wbkgd(win, has_colors() ? colour : attrs);
    werase(win);
    touchwin(win);
    wrefresh(win);
}

// One browsing run on the terminal of standard input and output.
class BrowserTerminal
{
  public:
    explicit BrowserTerminal(BrowserState& st) : st_(st) {}

    // Null when curses mode is on, else the error to report.
    const char* start()
    {
        switch (terminal_.start()) {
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

    void leave() { terminal_.leave(); }

    bool makeWindows() { return paintWindows(terminal_.makeWindows()); }

    // Ctrl-L, F5 and a new terminal size: the windows are made anew from the current size.
    void redraw()
    {
        // The result can be ignored: draw asks hasWindows itself. The new size must be in the
        // state before updateScreen runs.
        paintWindows(terminal_.remake());
        draw(updateScreen(st_, 0, true));
    }

    void draw(const BrowserScreen& screen)
    {
        // Too small for the windows: say so until a key brings a usable size.
        if (!terminal_.hasWindows()) return terminal_.showBlocked(SHORT_SCREEN);
        WINDOW* scroll = terminal_.mainWindow();
        WINDOW* status = terminal_.statusWindow();
        werase(scroll);
        werase(status);
        for (std::size_t i = 0; i < screen.rows.size(); ++i)
            drawRow(scroll, static_cast<int>(i), screen.rows[i]);
        for (int row = 0; row < 3; ++row)
            mvwaddstr(status, row, 0, screen.status[row].c_str());
        // Both windows are only staged here; doupdate sends them to the terminal in one go, which
        // avoids flicker.
        wnoutrefresh(scroll);
        wnoutrefresh(status);
        doupdate();
    }

    // The help pages in the tree window, one key each. False when the terminal has gone.
    bool help()
    {
        const HelpEnd end = terminal_.showHelp(helpPages(st_.height));
        if (end.resized) redraw();
        return !end.gone;
    }

  private:
    // The windows' size goes to the state even when they cannot be made.
    bool paintWindows(Windows made)
    {
        // Three lines are kept for the status window: a terminal of 24 lines leaves 21 for the
        // tree.
        st_.height = LINES - 3;
        st_.cols = COLS;
        if (made != Windows::Ok) {
            terminal_.dropWindows();
            return false;
        }
        WINDOW* scroll = terminal_.mainWindow();
        if (st_.flags & BROWSER_COLOR) {
            paintWindow(scroll, 2, A_BOLD);
            paintWindow(terminal_.statusWindow(), 6, A_NORMAL);
        }
        scrollok(scroll, TRUE);
        return true;
    }

    // The two mark cells switch reverse video on and off around the text between them, so they
    // have to come in pairs within a row. A blank takes two columns when the line drawing is wide.
    void drawCell(WINDOW* win, char c)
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
            wattron(win, A_REVERSE);
            waddch(win, '<');
            return;
        case CELL_MARK_OFF:
            waddch(win, '>');
            wattroff(win, A_REVERSE);
            return;
        case CELL_BLANK:
            waddch(win, ' ');
            if (wideDrawing(st_.flags)) waddch(win, ' ');
            return;
        }
        // The cast through unsigned char keeps a negative char from spilling into the attribute
        // bits of chtype.
        waddch(win, ascii ? static_cast<chtype>(static_cast<unsigned char>(asciiCell(c))) : ch);
    }

    // Text between cell codes goes out as one run, so that a multibyte character is never split. A
    // row of CELL_VLINE, CELL_BLANK and "src" makes two drawCell calls and one waddnstr of 3
    // bytes.
    void drawRow(WINDOW* win, int row, const TreeRow& r)
    {
        wmove(win, row, 0);
        if (r.reversed) wattron(win, A_REVERSE);
        const std::string& cells = r.cells;
        std::size_t i = 0;
        while (i < cells.size()) {
            if (cells[i] >= CELL_HLINE && cells[i] <= CELL_BLANK) {
                drawCell(win, cells[i++]);
                continue;
            }
            std::size_t end = i;
            while (end < cells.size() && !(cells[end] >= CELL_HLINE && cells[end] <= CELL_BLANK))
                ++end;
            waddnstr(win, cells.data() + i, static_cast<int>(end - i));
            i = end;
        }
        wattroff(win, A_REVERSE);
    }

    // Owned by the caller, and must outlive this object.
    BrowserState& st_;
    Terminal terminal_;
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
        if (effect == BrowserEffect::Suspend) suspendProgram(); // continuing brings a redraw key
        if (effect == BrowserEffect::Help) {
            // A terminal lost during help ends the loop like an abort.
            if (!terminal.help()) effect = BrowserEffect::Abort;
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

// Gives nullopt without a tree, without a current path or when that path is not in the tree;
// otherwise whatever result the state holds after browsing, even if the terminal could not be
// started. The state keeps a pointer into the tree, so root must stay alive throughout.
std::optional<std::string> treeBrowser(DirNode* root, bool ignore_case, int browser_flags,
                                       bool ignore_diacritics)
{
    if (!root) return std::nullopt;
    std::string cwd;
    if (!getCurPath(cwd)) return std::nullopt;
    DirNode* start = locatePath(cwd, root);
    if (!start) {
        printError("Cannot find the current path %s in the directory tree.\n", cwd.c_str());
        return std::nullopt;
    }
    BrowserState st = newBrowserState(start, browser_flags, ignore_case, ignore_diacritics);
    browse(st);
    return st.result;
}
