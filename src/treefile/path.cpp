/*
 * Rewrites a path in one left-to-right pass: the drive and a leading separator or "./" are settled
 * first, then the components are copied with single slashes between them.
 */
#include "treefile/path.h"

namespace {

bool isSep(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

void qop_fixpath(std::string& path, std::size_t size)
{
    if (size == 0) return;
    const std::string in(cstrView(path));
    const std::size_t limit = size - 1;
    std::string out;
    out.reserve(in.size() + 2);
    std::size_t i = 0;
    // Bytes beyond the limit are dropped here, so the result stays within size - 1.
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
    std::string_view rest(in.data() + i, in.size() - i);
    if (!rest.empty() && isSep(rest[0])) {
        put('/');
        ++i;
    } else if (rest == ".") {
        return; // "." and "c:." stay exactly as given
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
        // Only a lone "." goes: a/./b gives a/b, while ".." is copied.
        if (c == '.' && (i + 1 == in.size() || isSep(in[i + 1]))) {
            ++i;
            continue;
        }
        // Written before a component, not after it, so a\b// gives a/b, and c:foo gives c:/foo.
        if (!out.empty() && out.back() != '/') put('/');
        while (i < in.size() && !isSep(in[i])) {
            put(in[i]);
            ++i;
        }
    }

    if (out.size() == 2 && out[1] == ':' && hasDrivePrefix(out)) put('/');
    // Empty input becomes the root, if the limit leaves room.
    if (out.empty()) put('/');
    path = std::move(out);
}
