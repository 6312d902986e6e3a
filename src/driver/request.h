// The change-directory request: decides the directory meant, lets the user choose, goes there.
#pragma once

#include "driver/settings.h"

// Runs after the option walk; always ends the run with a go script (or none under -GN).
void changeDirectoryRequest(RunSettings& rs);
