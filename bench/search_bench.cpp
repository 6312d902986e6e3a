// The tree browser's search on a big tree: builds the tree of a tree file as the browser does and times
// searches that visit every directory (a pattern that matches nothing wraps round the whole view), in
// the locale of the environment, with diacritics regarded and ignored. Prints the median processor time
// of 7 runs (the wall-clock time on a shared machine says more about the neighbours).
//
// usage: search_bench TREEFILE PATTERN...
#include "browser/layout.h"
#include "browser/search.h"
#include "browser/tree.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TREEFILE PATTERN...\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    auto root = createRootNode();
    buildTreeFromFile(argv[1], root.get(), false);
    sortTree(root.get());
    layoutTree(root.get(), 0);
    for (int a = 2; a < argc; ++a) {
        for (bool ignoreDiacritics : {false, true}) {
            std::vector<double> ms;
            DirNode* found = nullptr;
            for (int run = 0; run < 7; ++run) {
                timespec start, stop;
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
                found = searchForward(argv[a], root.get(), false, true, ignoreDiacritics);
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &stop);
                ms.push_back(static_cast<double>(stop.tv_sec - start.tv_sec) * 1e3 +
                             static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e6);
            }
            std::sort(ms.begin(), ms.end());
            std::printf("  /%-12s %-3s %8.1f ms  %s\n", argv[a], ignoreDiacritics ? "-I" : "",
                        ms[ms.size() / 2], found == root.get() ? "(no match)" : getNodePath(found).c_str());
        }
    }
    return 0;
}
