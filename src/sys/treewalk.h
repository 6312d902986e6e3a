// The ordered parallel walk of a directory tree: several walkers at once, their findings handed on in the
// order one walker would find them; what is left out and what is made of each directory is the visitor's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// The policy of a walk. Each walker asks its own visitor, on a thread of its own, so that visitors need
// no locks: the one given to walkTree, or a clone of it.
class TreeVisitor
{
  public:
    virtual ~TreeVisitor() = default;
    virtual std::unique_ptr<TreeVisitor> clone() const = 0;

    enum class NameVerdict : char {
        Enter,    // visited and, if the walk can, entered
        LeaveOut, // neither visited nor entered, nor anything below it
        Visit,    // visited, never opened
    };
    // A subdirectory as its parent lists it, before the walk asks the system anything about it.
    virtual NameVerdict byName(std::string_view name) = 0;
    // Whether the directory at path (as the system names it) is left out with everything below it.
    virtual bool leavesOut(const std::string& path) = 0;
    // The directory at path belongs to the tree: its record goes to the end of records, which the walk
    // hands to TreeWalkOutput::write in walk order.
    virtual void found(const std::string& path, std::string& records) = 0;
    // Asked before each directory; true ends the walk as a loss.
    virtual bool interrupted() = 0;
};

// Where a walk's results go. write and tooLong are called on walkTree's thread, in walk order.
class TreeWalkOutput
{
  public:
    virtual ~TreeWalkOutput() = default;
    // Records of the visitors, in walk order; false ends the walk as a loss.
    virtual bool write(std::string_view records) = 0;
    // A directory whose path is longer than the kernel takes (QOP_MAXPATH - 1 bytes): no record, nothing
    // below it walked.
    virtual void tooLong(const std::string& path) = 0;
    // Once, from any walker's thread: the walk lost part of the tree and ends. err is what a directory
    // where, which could not be opened or read, failed with; 0 after an interruption or a refused write.
    virtual void lost(int err, const std::string& where) = 0;
};

// Visits root and every directory below it (symbolic links are not followed) depth first, each before
// those below it, the subdirectories of each in the byte order of their names. Directories that are gone
// or may not be read are left out as a matter of course. So is everything inside the kernel's windows
// and mount triggers (proc, sysfs, autofs, ...) and, unless enterRemote or root lies on one, inside
// network and FUSE file systems; their mount points are visited. Changes the current directory to root.
// False when root cannot be entered or named, or when part of the tree was lost.
bool walkTree(const std::string& root, TreeVisitor& visitor, TreeWalkOutput& output, bool enterRemote);
