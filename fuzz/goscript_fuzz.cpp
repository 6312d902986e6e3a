// libFuzzer target for the go script's shell word: read back by a simple model of a POSIX shell word it
// gives the path's exact bytes, no byte with a meaning to the shell stands bare, and no escaping
// backslash follows a byte that a double-byte character set could join it to. In a GBK locale (when one
// can be loaded) the check that bash and fish read the word back must hold for every path.
#include "input_file.h"
#include "shellhook/goscript.h"
#include "sys/pathbuf.h"

#include <clocale>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Paths are at most 4095 bytes; a little more covers the edges.
constexpr std::size_t INPUT_LIMIT = 4608;

bool localeLoaded = false;

// Bytes that end a word, start an expansion, a quote or a pattern in bash, zsh or fish.
bool special(unsigned char c)
{
    return c < 0x20 || std::strchr(" \t\n;&|<>()$`\"'*?[]{}\\", c) != nullptr;
}

// The word as a shell would read it: a backslash takes the next byte literally, single quotes take
// everything up to the next one literally; any other special byte is a failure.
std::optional<std::string> readWord(std::string_view word)
{
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c == '\\') {
            if (++i == word.size()) return std::nullopt;
            out += word[i];
        } else if (c == '\'') {
            std::size_t end = word.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            out.append(word.substr(i + 1, end - i - 1));
            i = end;
        } else if (special(c)) {
            return std::nullopt;
        } else {
            out += word[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    localeLoaded = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > INPUT_LIMIT) return 0;
    std::string_view path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    // Control characters never reach the shell: the go script is left empty for them.
    for (unsigned char c : bytesOf(path))
        if (c < 0x20) return 0;
    const std::string word = shellWord(path);
    const std::optional<std::string> back = readWord(word);
    check(back && *back == path);
    // The quote is never the second half of a character; the backslash may be, so it never follows a
    // byte from 0x80 up.
    for (std::size_t i = 1; i < word.size(); ++i)
        if (word[i] == '\\') check(static_cast<unsigned char>(word[i - 1]) < 0x80);
    if (localeLoaded) check(shellReadsBack(word));
    return 0;
}
