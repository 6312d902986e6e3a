// What one run was asked to do, as plain values: the settings (Config), the files in use (Files) and
// the actions of the command line in their order. Filled without touching the disk.
#pragma once

#include "browser/flags.h"
#include "display/linemode.h"
#include "driver/optiontable.h"
#include "treefile/pathlist.h"

#include <string>
#include <vector>

// The settings of the run as the whole command line leaves them.
struct Config
{
    std::string target = {}; // the directory name, normalised; empty for none
    // The words typed before the last one, normalised, in order: components its directory must hold.
    std::vector<std::string> words = {};
    bool use_GoScript = true;
    bool ignore_case = true;
    bool ignore_diacritics = false;
    bool keep_paths = false;
    bool assume_yes = false;
    bool just_go = false;
    bool wild_match_only = false;
    bool exact = false; // no near misses
    bool direct_cd = false;
    bool quiet = false;
    bool verbose = false;
    bool numbers = false;
    int stdout_mode = 0;
    int browser_flags = 0;
    bool use_main_treefile = true;
    bool no_change = false;
    bool rank = false;          // --rank (or QOPRANK=1): matches in order of visits and nearness
    bool always_choose = false; // --choose: the chooser even for a clear winner

    bool operator==(const Config&) const = default;
};

// Where the run's files lie and the lists the environment gives.
struct Files
{
    std::string home_dir;
    std::string data_dir;
    std::string treefile, extrafile, gofile, banfile, aliasfile, stackfile;
    std::string historyfile;
    std::string users_home;
    PathList scan_dirs, exclude_list, ban_list, filter_list;
};

// One step of the command line that acts (or whose effect depends on what acted before it), with
// the settings it needs as they stood at its place on the command line.
struct Action
{
    OptionId id = OptionId::Help;
    std::string value = {}; // the option's value, as given
    std::string file = {};  // --import: the file read, empty for standard input
    long count = 0;         // stack steps; stack size
    bool assume_yes = false;
    bool verbose = false;
    bool numbers = false;
    int stdout_mode = 0;

    bool operator==(const Action&) const = default;
};

struct CommandLine
{
    Config config;
    std::vector<Action> actions;
    // -G: the directory of the go script (the last one given), or empty.
    std::string goDir;
    bool goDirGiven = false;
};

// A command line that cannot be run: the option named and what is wrong with it.
struct UsageError
{
    std::string message; // one line without its line feed
};
