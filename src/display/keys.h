// Keys of the full-screen views as plain data: the codes of keys that are no characters, key tables
// that bind keys to actions, and the help pages made from those tables, so that what a help page says
// and what the keys do cannot drift apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Every other key arrives as its character code (control keys as 1 to 31, Esc as 27).
enum TermKey : int {
    TKEY_UP = 0x110000,
    TKEY_DOWN,
    TKEY_LEFT,
    TKEY_RIGHT,
    TKEY_HOME,
    TKEY_END,
    TKEY_PPAGE,
    TKEY_NPAGE,
    TKEY_ENTER,
    TKEY_BACKSPACE,
    TKEY_DC,
    TKEY_F1,
    TKEY_F5,
    TKEY_RESIZE,
    TKEY_GONE, // the terminal has gone away: the view ends as if aborted
};

// Text written on a window at a row and a cell column; only characters printable in the current locale.
struct WindowText
{
    int row;
    int col;
    std::string text;
};

// What some keys of a view do, and the line of the view's help that says so.
template <class State, class Effect> struct KeyBinding
{
    std::vector<int> keys;    // named on the help line, in this order
    std::vector<int> aliases; // doing the same without being named there
    Effect (*action)(State&);
    // What the help line says the keys do; "" names the keys on the line of the binding before; null: no
    // help line.
    const char* help = nullptr;
    int section = 0; // which page (or part of one) of the help shows the line
};

// The first binding of key in table, or null.
template <class Binding> const Binding* findBinding(const std::vector<Binding>& table, int key)
{
    auto has = [key](const std::vector<int>& keys) {
        for (int k : keys)
            if (k == key) return true;
        return false;
    };
    for (const Binding& b : table)
        if (has(b.keys) || has(b.aliases)) return &b;
    return nullptr;
}

// A key as the help names it: a character as itself, CTRL-a, <Esc>, <Up>, F5.
std::string keyName(int key);
// The names of keys joined by " or ", in a column of 18, followed by what they do.
std::string helpLine(const std::vector<int>& keys, const char* what);

// The keys named on each help line of one section of table and what they do, in table order: what the
// help pages and the manual page say.
template <class Binding>
std::vector<std::pair<std::vector<int>, const char*>> helpItems(const std::vector<Binding>& table,
                                                                int section)
{
    std::vector<std::pair<std::vector<int>, const char*>> items;
    for (const Binding& b : table) {
        if (!b.help || b.section != section) continue;
        if (!*b.help && !items.empty())
            items.back().first.insert(items.back().first.end(), b.keys.begin(), b.keys.end());
        else
            items.push_back({b.keys, b.help});
    }
    return items;
}

// The help lines of the bindings of one section of table, in table order.
template <class Binding> std::vector<std::string> helpLines(const std::vector<Binding>& table, int section)
{
    std::vector<std::string> lines;
    for (const auto& [keys, what] : helpItems(table, section))
        lines.push_back(helpLine(keys, what));
    return lines;
}

// A help page from row 0: the title (unless null), the lines, a blank line when gap, "Press any key.".
std::vector<WindowText> helpPage(const char* title, const std::vector<std::string>& lines, bool gap);
