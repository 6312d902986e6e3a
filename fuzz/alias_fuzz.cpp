// libFuzzer target for the alias file: lookups and the listing read any file without fault, and every
// directory found is the rest of a line of the file.
#include "input_file.h"
#include "sys/pathbuf.h"
#include "treefile/alias.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t INPUT_LIMIT = 1 << 14;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The listing goes to standard output; the checks look at the lists.
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > INPUT_LIMIT) return 0;
    // First byte: how long the looked-up name is (taken from the start of the file) and wild-only.
    std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string name(file.substr(0, std::min<std::size_t>(data[0] & 0x7F, file.size())));
    const int wildOnly = data[0] >> 7;
    InputFile input(data + 1, size - 1);
    MatchList perfect, wild;
    searchAliasFile(name, input.path(), perfect, wild, wildOnly);
    check((wildOnly ? perfect : wild).empty());
    const MatchList& found = wildOnly ? wild : perfect;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string_view dir = found[i];
        check(!dir.empty() && dir.size() < QOP_MAXPATH && dir[0] != ' ');
        check(dir.find('\n') == std::string::npos && dir.find('\r') == std::string::npos);
    }
    printAliases(input.path());
    std::fflush(stdout);
    return 0;
}
