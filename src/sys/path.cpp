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
// itself: every byte is written at or before the byte being read.
std::size_t normalise(const char* in, std::size_t n, char* out, std::size_t limit)
{
    std::size_t w = 0, i = 0;
    auto put = [&](char c) {
        if (w < limit) out[w++] = c;
    };

    if (n > 0 && isSep(in[0])) {
        put('/');
        ++i;
    } else if (n >= 2 && in[0] == '.' && isSep(in[1])) {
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

void normalisePath(std::string& path, std::size_t size)
{
    if (size == 0) return;
    const std::string_view given = cstrView(path);
    if (given == ".") return; // stays as given
    const std::size_t limit = size - 1;
    // In place: normalising line after line allocates nothing.
    const std::size_t w = normalise(path.data(), given.size(), path.data(), limit);
    path.resize(w);
    if (w == 0 && limit > 0) path.push_back('/');
}

std::string fixedPath(std::string_view path)
{
    std::string p(path.substr(0, QOP_MAXPATH - 1));
    normalisePath(p);
    return p;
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

bool hasControlByte(std::string_view name)
{
    for (unsigned char c : bytesOf(name))
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}
