// Taking into a scan what other runs changed in its tree file while it walked the disk without the lock.
#pragma once

#include "sys/fd.h"
#include "sys/filemap.h"
#include "treefile/pathlist.h"

#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

class OutputFile;

// What other runs did to a tree file between two looks at it, as sets of lines: the views point into
// the maps the changes hold.
struct TreeFileChanges
{
    std::vector<std::string_view> added;   // lines it has now and had not, in the file's order, each once
    std::vector<std::string_view> removed; // lines it had and has no longer
    std::vector<std::shared_ptr<FileMap>> maps;

    bool empty() const { return added.empty() && removed.empty(); }
};

// The tree file as a scan found it before it began to walk, taken under the file's lock. The
// descriptor keeps the contents of that moment readable when another run replaces the file by rename;
// a run that appends in place (a visit) leaves them in front of what it appends. A hash of them tells
// whether they are still what they were.
class TreeFileSnapshot
{
  public:
    // A missing file is an empty one.
    void take(const std::string& treefile);
    // Under the lock: what changed since take(). A tree file that is gone now has nothing to give.
    // False, reported, when either state of the file cannot be read.
    bool changesIn(const std::string& treefile, TreeFileChanges& changes) const;

  private:
    Fd fd_;
    struct stat st_ = {};
    std::size_t hash_ = 0;
};

// Under the tree file's lock, in place of scan.close(): makes the scan's lines (written to scan, not
// yet committed) the tree file's, with the changes taken in as if they had been made after the scan.
// A line removed meanwhile (-r, -rmtree, a vanished directory dropped) goes, and the scan's lines
// below it with it. A line added meanwhile (a visit, -a, -m, another scan) joins unless the scan
// lists it; if it lies below one of the scan's roots, which the walk did not find it in, only while it
// is still a directory. Each line of keep joins like an added line, but only while it is a directory.
// False, reported, when the file could not be written; it is then left as it was.
bool commitMergedScan(OutputFile& scan, const std::string& treefile, const TreeFileChanges& changes,
                      const PathList& roots, const PathList& keep);
