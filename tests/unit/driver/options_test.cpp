// The command-line parser and the option table it shares with the usage text and the README.
#include "driver/options.h"
#include "driver/optiontable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

std::variant<CommandLine, UsageError> parse(const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    // Only pointers are stored, so args has to stay unchanged until the parser returns.
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return parseCommandLine(argv);
}

// For input that ought to parse. A usage error is recorded as a failure with its message and the
// caller goes on with a default CommandLine, since a fatal assertion is not possible in a function
// that returns a value.
CommandLine parsed(const std::vector<std::string>& args)
{
    auto r = parse(args);
    if (const UsageError* e = std::get_if<UsageError>(&r)) ADD_FAILURE() << e->message;
    return std::holds_alternative<CommandLine>(r) ? std::get<CommandLine>(r) : CommandLine{};
}

std::vector<OptionId> actionIds(const CommandLine& cl)
{
    std::vector<OptionId> ids;
    for (const Action& a : cl.actions)
        if (a.id != OptionId::Verbose) ids.push_back(a.id); // -v also shows the environment; --verbose not
    return ids;
}

// An option as typed, with a value when it takes one.
std::vector<std::string> typed(std::string_view spelling, const OptionSpec& row)
{
    std::vector<std::string> args{std::string(spelling)};
    // A digit passes as plain text and also where a number is required, as after -z. An option
    // with an attached value is typed bare.
    if (row.value == OptionValue::Next) args.push_back("7");
    return args;
}

TEST(OptionTable, EverySpellingOfAnOptionSetsTheSameThing)
{
    const CommandLine none = parsed({});
    // Second baseline, with two settings moved by +i and -I. An option that merely restores a
    // default shows no change against none but can show one against this.
    const CommandLine unflipped = parsed({"+i", "-I"});
    int pairs = 0;
    for (const OptionSpec& row : optionTable()) {
        if (row.name.empty()) continue; // a long name alone has no second spelling
        std::vector<std::string_view> others;
        if (!row.longName.empty()) others.push_back(row.longName);
        if (!row.alias.empty()) others.push_back(row.alias);
        for (std::string_view other : others) {
            const std::string spelling =
                other == row.longName ? "--" + std::string(other) : std::string(other);
            SCOPED_TRACE(std::string(row.name) + " and " + spelling);
            const CommandLine a = parsed(typed(row.name, row));
            const CommandLine b = parsed(typed(spelling, row));
            EXPECT_EQ(a.config, b.config);
            EXPECT_EQ(actionIds(a), actionIds(b));
            EXPECT_EQ(a.goDir, b.goDir);
            // Each of them does something, also where it sets a default that another option changed.
            std::vector<std::string> flipped = {"+i", "-I"};
            for (const std::string& arg : typed(row.name, row))
                flipped.push_back(arg);
            // After +i -I, a following -i turns ignore_case on again, so the config differs from
            // unflipped even if -i alone changes nothing. An option that queues an action instead
            // passes on the next line.
            const bool changes = !(a.config == none.config) || !(parsed(flipped).config == unflipped.config);
            EXPECT_TRUE(changes || !a.actions.empty()) << "sets nothing";
            ++pairs;
        }
    }
    // One pair per long name and one per alias of a row that has a name, so a row with both adds
    // two. The fixed total keeps the test from passing on an empty table and has to be adjusted
    // when such a spelling is added or removed.
    EXPECT_EQ(pairs, 26);
}

TEST(OptionTable, SpellingsAreUnique)
{
    // Holds spellings as typed, long ones with their dashes: a short option -x and a long name x
    // do not clash, whereas an alias written --x and a long name x would.
    std::vector<std::string> seen;
    for (const OptionSpec& row : optionTable()) {
        for (std::string_view s : {row.name, row.alias}) {
            if (s.empty()) continue;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), s), 0) << s;
            seen.emplace_back(s);
        }
        if (!row.longName.empty()) {
            const std::string l = "--" + std::string(row.longName);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), l), 0) << l;
            seen.push_back(l);
        }
        EXPECT_FALSE(row.help.empty()) << row.name;
        EXPECT_FALSE(row.about.empty()) << row.name;
        // The value name is empty exactly when the option takes no value. readmeTable() relies on
        // this to print something for each option that has one.
        EXPECT_EQ(row.value == OptionValue::None, row.valueName.empty()) << row.name;
    }
}

