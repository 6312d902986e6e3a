// The list of paths that every list file is read into and every match list is collected in.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

using text = std::string;

// Hash and equality of texts with ASCII letters folded to lower case; they take string views too, so a
// lookup needs no folded copy.
struct FoldedHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept;
};
struct FoldedEqual
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// A list of paths. Membership tests (inNameset) ignore ASCII case; big lists keep a hash index of their
// elements under folding so that collecting hundreds of thousands of matches stays linear. Change the
// elements through the operations below: the index follows them (and notices when the array has been
// resized behind its back, but not an element rewritten in place).
struct nameset
{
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

    // Internal: the elements again, hashed under folding; built on demand.
    mutable std::unique_ptr<std::unordered_multiset<std::string, FoldedHash, FoldedEqual>> index;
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
