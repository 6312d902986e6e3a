// The change-directory request: decides the directory meant, lets the user choose, goes there.
#pragma once

#include "driver/run.h"

// Runs after the actions; ends the run with a go script (or none under -GN). The exit status: 0 when
// a directory was entered or printed, 1 when none was (no match, nothing chosen, a refusal, a
// directory that cannot be entered).
int changeDirectoryRequest(Run& run);
