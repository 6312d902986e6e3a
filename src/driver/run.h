// The state of one run once the command line is parsed: the settings, the files, and what the
// actions and the request change as they go.
#pragma once

#include "driver/settings.h"
#include "stack/stack.h"
#include "sys/dirwalk.h"

#include <optional>
#include <set>
#include <string>

struct Run
{
    Config config;
    Files files;
    QopStack stack{10};
    bool stack_loaded = false;
    std::optional<std::string> stack_target;
    // The tree files that -f, -u and -n add, in command-line order.
    PathList extra_treefiles, relative_treefiles;
    // The shell function's own directory for the go script, held open once checked (shelldir.h).
    Directory goDir;
    // An action did not do what was asked (a removal declined): the run ends with status 1.
    bool failed = false;
    // The tree files whose lines that do not begin with '/' have been reported: once a file is enough,
    // however often the run reads it.
    std::set<std::string> notAbsoluteReported;
};
