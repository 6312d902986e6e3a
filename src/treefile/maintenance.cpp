#include "treefile/maintenance.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/path.h"
#include "sys/removetree.h"
#include "treefile/listfile.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>

void addCurPathToFile(const std::string& file, bool parents)
{
    std::string path;
    if (!getCurPath(path)) return;
    updateDataFile(
        file, {},
        [&](OutputFile& out) {
            out.print("%s\n", path.c_str());
            printInfo("%s added to file %s\n", path.c_str(), file.c_str());
            if (parents) {
                for (;;) {
                    std::size_t slash = path.rfind('/');
                    if (slash == std::string::npos) break;
                    path.resize(slash);
                    if (path.find('/') == std::string::npos) break;
                    out.print("%s\n", path.c_str());
                    printInfo("%s added to file %s\n", path.c_str(), file.c_str());
                }
            }
            return true;
        },
        false, Update::Extend);
}

void mkDirAndAdd(std::string& dir, const std::string& treefile)
{
    normalisePath(dir);
    if (!reportIfFailed(makeDirectory(dir, 0777))) return;
    std::string remembered;
    bool haveCwd = getCurrentDirectory(remembered);
    if (reportIfFailed(changeDirectory(dir))) addCurPathToFile(treefile, false);
    if (haveCwd) reportIfFailed(changeDirectory(remembered));
}

namespace {

// y/Y goes on, n/N stops; a line feed alone or any other answer asks again. The end of the input
// counts as no: nothing more can be asked.
bool confirmRemoval(const std::string& dir)
{
    for (;;) {
        printInfo("Recursively remove %s? Are you sure? y/n :", dir.c_str());
        flushOutput();
        int c = std::getchar();
        if (c == EOF) return false;
        if (c == '\n') continue;
        for (int rest = c; rest != EOF && rest != '\n';)
            rest = std::getchar();
        if (c == 'y' || c == 'Y') return true;
        if (c == 'n' || c == 'N') return false;
    }
}

} // namespace

bool rmDirAndClean(std::string& dir, const std::string& treefile, bool recursive, bool assumeYes)
{
    normalisePath(dir);
    if (!isDirectory(dir, false)) {
        printInfo("%s is not a directory.\n", dir.c_str());
        return false;
    }
    std::string remembered;
    bool haveCwd = getCurrentDirectory(remembered);
    // Only to learn its absolute path: a directory that cannot be entered is reported by what fails
    // with it.
    if (changeDirectory(dir)) {
        std::string abs;
        if (getCurrentDirectory(abs)) {
            normalisePath(abs);
            dir = abs;
        }
        if (haveCwd) reportIfFailed(changeDirectory(remembered));
    }
    if (recursive) {
        // Refused before the question, so that no answer can lead to it.
        if (refusedAsRoot(dir)) return false;
        // What the user says yes to is this directory, not whatever bears its name afterwards.
        std::optional<DirIdentity> confirmed = identifyDirectory(dir);
        if (!confirmed) return false;
        if (!assumeYes && !confirmRemoval(dir)) return false;
        if (haveCwd) reportIfFailed(changeDirectory(remembered));
        TreeRemoval removal = removeTree(dir, *confirmed);
        if (haveCwd) reportIfFailed(changeDirectory(remembered));
        if (!removal.started) return false;
        // What went leaves the tree file, what is left stays; why it was left has been said.
        if (!removal.emptied) {
            rmDirFromTreeFile(treefile, dir, removal.left);
            return false;
        }
        if (!reportIfFailed(removeDirectory(dir))) {
            rmDirFromTreeFile(treefile, dir, {{dir, false}});
            return false;
        }
    } else if (!reportIfFailed(removeDirectory(dir))) {
        return false;
    }
    printInfo("Removed directory %s\n", dir.c_str());
    rmDirFromTreeFile(treefile, dir);
    return true;
}

void rmDirFromTreeFile(const std::string& treefile, const std::string& path,
                       const std::vector<LeftDirectory>& left)
{
    PathList set;
    updateDataFile(
        treefile,
        [&] {
            if (readListFile(treefile, set, false) < 0) return false;
            rmDirFromList(path, set, left);
            return true;
        },
        [&](OutputFile& out) { return writeList(out, set); });
}

void rmDirFromList(const std::string& path, PathList& set, const std::vector<LeftDirectory>& left)
{
    std::string dir = path;
    normalisePath(dir, dir.size() + 1);
    // Literal and case-exact: the directory and what lies below it, never a name it merely matches
    // as a pattern or without regard to case. The root keeps its one slash.
    std::string below = dir.back() == '/' ? dir : dir + "/";
    std::unordered_set<std::string_view> kept, keptWithAllBelow;
    for (const LeftDirectory& l : left)
        (l.whole ? keptWithAllBelow : kept).insert(l.path);
    auto isKept = [&](std::string_view e) {
        if (kept.contains(e) || keptWithAllBelow.contains(e)) return true;
        if (keptWithAllBelow.empty()) return false;
        for (std::size_t slash = e.find('/', below.size() - 1); slash != std::string_view::npos;
             slash = e.find('/', slash + 1))
            if (keptWithAllBelow.contains(e.substr(0, slash))) return true;
        return false;
    };
    std::erase_if(set.array,
                  [&](const std::string& e) { return (e == dir || e.starts_with(below)) && !isKept(e); });
    set.index.reset();
}
