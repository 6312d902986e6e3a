// The change-directory request: decides the directory meant, lets the user choose, goes there.
#pragma once

#include "driver/settings.h"

// Runs after the option walk; always ends the run with a go script (or none under -GN).
void changeDirectoryRequest(RunSettings& rs);
// Scans the QOPSCAN directories (the first replaces the tree file, the others append), or else
// the home directory, into the main tree file.
void scanIntoTreefile(RunSettings& rs);
