// The choosers' entry points and the only code of the full-screen chooser that talks to curses: it starts
// and leaves curses mode, copies the pages of display/page to the screen and reads keys.
#include "display/display.h"

#include "display/linemode.h"
#include "display/page.h"
#include "display/terminal.h"
#include "sys/locale.h"
#include "sys/messages.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <curses.h>
#include <unistd.h>

namespace {

// Curses mode on the terminal of standard input and output, with the chooser's two windows.
class CursesScreen
{
  public:
    CursesScreen() = default;
    CursesScreen(const CursesScreen&) = delete;
    CursesScreen& operator=(const CursesScreen&) = delete;
    ~CursesScreen() { leave(); }

    // False, silently, when there is no terminal or it is not one that curses can drive.
    bool start() { return session_.start() == TerminalStart::Ok; }

    void leave()
    {
        dropWindows();
        session_.leave();
    }

    // Null on success, else the message for the window that could not be made.
    const char* makeWindows(int height)
    {
        dropWindows();
        scroll_ = newwin(height, COLS, 0, 0);
        if (!scroll_) return "error creating scroll window.\n";
        input_ = newwin(3, COLS, height, 0);
        if (!input_) return "error creating input window.\n";
        return nullptr;
    }

    void dropWindows()
    {
        if (scroll_) delwin(scroll_);
        if (input_) delwin(input_);
        scroll_ = input_ = nullptr;
    }

    bool hasWindows() const { return scroll_ && input_; }
    WINDOW* scrollWindow() const { return scroll_; }
    WINDOW* inputWindow() const { return input_; }

  private:
    CursesSession session_;
    WINDOW* scroll_ = nullptr;
    WINDOW* input_ = nullptr;
};

void put(WINDOW* win, const WindowText& t)
{
    std::wstring wide(t.text.size(), L'\0');
    std::size_t n = std::mbstowcs(wide.data(), t.text.c_str(), wide.size());
    if (n == static_cast<std::size_t>(-1))
        mvwaddstr(win, t.row, t.col, t.text.c_str());
    else
        mvwaddnwstr(win, t.row, t.col, wide.c_str(), static_cast<int>(n));
}

// A key as the chooser knows it; Esc when the terminal has gone.
int readKey()
{
    for (;;) {
        errno = 0;
        int ch = wgetch(stdscr);
        switch (ch) {
        case ERR:
            if (errno == EINTR) continue;
            return 27;
        case KEY_UP:
            return CHOOSER_KEY_UP;
        case KEY_DOWN:
            return CHOOSER_KEY_DOWN;
        case KEY_PPAGE:
            return CHOOSER_KEY_PPAGE;
        case KEY_NPAGE:
            return CHOOSER_KEY_NPAGE;
        case KEY_LEFT:
            return CHOOSER_KEY_LEFT;
        case KEY_RIGHT:
            return CHOOSER_KEY_RIGHT;
        case KEY_HOME:
            return CHOOSER_KEY_HOME;
        case KEY_END:
            return CHOOSER_KEY_END;
        case KEY_F(1):
            return CHOOSER_KEY_F1;
        case KEY_F(5):
            return CHOOSER_KEY_F5;
        case KEY_ENTER:
            return CHOOSER_KEY_ENTER;
        case KEY_BACKSPACE:
            return CHOOSER_KEY_BACKSPACE;
        case KEY_RESIZE:
            return CHOOSER_KEY_RESIZE;
        default:
            return ch;
        }
    }
}

// One run of the full-screen chooser over entries in display order.
class FullScreenChooser
{
  public:
    FullScreenChooser(ChooserState& st, const std::vector<std::string_view>& entries, int marked,
                      CountLine countLine)
        : st_(st), entries_(entries), marked_(marked), countLine_(countLine)
    {
    }

    // -2 when the screen cannot be used, else the chooser's result.
    int run()
    {
        if (!curses_.start()) return -2;
        if (LINES <= 3) return fail("screen height must be larger than 3 lines.\n");
        setChooserScreen(st_, LINES, COLS);
        refresh();
        if (const char* error = curses_.makeWindows(st_.height)) return fail(error);
        placePage(st_, true);
        draw();
        for (;;) {
            switch (chooserKey(st_, readKey())) {
            case KeyEffect::Draw:
                break;
            case KeyEffect::Redraw:
                redraw();
                break;
            case KeyEffect::Help:
                if (help() == CHOOSER_KEY_RESIZE) redraw();
                break;
            case KeyEffect::End:
                placePage(st_, false);
                draw();
                curses_.leave();
                printMsg("\n");
                return st_.result;
            }
            placePage(st_, false);
            draw();
        }
    }

