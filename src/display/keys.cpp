/*
 * Turns key codes into readable names and lays out help text from them. helpLine joins the names
 * that keyName gives and pads them to a column, and helpPage puts finished lines on successive
 * rows as plain data, ready to be drawn.
 */
#include "display/keys.h"

#include <algorithm>

namespace {

// Where what the keys do starts on a help line.
constexpr std::size_t HELP_COLUMN = 18;

struct KeyName
{
    int key;
    const char* name;
};
constexpr KeyName KEY_NAMES[] = {
    {' ', "<Space>"},         {13, "<Enter>"},        {27, "<Esc>"},           {TKEY_UP, "<Up>"},
    {TKEY_DOWN, "<Down>"},    {TKEY_LEFT, "<Left>"},  {TKEY_RIGHT, "<Right>"}, {TKEY_HOME, "<HOME>"},
    {TKEY_END, "<END>"},      {TKEY_PPAGE, "<PgUp>"}, {TKEY_NPAGE, "<PgDn>"},  {TKEY_ENTER, "<Enter>"},
    {TKEY_BACKSPACE, "<BS>"}, {TKEY_DC, "<Del>"},     {TKEY_F1, "F1"},         {TKEY_F5, "F5"},
};

} // namespace

std::string keyName(int key)
{
    // The table is searched first because it overlaps the ranges below: 13 would otherwise come
    // out as CTRL-m.
    for (const KeyName& k : KEY_NAMES)
        if (k.key == key) return k.name;
    if (key >= 1 && key <= 26) return std::string("CTRL-") + static_cast<char>('a' + key - 1);
    if (key > ' ' && key < 0x7f) return std::string(1, static_cast<char>(key));
    return "<" + std::to_string(key) + ">";
}

std::string helpLine(const std::vector<int>& keys, const char* what)
{
    std::string line;
    for (int key : keys)
        line += (line.empty() ? "" : " or ") + keyName(key);
    // At least one space follows the names: "w or <Up>" has 9 characters and is padded to 18,
    // while 20 characters would become 21.
    line.resize(std::max(line.size() + 1, HELP_COLUMN), ' ');
    return line + what;
}

std::vector<WindowText> helpPage(const char* title, const std::vector<std::string>& lines, bool gap)
{
    std::vector<WindowText> page;
    int row = 0;
    if (title) page.push_back({row++, 0, title});
    for (const std::string& line : lines)
        page.push_back({row++, 0, line});
    if (gap) ++row;
    page.push_back({row, 0, "Press any key."});
    return page;
}
