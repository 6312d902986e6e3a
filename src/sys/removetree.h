// Removing everything inside a directory, without ever leaving it.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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

// A directory that a removal left in place, spelled as the directory removed followed by its path
// below it (or the directory removed itself).
struct LeftDirectory
{
    std::string path;
    // Not entered, or not read to its end: whatever lies below it may still be there. Otherwise only
    // the directories below it that are listed as left too.
    bool whole = false;

    bool operator==(const LeftDirectory&) const = default;
};

// What a removal did.
struct TreeRemoval
{
    // False when nothing was removed: the directory had changed since it was confirmed, is the root
    // directory, or cannot be searched (reported).
    bool started = false;
    // Everything below the directory is gone, so the directory itself can go.
    bool emptied = false;
    // The directories still there (the removed directory among them when it was not emptied).
    std::vector<LeftDirectory> left;
};

// Removes the contents of dir depth first; dir itself stays. dir must still be the directory that was
// confirmed: it is opened without following a link and compared by device and inode, so a directory
// swapped for a link or another directory after the question is left alone (reported). Below dir no
// link is followed and the walk holds a few descriptors whatever the depth: it climbs back by ".."
// and checks that it arrives where it came from. It never leaves dir's file system: a directory on
// another device, or one that the mount table lists as a mount point (a bind mount of the same
// device), is left in place with all it holds (reported). The root directory is refused (reported),
// also when it turns up below dir. A directory that cannot be searched is left with its cause
// reported; failures inside are reported with their cause and the walk goes on with the rest.
TreeRemoval removeTree(const std::string& dir, const DirIdentity& confirmed);
// As removeTree, with the mount points (absolute paths) given instead of read from the mount table.
TreeRemoval removeTree(const std::string& dir, const DirIdentity& confirmed,
                       const std::vector<std::string>& mountPoints);
