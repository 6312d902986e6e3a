#include "driver/parse.h"

#include "match/wildcard.h"
#include "sys/path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at the start of s, read up to the first non-digit.
long leadingNumber(std::string_view s)
{
    long n = 0;
    for (std::size_t i = 0; i < s.size() && isDigit(s[i]); ++i)
        if (n < 100000000) n = n * 10 + (s[i] - '0');
    return n;
}

// An argument that begins with "-", "+" or "=" is an option, never a value or a name (until "--").
bool isOptionLike(std::string_view arg)
{
    return !arg.empty() && (arg[0] == '-' || arg[0] == '+' || arg[0] == '=');
}

const OptionSpec& specOf(OptionId id)
{
    for (const OptionSpec& row : optionTable())
        if (row.id == id) return row;
    std::abort();
}

const OptionSpec* findLong(std::string_view name)
{
    for (const OptionSpec& row : optionTable())
        if (!row.longName.empty() && row.longName == name) return &row;
    return nullptr;
}

// The option that an argument of "-" or "+" and letters names: the longest spelling of the table that it
// begins with. Options with a suffix are told apart so ("-aa", "-gd", "-ls", "-Tc", "-rmtree", ...); text
// behind an option that takes no value is ignored ("-qz" is "-q", "-Tx" is "-T"). spelling is set to
// the spelling found.
const OptionSpec* findShort(std::string_view arg, std::string_view& spelling)
{
    const OptionSpec* found = nullptr;
    for (const OptionSpec& row : optionTable()) {
        for (std::string_view s : {row.name, row.alias}) {
            // "-", "+" and "=" are the stack's, decided before.
            if (s.size() < 2 || !arg.starts_with(s) || s.size() <= spelling.size()) continue;
            found = &row;
            spelling = s;
        }
    }
    return found;
}

// A usage error's message: before + 'arg' + after.
UsageError quoted(std::string_view before, std::string_view arg, std::string_view after)
{
    std::string message(before);
    message += '\'';
    message += arg;
    message += '\'';
    message += after;
    return {message};
}

// A usage error for a pattern that would match nothing where it is malformed; none for a good one.
std::optional<UsageError> badPattern(std::string_view pattern)
{
    const std::optional<PatternError> e = checkPattern(pattern);
    if (!e) return std::nullopt;
    const std::string at = " at character " + std::to_string(e->position);
    const std::string part(pattern.substr(e->offset, e->length));
    std::string what;
    switch (e->kind) {
    case PatternError::UNCLOSED_SET:
        what = ": the '['" + at + " is never closed by a ']' (write '\\[' for a bracket)";
        break;
    case PatternError::EMPTY_SET:
        what = ": the set '" + part + "'" + at + " is empty";
        break;
    case PatternError::REVERSED_RANGE:
        what = ": the range '" + part + "'" + at + " runs backwards";
        break;
    case PatternError::TRAILING_BACKSLASH:
        what = ": the '\\'" + at + " ends it and escapes nothing (write '\\\\' for a backslash)";
        break;
    }
    return quoted("Bad pattern ", pattern, what);
}

