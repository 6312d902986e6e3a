#include "driver/request.h"

#include "browser/browser.h"
#include "browser/layout.h"
#include "browser/tree.h"
#include "display/display.h"
#include "display/linemode.h"
#include "driver/goscript.h"
#include "match/scanfile.h"
#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"
#include "treefile/alias.h"
#include "treefile/maintenance.h"
#include "treefile/path.h"
#include "treefile/scanner.h"

namespace {

bool canOpen(const std::string& path)
{
    int fd = openForReading(path, true);
    if (fd < 0) return false;
    closeReading(fd, path);
    return true;
}

void emptyEnding(RunSettings& rs)
{
    empty_qopgo(rs.gofile, rs.drive_changed, rs.drive, rs.use_GoScript, rs.verbose);
}

bool mayPrintArrow(const RunSettings& rs)
{
    return !rs.quiet && !rs.just_go;
}

// From step 6 of the change on: record the directory as the system names it, then write the go script.
void finishChange(RunSettings& rs, std::string d, const std::string* current)
{
    if (current) {
        std::string p = *current;
        qop_fixpath(p);
        if (p.find('/') != std::string::npos) {
            d = p;
            stack_add(rs.stack, p);
            stack_write(rs.stack, rs.stackfile);
        }
    }
    if (!escapeShellChars(d)) {
        emptyEnding(rs);
        return;
    }
    if (rs.just_go) printMsg("%s\n", d.c_str());
    writeGoFile(rs.gofile, rs.drive_changed, rs.drive, d, rs.use_GoScript, rs.verbose);
}

void goTo(RunSettings& rs, const std::string& d)
{
    if (rs.stdout_mode & STDOUT_DUMP) {
        printMsg("%s\n", d.c_str());
        emptyEnding(rs);
        return;
    }
    std::string p = d;
    changeDisk(p, rs.drive_changed, rs.drive, rs.home_defined);
    if (changeDirectory(d, false) != 0) {
        printInfo("Cannot change to %s\n", d.c_str());
        emptyEnding(rs);
        // Only a directory that is really gone leaves the tree file, not one that is merely closed.
        if (!rs.keep_paths && isGone(d)) rmDirFromTreeFile(rs.treefile, p);
        return;
    }
    if (!getCurrentDirectory(p)) {
        finishChange(rs, d, nullptr);
        return;
    }
    if (mayPrintArrow(rs)) printMsg("-> %s\n", d.c_str());
    finishChange(rs, d, &p);
}

void directChange(RunSettings& rs)
{
    if (rs.stdout_mode & STDOUT_DUMP) {
        printMsg("%s\n", rs.target.c_str());
        emptyEnding(rs);
        return;
    }
    std::string d = rs.target;
    if (mayPrintArrow(rs)) printMsg("-> %s\n", d.c_str());
    changeDisk(d, rs.drive_changed, rs.drive, rs.home_defined);
    changeDirectory(rs.target, false);
    std::string p;
    if (getCurrentDirectory(p))
        finishChange(rs, d, &p);
    else
        finishChange(rs, d, nullptr);
}

void stackChange(RunSettings& rs)
{
    std::string d = *rs.stack_target;
    if (mayPrintArrow(rs)) printMsg("-> %s\n", d.c_str());
    changeDisk(d, rs.drive_changed, rs.drive, rs.home_defined);
    if (!escapeShellChars(d)) {
        emptyEnding(rs);
        return;
    }
    if (rs.just_go) printMsg("%s\n", d.c_str());
    writeGoFile(rs.gofile, rs.drive_changed, rs.drive, d, rs.use_GoScript, rs.verbose);
    stack_write(rs.stack, rs.stackfile);
}

// Lays the tree out, then prints it (-gd) or lets the user browse it: the directory selected, if any.
std::optional<std::string> showTree(RunSettings& rs, dirnode* root)
{
    layoutTree(root, rs.browser_flags);
    if (rs.browser_flags & BROWSER_DUMP) {
        dumpTree(root, rs.browser_flags);
        return std::nullopt;
    }
    return treeBrowser(root, rs.home_defined, rs.ignore_case, rs.browser_flags, rs.ignore_diacritics);
}

void chooseFrom(RunSettings& rs, nameset& list, int perfect)
{
    if (list.size() == 1) {
        goTo(rs, list.array[0]);
        return;
    }
    if (rs.browser_flags & BROWSER_GRAPHICS) {
        std::unique_ptr<dirnode> root = createRootNode();
        buildTreeFromList(list, root.get());
        std::optional<std::string> d = showTree(rs, root.get());
        if (d)
            goTo(rs, *d);
        else
            emptyEnding(rs);
        return;
    }
    int number;
    if (rs.just_go)
        number = chooseNextMatch(&list, rs.home_defined);
    else
        number = chooseMatch(list, perfect, rs.numbers, rs.stdout_mode);
    if (number < 1 || static_cast<std::size_t>(number) > list.size()) {
        emptyEnding(rs);
        return;
    }
    std::string d = list.array[static_cast<std::size_t>(number - 1)];
    goTo(rs, d);
}

} // namespace

