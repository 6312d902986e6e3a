// The choosers' entry points and the only code of the full-screen chooser that talks to curses: it starts
// and leaves curses mode, copies the pages of display/page to the screen and reads keys.
#include "display/display.h"

#include "display/linemode.h"
#include "display/page.h"
#include "display/terminal.h"
#include "sys/locale.h"
#include "sys/messages.h"

#include <algorithm>

namespace {

// Entries folded between two looks for a key: about a millisecond.
constexpr std::size_t FOLD_SLICE = 20000;

// One run of the full-screen chooser over entries in display order.
class FullScreenChooser
{
  public:
    FullScreenChooser(ChooserState& st, const std::vector<std::string_view>& entries, int marked,
                      CountLine countLine, bool startFiltering, bool fromTop)
        : st_(st), entries_(entries), marked_(marked), countLine_(countLine), startFiltering_(startFiltering),
          fromTop_(fromTop)
    {
    }

    FullScreenChoice run()
    {
        if (terminal_.start() != TerminalStart::Ok) return {FullScreenChoice::Outcome::NoScreen};
        switch (terminal_.makeWindows()) {
        case Windows::Ok:
            break;
        case Windows::TooShort:
            return fail("screen height must be larger than 3 lines.\n");
        case Windows::NoMain:
            return fail("error creating scroll window.\n");
        case Windows::NoStatus:
            return fail("error creating input window.\n");
        }
        refresh();
        setChooserScreen(st_, LINES, COLS);
        // Pages are counted from the end; a page that ends a page's length in starts with the first entry.
        if (fromTop_) st_.last = std::min(st_.count, st_.pageSize) - 1;
        placePage(st_, true);
        if (startFiltering_) openFilter(st_);
        draw();
        const int result = loop();
        return {result < 0 ? FullScreenChoice::Outcome::Cancelled : FullScreenChoice::Outcome::Chosen,
                result};
    }

  private:
    int loop()
    {
        for (;;) {
            // Entries are folded for filter mode in the time the user takes to type, a slice at a time.
            while (st_.filter && !keyWaiting() && st_.filter->foldSome(FOLD_SLICE))
                ;
            const int key = readKey();
            if (!terminal_.hasWindows() && !actsWhenBlocked(key)) continue;
            switch (chooserKey(st_, key)) {
            case KeyEffect::Draw:
                break;
            case KeyEffect::Redraw:
                redraw();
                break;
            case KeyEffect::Suspend:
                // Continuing brings a redraw through the next key read.
                suspendProgram();
                break;
            case KeyEffect::Help:
                // A terminal that has gone is found again by the next key.
                if (terminal_.showHelp({helpScreen(st_)}).resized) redraw();
                break;
            case KeyEffect::End:
                placePage(st_, false);
                draw();
                terminal_.leave();
                printMsg("\n");
                return st_.result;
            }
            placePage(st_, false);
            draw();
        }
    }

    FullScreenChoice fail(const char* message)
    {
        terminal_.leave();
        printRecoveredError("%s", message); // the console chooser takes over
        return {FullScreenChoice::Outcome::NoScreen};
    }

    void draw()
    {
        // The screen has become too small (or the windows could not be made again): say so and wait
        // for a redraw at a usable size; keys still work.
        if (!terminal_.hasWindows()) return terminal_.showBlocked(blocked_);
        WINDOW* scroll = terminal_.mainWindow();
        WINDOW* input = terminal_.statusWindow();
        werase(scroll);
        werase(input);
        ChooserScreen screen = pageScreen(st_, entries_, marked_, countLine_);
        for (const WindowText& t : screen.scroll) {
            if (t.row == screen.barRow) {
                // The bar runs across the row, up to the column that is never written.
                wattrset(scroll, A_REVERSE);
                mvwhline(scroll, t.row, 0, ' ', std::max(st_.cols - 1, 0));
            }
            putText(scroll, t.row, t.col, t.text);
            wattrset(scroll, A_NORMAL);
        }
        for (const WindowText& t : screen.matched) {
            wattrset(scroll, A_BOLD | A_UNDERLINE | (t.row == screen.barRow ? A_REVERSE : A_NORMAL));
            putText(scroll, t.row, t.col, t.text);
            wattrset(scroll, A_NORMAL);
        }
        for (const WindowText& t : screen.input)
            putText(input, t.row, t.col, t.text);
        wmove(input, 2, screen.cursorCol);
        wnoutrefresh(scroll);
        wnoutrefresh(input);
        doupdate();
    }

    void redraw()
    {
        const Windows made = terminal_.remake();
        if (made == Windows::TooShort) {
            blocked_ = "screen height must be larger than 3 lines.";
        } else {
            setChooserScreen(st_, LINES, COLS);
            if (made != Windows::Ok) blocked_ = "error creating windows.";
        }
        placePage(st_, true);
    }

    ChooserState& st_;
    const std::vector<std::string_view>& entries_;
    int marked_;
    CountLine countLine_;
    bool startFiltering_;
    bool fromTop_;
    Terminal terminal_;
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

FullScreenChoice chooseFullScreen(MatchList* list, QopStack* stack, bool perfect, bool numbers,
                                  const FilterOptions& filter)
{
    ChooserState st;
    st.numbers = numbers;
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
        st.measureLength = [list] { return maxLength(list); };
        if (filter.ranked) marked = 0;
    } else {
        if (!stack || stack->size() == 0 || stack->maxsize < 0 ||
            stack->size() > static_cast<uint32_t>(stack->maxsize))
            return {FullScreenChoice::Outcome::Cancelled};
        for (std::size_t p : stackDisplayOrder(*stack)) {
            if (static_cast<int64_t>(p) == stack->current) marked = static_cast<int>(entries.size());
            entries.push_back(stack->dir[p]);
        }
        st.maxLength = maxLengthStack(stack);
    }
    st.count = static_cast<int>(entries.size());
    EntryFilter entryFilter(entries, filter.ignoreCase, filter.ignoreDiacritics, consoleCodePage());
    st.filter = &entryFilter;

    const FullScreenChoice choice =
        FullScreenChooser(st, entries, marked, countLine, filter.startFiltering, list && filter.ranked).run();
    if (choice.outcome == FullScreenChoice::Outcome::NoScreen || list) return choice;
    const int position = stackChoice(*stack, choice.index);
    return {position < 0 ? FullScreenChoice::Outcome::Cancelled : FullScreenChoice::Outcome::Chosen,
            position};
}

int chooseMatch(MatchList& list, bool perfect, bool numbers, int stdout_mode, const FilterOptions& filter)
{
    if (stdout_mode == 0) {
        const FullScreenChoice choice = chooseFullScreen(&list, nullptr, perfect, numbers, filter);
        if (choice.outcome != FullScreenChoice::Outcome::NoScreen) return choice.index;
    }
    return chooseLineMode(&list, nullptr, perfect, stdout_mode);
}

int chooseFromStack(QopStack& stack, bool numbers, int stdout_mode, const FilterOptions& filter)
{
    if (stdout_mode == 0) {
        const FullScreenChoice choice = chooseFullScreen(nullptr, &stack, false, numbers, filter);
        if (choice.outcome != FullScreenChoice::Outcome::NoScreen) return choice.index;
    }
    return chooseLineMode(nullptr, &stack, 0, stdout_mode);
}

const char* cursesLibraryVersion()
{
    return curses_version();
}
