// Moving over from another directory jumper: its database read into the visit history and the tree file.
#pragma once

#include "driver/settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One directory as another tool's database gives it.
struct ImportedEntry
{
    std::string path;
    double weight = 0;
    std::int64_t last = 0; // seconds since 1970; 0 when the format has no time
};

// Reads text in format ("z" and "fasd": `path|rank|time`; "autojump": `weight<TAB>path`; "zoxide": the
// output of `zoxide query --list --score`, `score path`). The numbers (from 1) of the lines that are no
// entry go to badLines; blank lines are none of either. False for an unknown format.
bool parseImport(std::string_view format, std::string_view input, std::vector<ImportedEntry>& entries,
                 std::vector<long>& badLines);

// --import FORMAT [FILE]: merges the database (FILE, or standard input when file is empty) into the
// history, scaled to its counts, and appends to the main tree file each directory that exists and that
// no tree file lists. The exit status: 1 when the input could not be read (nothing is then written).
int importHistory(const Files& f, const std::string& format, const std::string& file);
