// The tree browser's start on a big tree: reads each tree file given into a tree as the browser does,
// sorts it and lays it out, several times, and prints the processor time of each phase (the smallest
// and the median of the runs: the wall-clock time on a shared machine says more about the neighbours).
//
// usage: tree_bench [-r RUNS] TREEFILE...
#include "browser/layout.h"
#include "browser/tree.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 7;
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "-r") == 0) {
        runs = std::max(1, std::atoi(argv[a + 1]));
        a += 2;
    }
    if (a >= argc) {
        std::fprintf(stderr, "usage: %s [-r RUNS] TREEFILE...\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    for (; a < argc; ++a) {
        std::vector<double> phases[4];
        std::size_t nodes = 0, bytes = 0;
        for (int run = 0; run < runs; ++run) {
            // The browser reads and sorts in one call, which links the families only once; reading alone
            // links them as it goes.
            double t0 = cpuMs();
            {
                auto root = createRootNode();
                buildTreeFromFile(argv[a], root.get(), false);
                const double t1 = cpuMs();
                bytes = root->tree().bytesUsed();
                phases[0].push_back(t1 - t0);
            }
            t0 = cpuMs();
            auto root = createRootNode();
            buildSortedTree({{argv[a], false, {}}}, root.get());
            const double t1 = cpuMs();
            layoutTree(root.get(), 0);
            const double t2 = cpuMs();
            phases[1].push_back(t1 - t0);
            phases[2].push_back(t2 - t1);
            phases[3].push_back(t2 - t0);
            nodes = root->tree().nodeCount();
        }
        std::printf("%s: %zu directories, %.1f bytes each when built\n", argv[a], nodes,
                    static_cast<double>(bytes) / static_cast<double>(nodes));
        const char* names[] = {"read", "read+sort", "layout", "total"};
        for (int p = 0; p < 4; ++p) {
            std::sort(phases[p].begin(), phases[p].end());
            std::printf("  %-7s min %7.1f ms  median %7.1f ms\n", names[p], phases[p].front(),
                        phases[p][phases[p].size() / 2]);
        }
    }
    return 0;
}
