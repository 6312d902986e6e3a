// Removing everything inside a directory, without ever leaving it.
#pragma once

#include <string>

// Removes the contents of dir depth first; dir itself stays. Works through directory descriptors and
// never follows a symbolic link, so nothing outside dir is touched even if the tree changes meanwhile.
// Refuses the root directory. False when dir could not be entered or was refused; failures inside
// are reported and the walk goes on.
bool removeTree(const std::string& dir);
