#include "sys/path.h"

#include <algorithm>
#include <cstring>

namespace {

// Only '/' separates: on this system a backslash is an ordinary character of a name, and reading it
// as a separator would send the shell to the wrong directory and rewrite such names in tree files.
bool isSep(char c)
{
    return c == '/';
}

// Writes the normal form of in[0, n) to out and gives its length, at most limit bytes. out may be in
// itself: every byte is written at or before the byte being read, except after a drive prefix with no
// separator behind it ("c:x" becomes "c:/x"), which the caller reads from a copy.
std::size_t normalise(const char* in, std::size_t n, char* out, std::size_t limit)
{
    const std::string_view whole(in, n);
    std::size_t w = 0, i = 0;
    auto put = [&](char c) {
        if (w < limit) out[w++] = c;
    };

    if (hasDrivePrefix(whole)) {
        char letter = in[0];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        put(letter);
        put(':');
        i = 2;
    }
    const std::string_view rest = whole.substr(i);
    if (!rest.empty() && isSep(rest[0])) {
        put('/');
        ++i;
    } else if (rest.size() >= 2 && rest[0] == '.' && isSep(rest[1])) {
        put('.');
        put('/');
        i += 2;
    }

    while (i < n) {
        if (w >= limit) break;
        const char c = in[i];
        if (isSep(c)) {
            ++i;
            continue;
        }
        if (c == '.' && (i + 1 == n || isSep(in[i + 1]))) {
            ++i;
            continue;
        }
        if (w > 0 && out[w - 1] != '/') put('/');
        std::size_t end = i;
        while (end < n && !isSep(in[end]))
            ++end;
        const std::size_t len = std::min(end - i, limit - w); // what does not fit is cut off
        std::memmove(out + w, in + i, len);
        w += len;
        i = end;
    }
    return w;
}

} // namespace

void qop_fixpath(std::string& path, std::size_t size)
{
    if (size == 0) return;
    const std::string_view given = cstrView(path);
    if (given.substr(hasDrivePrefix(given) ? 2 : 0) == ".") return; // "." and "c:." stay as given
    const std::size_t limit = size - 1;
    const std::size_t n = given.size();
    std::size_t w;
    if (hasDrivePrefix(given) && n > 2 && !isSep(given[2]) &&
        !(n > 3 && given[2] == '.' && isSep(given[3]))) {
        // A separator goes in behind the drive: the result may be one byte longer than the path.
        const std::string copy(given);
        path.resize(n + 1);
        w = normalise(copy.data(), n, path.data(), limit);
    } else {
        // In place: normalising line after line allocates nothing.
        w = normalise(path.data(), n, path.data(), limit);
    }
    path.resize(w);
    if (w == 2 && path[1] == ':' && hasDrivePrefix(path) && w < limit) path.push_back('/');
    if (w == 0 && limit > 0) path.push_back('/');
}

bool isCanonicalPath(std::string_view path)
{
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/' || path.substr(path.size() - 2) == "/.") return false;
    // One pass: no NUL, no "//", no "/./".
    char prev = '/', beforePrev = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\0' || (c == '/' && (prev == '/' || (prev == '.' && beforePrev == '/')))) return false;
        beforePrev = prev;
        prev = c;
    }
    return true;
}
