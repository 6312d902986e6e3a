// The chooser's filter mode on a big list: types a sequence of keys into the full-screen chooser's state,
// as the curses layer would, and prints the processor time of each key (narrowing the list and computing
// the page that shows it), the smallest of the runs.
//
// usage: filter_bench [-r RUNS] [COUNT]   (1,001,000 entries by default, in the C.UTF-8 locale)
#include "display/filter.h"
#include "display/page.h"
#include "match/wildcard.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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
    int runs = 3;
    int a = 1;
    if (a + 1 < argc && std::strcmp(argv[a], "-r") == 0) {
        runs = std::max(1, std::atoi(argv[a + 1]));
        a += 2;
    }
    const long count = a < argc ? std::atol(argv[a]) : 1001000;
    if (!std::setlocale(LC_ALL, "C.UTF-8")) std::fprintf(stderr, "no C.UTF-8 locale: bytes are compared\n");

    // The matches of qop 'c*' in bench/chooser.sh, sorted as the chooser sorts them.
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(count));
    char buf[64];
    for (long i = 0; static_cast<long>(paths.size()) < count; ++i) {
        std::snprintf(buf, sizeof buf, "/srv/c%03ld", i % 1000);
        paths.emplace_back(buf);
        for (long j = 0; j < 1000 && static_cast<long>(paths.size()) < count; ++j) {
            std::snprintf(buf, sizeof buf, "/srv/c%03ld/Caf\xc3\xa9-c%03ld", i % 1000, j);
            paths.emplace_back(buf);
        }
    }
    std::sort(paths.begin(), paths.end());
    const std::vector<std::string_view> entries(paths.begin(), paths.end());

    const std::vector<int> keys = {'/',
                                   'c',
                                   '0',
                                   '1',
                                   ' ',
                                   'c',
                                   '9',
                                   '9',
                                   ' ',
                                   'e',
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_BACKSPACE,
                                   TKEY_UP,
                                   TKEY_PPAGE};
    std::vector<double> best(keys.size(), 1e18);
    double bestIdle = 1e18;
    for (int r = 0; r < runs; ++r) {
        EntryFilter filter(entries, true, false, CODEPAGE_UTF8);
        ChooserState st;
        st.count = static_cast<int>(entries.size());
        st.filter = &filter;
        setChooserScreen(st, 30, 100);
        placePage(st, true);
        // The chooser folds the entries while it waits for the first keys.
        const double idle = cpuMs();
        while (filter.foldSome(50000))
            ;
        bestIdle = std::min(bestIdle, cpuMs() - idle);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const double start = cpuMs();
            chooserKey(st, keys[k]);
            placePage(st, false);
            const ChooserScreen screen = pageScreen(st, entries, -1, CountLine::Wild);
            best[k] = std::min(best[k], cpuMs() - start);
            if (screen.input.empty()) return 1;
        }
    }
    std::printf("Filter mode on %zu entries, processor time per key (smallest of %d runs):\n", entries.size(),
                runs);
    std::printf("  folding ahead, while no key is pressed: %.2f ms\n", bestIdle);
    double worst = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::printf("  %-6s %8.2f ms\n", keyName(keys[k]).c_str(), best[k]);
        worst = std::max(worst, best[k]);
    }
    std::printf("  worst  %8.2f ms\n", worst);
    return 0;
}
