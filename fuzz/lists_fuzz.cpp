// libFuzzer target for the lists a run reads: the QOP* list variables (QOPSCAN, QOPEXCLUDE, QOPBAN and
// QOPFILTER, split at ';'), the list files read whole (the ban file, the roots file beside the tree
// file), and the compiled ban and filter lists that every candidate is checked against. Every entry is
// a piece or a line of the input, normalised; the compiled lists answer as their entries' patterns do.
#include "driver/entry.h"
#include "input_file.h"
#include "lines.h"
#include "match/patternlist.h"
#include "match/wildcard.h"
#include "sys/path.h"
#include "treefile/listfile.h"
#include "treefile/pathlist.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 12;

std::string normalised(std::string_view piece)
{
    std::string p(cstrView(piece).substr(0, QOP_MAXPATH - 1));
    normalisePath(p);
    return p;
}

// The list a variable holds: its pieces between ';', empty ones and those over 1025 bytes left out.
std::vector<std::string> pieces(std::string_view value, bool filter)
{
    std::vector<std::string> out;
    for (;;) {
        const std::size_t semi = value.find(';');
        const std::string_view piece = value.substr(0, semi);
        if (!piece.empty() && piece.size() <= 1025)
            out.push_back(normalised(filter ? "*" + std::string(piece) + "*" : std::string(piece)));
        if (semi == std::string_view::npos) return out;
        value.remove_prefix(semi + 1);
    }
}

// How a compiled list must answer for path, from its entries one by one.
void checkCompiled(const PathList& list, std::string_view path)
{
    const PatternList compiled(list.array);
    long covering = -1;
    bool any = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const bool whole = WildcardPattern(list.array[i], true, false).matches(path);
        any = any || whole;
        if (covering < 0 && (whole || WildcardPattern(list.array[i] + "/*", true, false).matches(path)))
            covering = static_cast<long>(i);
    }
    check(compiled.empty() == list.array.empty());
    check(compiled.coveringIndex(path) == covering);
    check(compiled.matchesAny(path) == any);
    check(compiled.filtersOut(path) == (!list.array.empty() && !any));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("LC_ALL", "C", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // Byte 0: the code page and whether the value is a filter. Then the value, a NUL, a path to check
    // against the compiled list, a NUL, and a list file.
    setenv("QOPCODEPAGE", (data[0] & 1) ? "65001" : "1252", 1);
    const bool filter = data[0] & 2;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string value(nextField(rest));
    const std::string path(nextField(rest));

    PathList list;
    (filter ? addFilterList : addPathList)(list, value.c_str());
    check(list.array == pieces(value, filter));
    for (const std::string& entry : list.array) {
        check(!entry.empty() && entry.size() < QOP_MAXPATH);
        check(normalised(entry) == entry);
    }
    checkCompiled(list, path);

    // A list file: every non-empty line, normalised; canonical lines are taken as they stand.
    InputFile file(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    PathList read;
    check(readListFile(file.path(), read, true) == (rest.starts_with("\xEF\xBB\xBF") ? 3
                                                    : rest.starts_with("\xFF\xFE")   ? 1
                                                    : rest.starts_with("\xFE\xFF")   ? 2
                                                                                     : 0));
    std::vector<std::string> want;
    for (const std::string& line : readerLines(rest))
        if (!line.empty()) want.push_back(normalised(line));
    check(read.array.size() == want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        check(cstrView(read.array[i]) == cstrView(want[i]));
    checkCompiled(read, path);
    return 0;
}
