// Whole list files: reading one into a nameset, writing one back.
#pragma once

#include "treefile/nameset.h"

#include <string>

// Appends every non-empty line of the file, normalised, to set. Returns the encoding kind (0-3),
// or -1 when the file could not be opened (reported unless quiet).
int read_treefile(const std::string& path, nameset& set, bool quiet);

// Replaces the file by the set's elements, one per line. The new contents are written beside the
// file and renamed over it, so a failure part-way leaves the old file whole; a symbolic link keeps
// pointing to the replaced target.
void writeList(const std::string& path, const nameset& set);
