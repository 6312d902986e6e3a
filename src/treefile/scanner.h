// The disk scanner: writes a tree file with one line for every directory below a root.
#pragma once

#include "treefile/nameset.h"

#include <string>

// Walks root and writes its directories (root first, pre-order) to treefile, replacing it or appending
// to it; relative writes the paths below root (an empty line for root). Directories matching an
// entry of exclude are left out with everything below them. root and treefile are normalised in place;
// treefile becomes the fallback file in a temporary directory when the given one cannot be written.
// False when the root is no directory or no tree file could be written.
bool scanDisk(std::string& root, std::string& treefile, int relative, int append, int& homeDefined,
              const nameset& exclude);