  private:
    int fail(const char* message)
    {
        curses_.leave();
        printRecoveredError("%s", message); // the console chooser takes over
        return -2;
    }

    void draw()
    {
        if (!curses_.hasWindows()) {
            // The screen has become too small (or the windows could not be made again): say so and
            // wait for a redraw at a usable size; keys still work.
            erase();
            mvaddnstr(0, 0, blocked_, COLS - 1);
            refresh();
            return;
        }
        WINDOW* scroll = curses_.scrollWindow();
        WINDOW* input = curses_.inputWindow();
        werase(scroll);
        werase(input);
        ChooserScreen screen = pageScreen(st_, entries_, marked_, countLine_);
        for (const WindowText& t : screen.scroll)
            put(scroll, t);
        for (const WindowText& t : screen.input)
            put(input, t);
        wmove(input, 2, screen.cursorCol);
        wnoutrefresh(scroll);
        wnoutrefresh(input);
        doupdate();
    }

    void redraw()
    {
        endwin();
        refresh();
        curses_.dropWindows();
        if (LINES <= 3) {
            blocked_ = "screen height must be larger than 3 lines.";
        } else {
            setChooserScreen(st_, LINES, COLS);
            if (curses_.makeWindows(st_.height)) {
                curses_.dropWindows();
                blocked_ = "error creating windows.";
            }
        }
        refresh();
        placePage(st_, true);
    }

    // Shows the help until a key is pressed; gives that key.
    int help()
    {
        if (!curses_.hasWindows()) return readKey();
        WINDOW* scroll = curses_.scrollWindow();
        werase(scroll);
        for (const WindowText& t : helpScreen(st_))
            put(scroll, t);
        wrefresh(scroll);
        return readKey();
    }

    ChooserState& st_;
    const std::vector<std::string_view>& entries_;
    int marked_;
    CountLine countLine_;
    CursesScreen curses_;
    const char* blocked_ = "";
};

} // namespace

int maxLength(const MatchList* list)
{
    if (!list) {
        printError("internal error in maxLength(), list == NULL\n");
        return MIN_MAX_LENGTH;
    }
    // A path has no more characters than bytes: only one with more bytes than the longest so far is
    // worth counting, which spares the count for nearly all of a long list.
    int longest = MIN_MAX_LENGTH;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string_view t = (*list)[i];
        if (t.size() > static_cast<std::size_t>(longest)) longest = std::max(longest, displayLength(t));
    }
    return longest;
}

int maxLengthStack(const QopStack* s)
{
    if (!s) {
        printError("internal error in maxLengthStack(), s == NULL\n");
        return MIN_MAX_LENGTH;
    }
    int longest = MIN_MAX_LENGTH;
    for (const std::string& t : s->dir)
        longest = std::max(longest, displayLength(t));
    return longest;
}

int chooseFullScreen(MatchList* list, QopStack* stack, int perfect, int numbers)
{
    ChooserState st;
    st.numbers = numbers != 0;
    std::vector<std::string_view> entries;
    int marked = -1;
    CountLine countLine = CountLine::None;
    useCtypeLocale(); // entries are measured in characters of the locale
    if (list) {
        list->sortUnique();
        entries.resize(list->size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = (*list)[i];
        countLine = perfect ? CountLine::Perfect : CountLine::Wild;
        st.maxLength = maxLength(list);
    } else {
        if (!stack || stack->size() == 0 || stack->maxsize < 0 ||
            stack->size() > static_cast<uint32_t>(stack->maxsize))
            return -1;
        for (std::size_t p : stackDisplayOrder(*stack)) {
            if (static_cast<int64_t>(p) == stack->current) marked = static_cast<int>(entries.size());
            entries.push_back(stack->dir[p]);
        }
        st.maxLength = maxLengthStack(stack);
    }
    st.count = static_cast<int>(entries.size());

    int r = FullScreenChooser(st, entries, marked, countLine).run();
    if (r == -2 || list) return r;
    return stackChoice(*stack, r);
}

int chooseMatch(MatchList& list, int perfect, int numbers, int stdout_mode)
{
    if (stdout_mode == 0) {
        int r = chooseFullScreen(&list, nullptr, perfect, numbers);
        if (r != -2) return r;
    }
    return chooseLineMode(&list, nullptr, perfect, stdout_mode);
}

int stack_show(QopStack& stack, int numbers, int stdout_mode)
{
    if (stdout_mode == 0) {
        int r = chooseFullScreen(nullptr, &stack, 0, numbers);
        if (r != -2) return r;
    }
    return chooseLineMode(nullptr, &stack, 0, stdout_mode);
}

const char* cursesLibraryVersion()
{
    return curses_version();
}
