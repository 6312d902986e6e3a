// libFuzzer target for the browser's tree: a fuzzed tree file built into the tree (read, then sorted; and
// read and sorted in one call, as the browser does) and dumped as -gd prints it gives the same text as
// the file's lines, normalised and sorted, inserted one by one; every
// path of the file is found again in the tree. The two trees are built one after the other, so that the
// second takes the block that the first released, as a rebuilt browser's tree does.
#include "browser/flags.h"
#include "browser/layout.h"
#include "browser/tree.h"
#include "input_file.h"
#include "lines.h"
#include "sys/messages.h"
#include "sys/path.h"

#include <algorithm>
#include <clocale>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 13;

// The memory file that the dump is printed into.
int dumpFile = -1;

// The dump as -gd prints it, read back from standard output, which is made the memory file each time:
// libFuzzer puts /dev/null there after starting the target when told to close standard output.
std::string dump(DirNode* root, int flags)
{
    sortTree(root);
    layoutTree(root, flags);
    check(dup2(dumpFile, 1) == 1 && ftruncate(1, 0) == 0 && lseek(1, 0, SEEK_SET) == 0);
    dumpTree(root, flags);
    flushOutput();
    std::string out(static_cast<std::size_t>(lseek(1, 0, SEEK_CUR)), '\0');
    check(pread(1, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Names are laid out by their widths: UTF-8 where the system has it.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
    dumpFile = memfd_create("qop-fuzz-dump", MFD_CLOEXEC);
    check(dumpFile >= 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // Byte 0: how the tree is drawn (compact, ASCII, wide line drawing). Then the tree file.
    const int flags =
        BROWSER_DUMP | (data[0] & (BROWSER_ASCII | BROWSER_COMPACT | BROWSER_CJK | BROWSER_GRAPHICS));
    InputFile file(data + 1, size - 1);
    std::unique_ptr<DirNode> fromFile = createRootNode();
    const std::size_t notAbsoluteLine = buildTreeFromFile(file.path(), fromFile.get(), true);
    const std::string got = dump(fromFile.get(), flags);
    {
        // The browser reads and sorts in one call, in which only the sort puts some nodes in their
        // families.
        std::unique_ptr<DirNode> sorted = createRootNode();
        buildSortedTree({{file.path(), true, {}}}, sorted.get());
        check(dump(sorted.get(), flags) == got);
    }

    // Every line that begins with '/' is a path; the first other one is numbered.
    std::vector<std::string> paths;
    std::size_t firstNotAbsolute = 0;
    for (auto& [line, number] :
         numberedReaderLines(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1))) {
        line.resize(cstrView(line).size());
        if (line.empty()) continue;
        if (line[0] != '/') {
            if (firstNotAbsolute == 0) firstNotAbsolute = static_cast<std::size_t>(number);
            continue;
        }
        normalisePath(line, QOP_MAXPATH);
        paths.push_back(std::move(line));
    }
    // Every path leads to a node whose path is the path's components.
    for (const std::string& p : paths) {
        std::string want;
        for (std::size_t i = 0; i < p.size();) {
            const std::size_t slash = std::min(p.find('/', i), p.size());
            if (slash > i) want += "/" + p.substr(i, slash - i);
            i = slash + 1;
        }
        if (want.empty()) want = "/";
        if (want.size() < QOP_MAXPATH) check(getNodePath(locatePath(p, fromFile.get())) == want);
    }
    fromFile.reset();
    check(notAbsoluteLine == firstNotAbsolute);

    std::sort(paths.begin(), paths.end());
    const std::unique_ptr<DirNode> byPath = createRootNode();
    for (const std::string& p : paths)
        addPathToTree(p, byPath.get());
    check(dump(byPath.get(), flags) == got);
    return 0;
}
