// The actions of the command line (see driver/parse.h), run in command-line order.
#pragma once

#include "display/display.h"
#include "driver/parse.h"
#include "driver/run.h"

#include <optional>

// Runs the actions in order. None: go on with the request. Otherwise the run has ended with that
// exit status (an ending action such as -h or -l, an aborted stack choice, a user's tree-file path
// too long).
std::optional<int> runActions(const std::vector<Action>& actions, Run& run);
// Without HOME and QOPHOME the data files have no folder: reports that the one named (the "tree file",
// the "stack", ...) cannot be had, as a refusal to scan when scan is set. An error: the run fails.
void reportNoDataFolder(const char* file, bool scan);
// -s: scans the QOPSCAN directories (the first replaces the tree file, the others append), or else the
// home directory, into the main tree file. The request builds a missing tree file the same way.
void scanIntoTreefile(Run& run);
// How the full-screen choosers filter: the query's case and diacritic rules, and QOPCHOOSER=filter to open
// them in filter mode.
FilterOptions chooserFilter(const Config& config);
