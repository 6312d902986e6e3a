// Removing everything inside a directory, without ever leaving it.
#pragma once

#include <string>

// True, and reported, when dir is the root directory, whatever the spelling (links, "..", doubled
// slashes): no recursive removal may start there.
bool refusedAsRoot(const std::string& dir);

// Removes the contents of dir depth first; dir itself stays. Works through directory descriptors and
// never follows a symbolic link below dir, so nothing outside dir is touched even if the tree changes
// meanwhile. The root directory is refused (reported), also when it turns up below dir (a bind mount).
// False only when dir was refused; a dir that cannot be entered and failures inside are reported and
// the walk goes on.
bool removeTree(const std::string& dir);
