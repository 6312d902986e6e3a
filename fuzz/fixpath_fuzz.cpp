// libFuzzer target for path normalisation: any path and buffer size give a canonical path within
// the size, and normalising it again changes nothing.
#include "input_file.h"
#include "sys/path.h"

#include <string>

namespace {

constexpr std::size_t INPUT_LIMIT = 4 * QOP_MAXPATH;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > INPUT_LIMIT) return 0;
    // The first two bytes choose the buffer size, from 0 to a little beyond the usual one.
    const std::size_t bufsize = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (QOP_MAXPATH + 64);
    // Paths are C strings: whatever follows a NUL is not part of them.
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    input.resize(input.find('\0') == std::string::npos ? input.size() : input.find('\0'));
    std::string path = input;
    normalisePath(path, bufsize);
    if (bufsize == 0) {
        check(path == input);
        return 0;
    }
    // "." is left exactly as it was, whatever the size.
    if (path == input && path == ".") return 0;
    check(path.size() <= bufsize - 1);
    if (path.empty()) return 0;
    // A result cut at the buffer may end in the middle of a component; a whole one is canonical.
    if (path.size() < bufsize - 1) {
        check(path.find("//") == std::string::npos);
        // Only "/" and "./" keep a slash at the end.
        check(path.back() != '/' || path == "/" || path == "./");
        std::string again = path;
        normalisePath(again, bufsize);
        check(again == path);
        // The scanner's shortcut must agree with the normaliser on every absolute path.
        if (path[0] == '/') check(isCanonicalPath(path));
    }
    return 0;
}
