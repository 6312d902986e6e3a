// The settings and file locations of one run, filled at start-up and by the option walk.
#pragma once

#include "browser/flags.h"
#include "display/linemode.h"
#include "stack/stack.h"
#include "treefile/nameset.h"

#include <optional>
#include <string>

struct RunSettings
{
    std::string home_dir;
    std::string data_dir;
    std::string treefile, extrafile, gofile, banfile, aliasfile, stackfile;
    std::string users_home;
    std::string target;
    std::string scan_path;

    int home_defined = 0;
    int use_GoScript = 1;
    int ignore_case = 1;
    int ignore_diacritics = 0;
    int keep_paths = 0;
    int assume_yes = 0;
    int just_go = 0;
    int wild_match_only = 0;
    int direct_cd = 0;
    int quiet = 0;
    int verbose = 0;
    int numbers = 0;
    int stdout_mode = 0;
    int browser_flags = 0;
    int use_main_treefile = 1;
    int no_change = 0;
    int stack_loaded = 0;
    std::optional<std::string> stack_target;
    int drive_changed = 0;
    std::string drive;

    nameset perfect_matches, wild_matches, extra_treefiles, ban_list, scan_dirs, relative_treefiles,
        exclude_list, filter_list;
    QopStack stack{10};
};
