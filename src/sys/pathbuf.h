// The size of a path: what the kernel takes (PATH_MAX, the NUL included), and copies bounded by it.
#pragma once

#include <climits>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// A path has at most QOP_MAXPATH - 1 bytes: the kernel refuses a longer one in every call that takes a
// path, so a longer line in a list file names no directory that could be entered.
inline constexpr std::size_t QOP_MAXPATH = PATH_MAX;

// dst = src, cut to size - 1 bytes.
inline void boundedCopy(std::string& dst, std::string_view src, std::size_t size = QOP_MAXPATH)
{
    dst.assign(src.substr(0, size > 0 ? size - 1 : 0));
}

// dst += src, the result cut to size - 1 bytes.
inline void boundedAppend(std::string& dst, std::string_view src, std::size_t size = QOP_MAXPATH)
{
    std::size_t limit = size > 0 ? size - 1 : 0;
    if (dst.size() >= limit) return;
    dst.append(src.substr(0, limit - dst.size()));
}

// The text of a C string held in a byte buffer: everything before the first NUL.
inline std::string_view cstrView(std::string_view bytes)
{
    std::size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// The bytes of text as the unsigned values that byte tables and range tests take.
inline std::span<const unsigned char> bytesOf(std::string_view chars)
{
    return {reinterpret_cast<const unsigned char*>(chars.data()), chars.size()};
}
