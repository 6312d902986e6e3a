// The command line parsed into settings and an ordered list of actions, from the option table, without
// touching the disk or printing anything.
#pragma once

#include "driver/settings.h"

#include <span>
#include <variant>

// Parses the arguments after the program's name.
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const char* const> args);
