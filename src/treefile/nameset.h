// The list of paths that every list file is read into and every match list is collected in.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using text = std::string;

// A list of paths. Membership tests (inNameset) ignore ASCII case; big lists keep a hash index of their
// folded elements so that collecting hundreds of thousands of matches stays linear.
struct nameset {
    std::vector<text> array;

    nameset() = default;
    nameset(const nameset& other) : array(other.array) {}
    nameset& operator=(const nameset& other)
    {
        array = other.array;
        index.reset();
        return *this;
    }
    nameset(nameset&&) = default;
    nameset& operator=(nameset&&) = default;

    std::size_t size() const { return array.size(); }

    // Internal: folded copies of the elements, built on demand.
    mutable std::unique_ptr<std::unordered_set<std::string>> index;
};

void addToNamesetArray(std::string_view t, nameset& set);
std::size_t getSizeOfNamesetArray(const nameset& set);
// The element at position, or null beyond the end.
const text* elementAtNamesetArray(std::size_t position, const nameset& set);
bool isEmptyNamesetArray(const nameset& set);
void removeFromNamesetArray(std::size_t position, nameset& set);
// Any element equal to t with ASCII letters folded to lower case.
bool inNameset(std::string_view t, const nameset& set);
// Position of the first element equal to t byte for byte; -1 when none.
long indexInNameset(std::string_view t, const nameset& set);
// Ascending byte-wise order (unsigned bytes; a text before every longer text it begins).
void sortNameset(nameset& set);

// ASCII-only lower-casing; bytes from 0x80 up and every other byte stay.
inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string asciiFolded(std::string_view s);
