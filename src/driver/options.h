// The command line: parsed into settings and an ordered list of actions without touching the disk;
// then the actions run, in command-line order.
#pragma once

#include "driver/run.h"
#include "driver/settings.h"

#include <optional>
#include <span>
#include <variant>

// Parses the arguments after the program's name.
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const char* const> args);

// Runs the actions in order. None: go on with the request. Otherwise the run has ended with that
// exit status (an ending action such as -h or -l, an aborted stack choice, a user's tree-file path
// too long).
std::optional<int> runActions(const std::vector<Action>& actions, Run& run);
