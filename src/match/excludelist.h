// What a disk scan leaves out: exclude entries with a '/' are path patterns, entries without one name
// directories wherever they stand; prune names are directories written but never entered.
#pragma once

#include "match/patternlist.h"

#include <bitset>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Directory names, looked up once for every directory a walk meets: plain names in a hash set, told
// apart first by their lengths, so that a lookup allocates nothing and most cost a bit test. A name
// with a wildcard or a backslash is a pattern. Names are compared exactly, byte for byte (as find's
// -name and updatedb's PRUNENAMES do): a name on Linux is its bytes, ".git" is not ".GIT".
//
// Its patterns fold the names they are given into buffers of their own: threads that look up names at
// once each use their own copy.
class NameSet
{
  public:
    NameSet() = default;
    explicit NameSet(const std::vector<std::string>& names);

    void add(std::string_view name);
    bool empty() const { return literal_.empty() && patterns_.empty(); }
    bool holds(std::string_view name) const
    {
        if (name.size() < lengths_.size() && lengths_[name.size()] && literal_.find(name) != literal_.end())
            return true;
        return !patterns_.empty() && holdsByPattern(name);
    }

  private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    bool holdsByPattern(std::string_view name) const;

    std::unordered_set<std::string, Hash, std::equal_to<>> literal_;
    // Lengths of the plain names; a name of 256 bytes or more is none on Linux.
    std::bitset<256> lengths_;
    std::vector<WildcardPattern> patterns_;
};

// A scan's exclude list split by what each entry names.
class ExcludeList
{
  public:
    ExcludeList() = default;
    explicit ExcludeList(const std::vector<std::string>& entries);

    bool empty() const { return paths_.empty() && names_.empty(); }
    // A path entry covers path (the entry's match or something below it; case ignored).
    bool excludesPath(std::string_view path) const
    {
        return !paths_.empty() && paths_.coveringIndex(path) != -1;
    }
    // A directory of this name is left out wherever it stands.
    bool excludesName(std::string_view name) const { return names_.holds(name); }
    // For a path that no walk reached: a path entry covers it or one of its components is a name entry.
    bool covers(std::string_view path) const;

  private:
    PatternList paths_;
    NameSet names_;
};

// Whether an exclude entry names directories by their name alone: it holds no '/'.
inline bool isNameEntry(std::string_view entry)
{
    return entry.find('/') == std::string_view::npos;
}
