// The disk scanner: writes a tree file with one line for every directory below a root.
#pragma once

#include "treefile/pathlist.h"

#include <string>

// The directories whose insides no scan enters unless QOPPRUNENAMES says otherwise: those that version
// control keeps its own data in, hundreds of directories per repository that nobody goes to.
inline constexpr const char* DEFAULT_PRUNE_NAMES = ".git;.hg;.svn;.bzr;_darcs;CVS";

// Walks root and writes its directories (root first, pre-order) to treefile, replacing it or appending
// to it; relative writes the paths below root (an empty line for root). Directories matching an
// entry of exclude are left out with everything below them: an entry with a '/' is a path pattern, one
// without is a name, which leaves out every directory below root of that name. Directories named in
// QOPPRUNENAMES (';' between names; unset: DEFAULT_PRUNE_NAMES) are written but not entered. Everything
// inside the kernel's windows and mount triggers (proc, sysfs, cgroup, devpts, autofs, ...) and, unless
// QOPNETSCAN is 1 or root lies on one, inside network and FUSE file systems (NFS, SMB, sshfs, ...) is
// left out too: their mount points are written. root and treefile are normalised in place; treefile
// becomes the fallback file in a temporary directory when the given one cannot be written. A directory
// whose path is longer than the kernel takes (QOP_MAXPATH - 1 bytes) is reported and left out with
// everything below it.
// False when the root is no directory or no tree file could be written.
bool scanDisk(std::string& root, std::string& treefile, bool relative, bool append, const PathList& exclude);

// Scans several roots into one tree file, as scanDisk would one after the other with the roots after
// the first appended, but as one change: the file takes the new lines only when every walk is complete.
// A walk that loses part of its tree (a directory that cannot be read for any reason but a lack of
// permission), a failed write or an interruption leaves the file as it was, and says so; an
// interrupting signal then takes its course. A scan that replaces the file walks without its lock and
// takes in, under the lock just before the rename, what other runs changed meanwhile (commitMergedScan),
// and the lines of keep that are directories; one that appends holds the lock from the first walk to
// the end. Returns false when the file was not changed for such a reason, or when a root is no directory.
bool scanDiskList(PathList& roots, std::string& treefile, bool relative, bool append, const PathList& exclude,
                  const PathList& keep = PathList());