void scanIntoTreefile(RunSettings& rs)
{
    if (!rs.scan_dirs.array.empty()) {
        int append = 0;
        for (const text& dir : rs.scan_dirs.array) {
            std::string root = dir;
            scanDisk(root, rs.treefile, 0, append, rs.home_defined, rs.exclude_list);
            append = 1;
        }
    } else {
        scanDisk(rs.home_dir, rs.treefile, 0, 0, rs.home_defined, rs.exclude_list);
    }
}

namespace {

void search(RunSettings& rs)
{
    auto scan = [&](const std::string& file, bool relative) {
        scanfile(rs.target, file, rs.ignore_case, rs.perfect_matches, rs.wild_matches, rs.ban_list,
                 rs.filter_list, relative, rs.wild_match_only, rs.ignore_diacritics);
    };
    if (rs.use_main_treefile) scan(rs.treefile, false);
    if (canOpen(rs.extrafile)) scan(rs.extrafile, false);
    for (const text& f : rs.extra_treefiles.array)
        scan(f, false);
    for (const text& f : rs.relative_treefiles.array)
        scan(f, true);
    scanaliasfile(rs.target, rs.aliasfile, rs.perfect_matches, rs.wild_matches, rs.wild_match_only);
    rs.filter_list = nameset();
}

} // namespace

void changeDirectoryRequest(RunSettings& rs)
{
    if (!rs.stack_loaded) {
        stack_read(rs.stack, rs.stackfile);
        rs.stack_loaded = 1;
    }
    if (rs.target.empty() && !(rs.browser_flags & BROWSER_GRAPHICS))
        addToNamesetArray(rs.home_dir, rs.perfect_matches);
    if (rs.stack_target) {
        stackChange(rs);
        return;
    }
    if (rs.direct_cd && !rs.target.empty() && isDirectory(rs.target, true)) {
        directChange(rs);
        return;
    }
    changeDisk(rs.target, rs.drive_changed, rs.drive, rs.home_defined);
    if (rs.use_main_treefile && !canOpen(rs.treefile)) scanIntoTreefile(rs);
    if (rs.no_change && rs.target.empty()) {
        emptyEnding(rs);
        return;
    }

    if (!rs.target.empty()) {
        search(rs);
    } else if (rs.browser_flags & BROWSER_GRAPHICS) {
        std::unique_ptr<dirnode> root = createRootNode();
        if (rs.use_main_treefile) buildTreeFromFile(rs.treefile, root.get(), false);
        buildTreeFromFile(rs.extrafile, root.get(), true);
        for (const text& f : rs.extra_treefiles.array)
            buildTreeFromFile(f, root.get(), false);
        for (const text& f : rs.relative_treefiles.array)
            buildTreeFromFile(f, root.get(), false);
        sortTree(root.get());
        std::optional<std::string> d = showTree(rs, root.get());
        if (!d) {
            emptyEnding(rs);
            return;
        }
        addToNamesetArray(*d, rs.perfect_matches);
    }

    if (!rs.perfect_matches.array.empty()) {
        chooseFrom(rs, rs.perfect_matches, 1);
    } else if (!rs.direct_cd && rs.wild_matches.array.empty() && !rs.target.empty() &&
               isDirectory(rs.target, true)) {
        addToNamesetArray(rs.target, rs.perfect_matches);
        chooseFrom(rs, rs.perfect_matches, 1);
    } else if (rs.wild_matches.array.empty()) {
        if (!(rs.stdout_mode & STDOUT_DUMP)) {
            printInfo("No directory found matching %s\n", rs.target.c_str());
            printInfo("Perhaps you need to rescan the disk or path is banned.\n");
        }
        emptyEnding(rs);
    } else {
        chooseFrom(rs, rs.wild_matches, 0);
    }
}