bool isNumber(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// The options that only set a value of Config: a yes/no setting, or bits added to a set of flags.
struct FlagSetting
{
    OptionId id;
    bool Config::*field;
    bool value;
};

struct BitsSetting
{
    OptionId id;
    int Config::*field;
    int bits;
};

constexpr FlagSetting FLAG_SETTINGS[] = {
    {OptionId::Direct, &Config::direct_cd, true},
    {OptionId::IgnoreCase, &Config::ignore_case, true},
    {OptionId::RegardCase, &Config::ignore_case, false},
    {OptionId::IgnoreDiacritics, &Config::ignore_diacritics, true},
    {OptionId::RegardDiacritics, &Config::ignore_diacritics, false},
    {OptionId::JustGo, &Config::just_go, true},
    {OptionId::KeepPaths, &Config::keep_paths, true},
    {OptionId::Numbers, &Config::numbers, true},
    {OptionId::Quiet, &Config::quiet, true},
    {OptionId::WildOnly, &Config::wild_match_only, true},
    {OptionId::Exact, &Config::exact, true},
    {OptionId::AssumeYes, &Config::assume_yes, true},
    {OptionId::Rank, &Config::rank, true},
    {OptionId::AlwaysChoose, &Config::always_choose, true},
};

constexpr BitsSetting BITS_SETTINGS[] = {
    {OptionId::Browse, &Config::browser_flags, BROWSER_GRAPHICS},
    {OptionId::BrowseDump, &Config::browser_flags, BROWSER_GRAPHICS | BROWSER_DUMP},
    {OptionId::Color, &Config::browser_flags, BROWSER_COLOR},
    {OptionId::UseStdout, &Config::stdout_mode, STDOUT_USE},
    {OptionId::DumpMatches, &Config::stdout_mode, STDOUT_USE | STDOUT_DUMP},
    {OptionId::AsciiTree, &Config::browser_flags, BROWSER_ASCII},
    {OptionId::AltNav, &Config::browser_flags, BROWSER_ALT_NAV},
    {OptionId::CenterTree, &Config::browser_flags, BROWSER_CENTER},
    {OptionId::CompactTree, &Config::browser_flags, BROWSER_COMPACT},
    {OptionId::CjkWidth, &Config::browser_flags, BROWSER_CJK},
};

// True when the option is a plain setting, now applied to c.
bool applySetting(Config& c, OptionId id)
{
    for (const FlagSetting& setting : FLAG_SETTINGS) {
        if (setting.id != id) continue;
        c.*setting.field = setting.value;
        return true;
    }
    for (const BitsSetting& setting : BITS_SETTINGS) {
        if (setting.id != id) continue;
        c.*setting.field |= setting.bits;
        return true;
    }
    return false;
}

// Applies one recognised option to the command line; a usage error for a value it cannot take.
std::optional<UsageError> apply(CommandLine& cl, const OptionSpec& row, std::string_view typed,
                                std::string_view value, bool viaLong)
{
    Config& c = cl.config;
    if (row.noChange) c.no_change = true;
    if (applySetting(c, row.id)) return std::nullopt;
    auto act = [&](Action a) {
        a.id = row.id;
        a.value = value;
        cl.actions.push_back(std::move(a));
    };
    switch (row.id) {
    case OptionId::GoDir:
        cl.goDir = value;
        cl.goDirGiven = true;
        break;
    case OptionId::NoGoScript:
        c.use_GoScript = false;
        if (!viaLong && c.verbose) act({});
        break;
    case OptionId::IgnoredDrive:   // accepted for old scripts: Linux has no drives
    case OptionId::IgnoredNoStrip: // qop never strips /tmp_mnt
        break;
    case OptionId::Verbose:
        c.verbose = true;
        if (!viaLong) act({}); // -v also shows the environment, at its place
        break;
    case OptionId::UseFile:
    case OptionId::UseRelative:
    case OptionId::UseUser:
        c.use_main_treefile = false;
        act({});
        break;
    case OptionId::StackSize:
        if (!isNumber(value))
            return quoted(quoted("Option ", typed, " needs a number, not ").message, value, "");
        act({.count = std::min(std::strtol(std::string(value).c_str(), nullptr, 10), long{INT32_MAX})});
        break;
    case OptionId::StackPush:
    case OptionId::StackPop:
        act({.count = typed.size() == 1 ? 1 : leadingNumber(typed.substr(1))});
        break;
    case OptionId::StackShow:
        act({.numbers = c.numbers, .stdout_mode = c.stdout_mode});
        break;
    case OptionId::Init:
        if (value != "bash" && value != "zsh" && value != "fish")
            return quoted("Unknown shell ", value, " for --init: bash, zsh or fish");
        act({});
        break;
    case OptionId::RemoveDir:
    case OptionId::RemoveTree:
        act({.assume_yes = c.assume_yes});
        break;
    case OptionId::Exclude:
        if (std::optional<UsageError> e = badPattern(value)) return e;
        act({});
        break;
    default: // the other actions need nothing but their value
        act({});
        break;
    }
    return std::nullopt;
}

} // namespace

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const char* const> args)
{
    CommandLine cl;
    bool optionsEnded = false;
    bool wordSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || !isOptionLike(arg)) {
            if (std::optional<UsageError> e = badPattern(arg)) return *e;
            // Every word but the last names a component on the way to the directory.
            if (wordSeen && !cl.config.target.empty()) cl.config.words.push_back(cl.config.target);
            cl.config.target = fixedPath(arg);
            wordSeen = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* row = nullptr;
        bool viaLong = false;
        if (arg[0] == '=') {
            row = &specOf(OptionId::StackShow);
        } else if (arg.size() == 1 || isDigit(arg[1])) {
            row = &specOf(arg[0] == '-' ? OptionId::StackPush : OptionId::StackPop);
        } else if (arg.substr(0, 2) == "--") {
            row = findLong(arg.substr(2));
            viaLong = true;
        } else {
            std::string_view spelling;
            row = findShort(arg, spelling);
            // A value never follows its option in the same argument: "-rd" is no way to remove d, and
            // taking it for "-r" alone would do something else than was meant, without a word.
            if (row && row->value == OptionValue::Next && spelling.size() < arg.size()) {
                std::string hint = ": '";
                hint += spelling;
                hint += "' takes a value; write '";
                hint += spelling;
                hint += ' ';
                hint += arg.substr(spelling.size());
                hint += '\'';
                return quoted("Unknown option ", arg, hint);
            }
        }
        if (!row) return quoted("Unknown option ", arg, "");
        std::string_view value;
        if (row->value == OptionValue::Next) {
            if (i + 1 >= args.size() || isOptionLike(args[i + 1]))
                return quoted("Option ", arg, " needs a value");
            value = args[++i];
        }
        if (std::optional<UsageError> e = apply(cl, *row, arg, value, viaLong)) return *e;
        // --import FORMAT reads FILE when one follows, else standard input.
        if (row->id == OptionId::Import && i + 1 < args.size() && !isOptionLike(args[i + 1]))
            cl.actions.back().file = args[++i];
    }
    return cl;
}