TEST(Parser, SettingsAndActionsInCommandLineOrder)
{
    // A plain word becomes the target and a later one replaces it: foo bar leaves bar. After --
    // this holds for -dash and =x as well, so the target is =x. A word consumed as a value does
    // not count: in -S /s x the target is x.
    struct Case
    {
        std::vector<std::string> args;
        std::string target;
        std::vector<OptionId> actions;
        std::vector<std::string> values;
    } cases[] = {
        {{"foo", "bar"}, "bar", {}, {}},
        {{"--", "-dash", "=x"}, "=x", {}, {}},
        {{"-qz", "foo"}, "foo", {}, {}},
        {{"-aax", "-ax", "-ee"},
         "",
         {OptionId::AddTreeParents, OptionId::AddTree, OptionId::AddExtraParents},
         {"", "", ""}},
        // The longest spelling of the table decides; text behind an option without a value is ignored.
        {{"-lsx"}, "", {OptionId::ListAliases}, {""}},
        {{"-GNx", "-Tx", "-odq"}, "", {}, {}},
        {{"-rmtree", "t", "-xf", "f.qop"}, "", {OptionId::RemoveTree, OptionId::ExcludeFile}, {"t", "f.qop"}},
        {{"-S", "/s", "x", "-3x", "+", "=y"},
         "x",
         {OptionId::ScanReplace, OptionId::StackPush, OptionId::StackPop, OptionId::StackShow},
         {"/s", "", "", ""}},
        {{"-l", "wp", "-V"}, "", {OptionId::Alias, OptionId::Version}, {"wp", ""}},
        {{"-u", "ann", "+f", "f", "-n", "p"},
         "",
         {OptionId::UseUser, OptionId::AddFile, OptionId::UseRelative},
         {"ann", "f", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CommandLine cl = parsed(c.args);
        EXPECT_EQ(cl.config.target, c.target);
        std::vector<OptionId> ids;
        std::vector<std::string> values;
        for (const Action& a : cl.actions) {
            ids.push_back(a.id);
            values.push_back(a.value);
        }
        EXPECT_EQ(ids, c.actions);
        EXPECT_EQ(values, c.values);
    }
}

TEST(Parser, ActionsKeepTheSettingsOfTheirPlace)
{
    // -y after -rmtree does not answer its question; -GN reports itself only after a -v.
    CommandLine cl = parsed({"-rmtree", "a", "-y", "-rmtree", "b", "-v", "-GN", "-od", "="});
    // Fatal, because the lines below index up to the fifth action. -y and -od only change settings
    // and queue nothing; the fifth action comes from the = at the end and carries what -od set.
    ASSERT_EQ(cl.actions.size(), 5u);
    EXPECT_EQ(cl.actions[0].assume_yes, 0);
    EXPECT_EQ(cl.actions[1].assume_yes, 1);
    EXPECT_EQ(cl.actions[2].id, OptionId::Verbose);
    EXPECT_EQ(cl.actions[3].id, OptionId::NoGoScript);
    EXPECT_EQ(cl.actions[4].stdout_mode, STDOUT_USE | STDOUT_DUMP);
    EXPECT_TRUE(parsed({"-GN", "-v"}).actions.size() == 1);
    EXPECT_EQ(parsed({"-z", "3"}).actions[0].count, 3);
    EXPECT_EQ(parsed({"-12"}).actions[0].count, 12);
    EXPECT_EQ(parsed({"-c", "+i", "-I", "-i", "+I"}).config,
              (Config{.ignore_case = true, .ignore_diacritics = false, .direct_cd = true}));
}

TEST(Parser, UsageErrors)
{
    // An argument that looks like an option is not taken as a value: -f before -v, +S before + and
    // -rmtree before =x all report a missing one. A number must fill its argument entirely, so 1x
    // and a leading blank are refused.
    struct Case
    {
        std::vector<std::string> args;
        // Compared whole, so the suggested rewrite is fixed too. The longest option that fits
        // decides where to split: -xfoo becomes -xf oo, not -x foo.
        std::string message;
    } cases[] = {
        {{"--bogus"}, "Unknown option '--bogus'"},
        {{"--help=x"}, "Unknown option '--help=x'"},
        {{"-~"}, "Unknown option '-~'"},
        {{"+x"}, "Unknown option '+x'"},
        {{"-l"}, "Option '-l' needs a value"},
        // A value glued to its option would be taken for something else: said, with the way to write it.
        {{"-rd", "old"}, "Unknown option '-rd': '-r' takes a value; write '-r d'"},
        {{"-md"}, "Unknown option '-md': '-m' takes a value; write '-m d'"},
        {{"-Sx"}, "Unknown option '-Sx': '-S' takes a value; write '-S x'"},
        {{"-lx", "foo"}, "Unknown option '-lx': '-l' takes a value; write '-l x'"},
        {{"-Gx"}, "Unknown option '-Gx': '-G' takes a value; write '-G x'"},
        {{"-xq", "/t"}, "Unknown option '-xq': '-x' takes a value; write '-x q'"},
        {{"-xfoo"}, "Unknown option '-xfoo': '-xf' takes a value; write '-xf oo'"},
        {{"-rmtreex"}, "Unknown option '-rmtreex': '-rmtree' takes a value; write '-rmtree x'"},
        {{"-z3"}, "Unknown option '-z3': '-z' takes a value; write '-z 3'"},
        {{"+fx"}, "Unknown option '+fx': '+f' takes a value; write '+f x'"},
        {{"-q", "-A/p"}, "Unknown option '-A/p': '-A' takes a value; write '-A /p'"},
        {{"-f", "-v"}, "Option '-f' needs a value"},
        {{"+S", "+"}, "Option '+S' needs a value"},
        {{"-rmtree", "=x"}, "Option '-rmtree' needs a value"},
        {{"-z", "1x"}, "Option '-z' needs a number, not '1x'"},
        {{"-z", " 1"}, "Option '-z' needs a number, not ' 1'"},
        {{"foo", "-z", "%s"}, "Option '-z' needs a number, not '%s'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto r = parse(c.args);
        // Fatal, since std::get on the wrong alternative would throw.
        ASSERT_TRUE(std::holds_alternative<UsageError>(r));
        EXPECT_EQ(std::get<UsageError>(r).message, c.message);
    }
}

// The README's option table is the option table: regenerate it from here when an option changes.
std::string readmeTable()
{
    std::string s = "| option | effect |\n|---|---|\n";
    for (const OptionSpec& row : optionTable()) {
        // A row without a short name leads with its long one; the check on name further down then
        // keeps the long form from being listed twice.
        std::string forms =
            "`" + (row.name.empty() ? "--" + std::string(row.longName) : std::string(row.name));
        if (row.value == OptionValue::Next) forms += " " + std::string(row.valueName);
        if (row.value == OptionValue::Attached) forms += std::string(row.valueName);
        forms += "`";
        if (!row.alias.empty()) forms += ", `" + std::string(row.alias) + "`";
        if (!row.longName.empty() && !row.name.empty()) forms += ", `--" + std::string(row.longName) + "`";
        s += "| " + forms + " | " + std::string(row.about) + " |\n";
    }
    return s;
}

TEST(OptionTable, TheReadmeShowsEveryOptionAsTheTableDescribesIt)
{
    std::ifstream in(QOP_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string readme = ss.str();
    const std::string begin = "<!-- options: generated from src/driver/optiontable.cpp -->\n";
    const std::string end = "<!-- end of options -->\n";
    // The length taken below is to minus from minus the size of the begin marker, so the begin
    // marker has to stand before the end marker in the README.
    const std::size_t from = readme.find(begin), to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), readmeTable())
        << "the README's table should read:\n"
        << readmeTable();
}

} // namespace
