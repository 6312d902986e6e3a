// Key tables: names of keys, help lines made from bindings, and the chooser's table itself.
#include "display/keys.h"
#include "display/page.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// The counter lets a test see that an action called through the table really ran on the object
// passed to it.
struct Toy
{
    int moves = 0;
};
enum class ToyEffect { Moved, Stayed };
using ToyBinding = KeyBinding<Toy, ToyEffect>;

ToyEffect move(Toy& t)
{
    ++t.moves;
    return ToyEffect::Moved;
}

ToyEffect stay(Toy&)
{
    return ToyEffect::Stayed;
}

TEST(Keys, NamesOnHelpLines)
{
    struct Case
    {
        int key;
        const char* name;
    } cases[] = {
        {'w', "w"},      {' ', "<Space>"},  {1, "CTRL-a"},         {24, "CTRL-x"},  {27, "<Esc>"},
        {13, "<Enter>"}, {TKEY_UP, "<Up>"}, {TKEY_HOME, "<HOME>"}, {TKEY_F5, "F5"}, {TKEY_BACKSPACE, "<BS>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyName(c.key), c.name) << c.key;
    // Key names are padded so that the text starts at column 18: "w or <Up>" has 9 characters and
    // gets 9 blanks. "* or v or <Space>" has 17 and gets one. Longer names push the text right,
    // still with one blank between.
    EXPECT_EQ(helpLine({'w', TKEY_UP}, "page up"), "w or <Up>         page up");
    EXPECT_EQ(helpLine({'*', 'v', ' '}, "go"), "* or v or <Space> go");
    EXPECT_EQ(helpLine({'*', 'v', ' ', 'x'}, "go"), "* or v or <Space> or x go");
}

TEST(Keys, BindingsFoundInOrderAndHelpLinesBySection)
{
    // The first matching row wins, so 'a' finds row 0 although the last row lists it too.
    const std::vector<ToyBinding> table = {
        {{'a', TKEY_LEFT}, {','}, move, "moves", 1},
        {{TKEY_BACKSPACE}, {8}, move, "", 1}, // named on the line above
        {{'b'}, {}, stay, "stays", 2},
        {{}, {'?'}, stay},
        {{'a'}, {}, stay, "never reached", 2},
    };
    EXPECT_EQ(findBinding(table, ','), &table[0]);
    EXPECT_EQ(findBinding(table, 8), &table[1]);
    EXPECT_EQ(findBinding(table, '?'), &table[3]);
    EXPECT_EQ(findBinding(table, 'a'), &table[0]);
    EXPECT_EQ(findBinding(table, 'c'), nullptr);
    Toy toy;
    EXPECT_EQ(findBinding(table, TKEY_LEFT)->action(toy), ToyEffect::Moved);
    EXPECT_EQ(toy.moves, 1);
    // The row without text adds its key to the line before it, and the second list of a row (','
    // and 8 here) is matched but not named.
    EXPECT_EQ(helpLines(table, 1), std::vector<std::string>{"a or <Left> or <BS> moves"});
    EXPECT_EQ(helpLines(table, 2),
              (std::vector<std::string>{"b                 stays", "a                 never reached"}));

    // The title takes row 0 and the lines rows 1 and 2. The true flag leaves row 3 blank before
    // the closing line; the call below, with no title and false, closes directly on row 1.
    const std::vector<WindowText> page = helpPage("TITLE:", {"one", "two"}, true);
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0].text, "TITLE:");
    EXPECT_EQ(page[2].row, 2);
    EXPECT_EQ(page[3].row, 4);
    EXPECT_EQ(page[3].text, "Press any key.");
    EXPECT_EQ(helpPage(nullptr, {"one"}, false).back().row, 1);
}

TEST(Keys, TheChoosersKeysAreBoundOnce)
{
    // A new map entry starts at 0, so the first sighting counts 1 and a key repeated in either
    // list, or in another row, counts 2 and fails.
    std::map<int, int> bound;
    for (const ChooserBinding& b : chooserKeys()) {
        for (int k : b.keys)
            EXPECT_EQ(++bound[k], 1) << k;
        for (int k : b.aliases)
            EXPECT_EQ(++bound[k], 1) << k;
    }
    // Digits and the letters a to v are the labels, not bindings.
    for (int k : {'0', '9', 'a', 'v'})
        EXPECT_EQ(bound.count(k), 0u) << k;
}

} // namespace
