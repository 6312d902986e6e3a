/*
 * Recurses up to the nearest existing directory, then creates the missing ones on the way back; no
 * slash, or only a leading one, ends it.
 */
#include "sys/mkparents.h"
#include "sys/fs.h"

#include "sys/messages.h"
#include "sys/pathbuf.h"

void makeParentDirs(const std::string& file)
{
    std::string parent = file;
    std::size_t slash = parent.rfind('/');
    if (slash == std::string::npos) return;
    parent.resize(slash);
    if (parent.empty()) return;
    if (isDirectory(parent, true)) return;
    makeParentDirs(parent);
    if (reportIfFailed(makeDirectory(parent, 0777))) printInfo("creating directory %s\n", parent.c_str());
}
