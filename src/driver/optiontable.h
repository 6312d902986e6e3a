// The one table of command-line options: how each is spelt, whether it takes a value, its usage line
// and its longer description. The parser, the usage text and the README's table all come from here.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class OptionId {
    AddTree,
    AddTreeParents,
    ScanAppend,
    Ban,
    Direct,
    IgnoredDrive,
    AddExtra,
    AddExtraParents,
    ScanExtra,
    UseFile,
    AddFile,
    Browse,
    BrowseDump,
    GoDir,
    NoGoScript,
    Help,
    IgnoreCase,
    RegardCase,
    IgnoreDiacritics,
    RegardDiacritics,
    Init,
    JustGo,
    KeepPaths,
    Color,
    Alias,
    ListAliases,
    License,
    MakeDir,
    MakeExtraDir,
    UseRelative,
    AddRelative,
    Numbers,
    UseStdout,
    DumpMatches,
    Quiet,
    RemoveDir,
    RemoveTree,
    ScanHome,
    ScanReplace,
    ScanRelative,
    IgnoredNoStrip,
    AsciiTree,
    AltNav,
    CenterTree,
    CompactTree,
    CjkWidth,
    UseUser,
    AddUser,
    Verbose,
    Version,
    WildOnly,
    Exclude,
    ExcludeFile,
    Exact,
    AssumeYes,
    StackSize,
    StackPush,
    StackPop,
    StackShow,
    Rank,
    AlwaysChoose,
    ShowHistory,
    Forget,
    Import,
};

enum class OptionValue {
    None,     // a switch
    Next,     // the following argument is the value
    Attached, // an optional number in the same argument: -3, +2
};

struct OptionSpec
{
    OptionId id;
    std::string_view name;      // as typed: "-a", "+f", "-rmtree", "=" ("-" and "+" take a number);
                                // empty for an option that has only its long name
    std::string_view alias;     // a second spelling the usage does not show ("-B", "-C"), or empty
    std::string_view longName;  // without the leading "--", or empty
    OptionValue value;          // how the option takes a value
    std::string_view valueName; // "PATH", "NUMBER", ...
    bool noChange;              // an action on the files: a run without a name then changes no directory
    std::string_view help;      // the description on its usage line
    std::string_view about;     // the longer description (README, manual)
    bool manualOnly = false;    // left out of the usage text, which keeps the classic set: the ranking's
};

// Every option, in the order of the usage text.
std::span<const OptionSpec> optionTable();

// The option's forms as the usage text shows them: "-c,  --direct-cd", "-A PATH", "-[NUMBER]".
std::string optionForms(const OptionSpec& row);
// The lines of the usage text, each without its line feed.
std::span<const std::string> usageLines();
