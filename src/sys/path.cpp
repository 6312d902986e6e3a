#include "sys/path.h"

#include <algorithm>

namespace {

// Only '/' separates: on this system a backslash is an ordinary character of a name, and reading it
// as a separator would send the shell to the wrong directory and rewrite such names in tree files.
bool isSep(char c)
{
    return c == '/';
}

} // namespace

void qop_fixpath(std::string& path, std::size_t size)
{
    if (size == 0) return;
    // The input is copied aside and the result written back into path; both keep their capacity, so
    // normalising line after line allocates nothing.
    static thread_local std::string work;
    work.assign(cstrView(path));
    const std::string_view in(work); // a local view: its data and size stay in registers while out grows
    if (in.substr(hasDrivePrefix(in) ? 2 : 0) == ".") return; // "." and "c:." stay as given
    const std::size_t limit = size - 1;
    std::string& out = path;
    out.clear();
    std::size_t i = 0;
    auto put = [&](char c) {
        if (out.size() < limit) out.push_back(c);
    };

    if (hasDrivePrefix(in)) {
        char letter = in[0];
        if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
        put(letter);
        put(':');
        i = 2;
    }
    std::string_view rest = in.substr(i);
    if (!rest.empty() && isSep(rest[0])) {
        put('/');
        ++i;
    } else if (rest.size() >= 2 && rest[0] == '.' && isSep(rest[1])) {
        put('.');
        put('/');
        i += 2;
    }

    while (i < in.size()) {
        if (out.size() >= limit) break;
        char c = in[i];
        if (isSep(c)) {
            ++i;
            continue;
        }
        if (c == '.' && (i + 1 == in.size() || isSep(in[i + 1]))) {
            ++i;
            continue;
        }
        if (!out.empty() && out.back() != '/') put('/');
        std::size_t end = i;
        while (end < in.size() && !isSep(in[end]))
            ++end;
        out.append(in.substr(i, std::min(end - i, limit - out.size()))); // what does not fit is cut off
        i = end;
    }

    if (out.size() == 2 && out[1] == ':' && hasDrivePrefix(out)) put('/');
    if (out.empty()) put('/');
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
