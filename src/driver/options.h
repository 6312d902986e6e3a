// The option walk: reads the command line once, left to right, changing settings or acting at once.
#pragma once

#include "driver/settings.h"

enum class WalkResult { GoOn, Ended, Exit1 };

// Walks argv[1..argc-1]. Ended: an option ended the run (the empty go script is written);
// Exit1: a path derived from the environment was too long.
WalkResult walkOptions(int argc, char** argv, RunSettings& rs);
