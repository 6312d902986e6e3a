// libFuzzer target for the line reader: any bytes read back as the lines they hold, CRs dropped, a
// byte-order mark consumed, a line longer than any path skipped.
#include "input_file.h"
#include "sys/linereader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A few buffers' worth: enough for over-long lines and the block refills of the reader.
constexpr std::size_t INPUT_LIMIT = 1 << 16;

std::size_t markLength(std::string_view s)
{
    if (s.starts_with("\xEF\xBB\xBF")) return 3;
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return 2;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INPUT_LIMIT) return 0;
    InputFile file(data, size);
    LineReader reader;
    check(reader.open(file.path(), false));
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = markLength(input);
    check(reader.encoding() == (mark == 3 ? ENC_UTF8 : mark == 0 ? ENC_NONE : input[0] == '\xFF' ? 1 : 2));

    // What the lines must be, with their numbers: the text after the mark split at LF, CRs removed,
    // a line longer than a path left out, no line after the last LF.
    std::vector<std::pair<std::string, long>> expected;
    std::string line;
    long number = 0;
    auto end = [&] {
        ++number;
        if (line.size() <= QOP_MAXPATH - 1) expected.emplace_back(line, number);
        line.clear();
    };
    for (std::size_t i = mark; i < size; ++i) {
        if (input[i] == '\n')
            end();
        else if (input[i] != '\r')
            line += input[i];
    }
    if (mark < size && input.back() != '\n') end();

    std::vector<std::pair<std::string, long>> got;
    std::string_view l;
    while (reader.next(l)) {
        check(l.size() <= QOP_MAXPATH - 1);
        got.emplace_back(std::string(l), reader.lineNumber());
    }
    check(!reader.error());
    check(got == expected);
    check(reader.close());
    return 0;
}
