// libFuzzer target for the line reader: any bytes read back as the lines they hold, CRs dropped, a
// byte-order mark consumed, a line longer than any path skipped.
#include "input_file.h"
#include "lines.h"
#include "sys/linereader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A few buffers' worth: enough for over-long lines and the block refills of the reader.
constexpr std::size_t INPUT_LIMIT = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INPUT_LIMIT) return 0;
    InputFile file(data, size);
    // One reader for every input, as a run that reads several files with one: its buffer, sized for
    // the first file, must serve the bigger ones that follow.
    static LineReader reader;
    check(reader.open(file.path(), false));
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = markLength(input);
    check(reader.encoding() == (mark == 3 ? ENC_UTF8 : mark == 0 ? ENC_NONE : input[0] == '\xFF' ? 1 : 2));

    const std::vector<std::pair<std::string, long>> expected = numberedReaderLines(input);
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
