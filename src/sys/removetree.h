// Removing everything inside a directory, without ever leaving it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// Which directory a path named when the user was asked about it.
struct DirIdentity
{
    dev_t dev;
    ino_t ino;
};

// The identity of dir itself (a link is not followed); none, and reported, when it cannot be had.
std::optional<DirIdentity> identifyDirectory(const std::string& dir);

// True, and reported, when dir is the root directory, whatever the spelling (links, "..", doubled
// slashes): no recursive removal may start there.
bool refusedAsRoot(const std::string& dir);

// Removes the contents of dir depth first; dir itself stays. dir must still be the directory that was
// confirmed: it is opened without following a link and compared by device and inode, so a directory
// swapped for a link or another directory after the question is left alone (reported). Below dir no
// link is followed and the walk holds a few descriptors whatever the depth: it climbs back by ".."
// and checks that it arrives where it came from. The root directory is refused (reported), also when
// it turns up below dir (a bind mount). False when nothing was removed for one of these reasons;
// failures inside are reported with their cause and the walk goes on.
bool removeTree(const std::string& dir, const DirIdentity& confirmed);
