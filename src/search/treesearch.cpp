#include "search/treesearch.h"

#include "match/patternlist.h"
#include "match/unicode.h"
#include "sys/file.h"
#include "sys/linereader.h"
#include "sys/locale.h"
#include "sys/pathbuf.h"
#include "treefile/listfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define QOP_SIMD_X86 1
#endif

// A tree file of a million lines must be searched in about the time grep needs for it, which is less than
// handing every line to a line reader takes. So the search runs over whole blocks and looks only at the
// lines in which a base can begin with the leading literal characters of the name (found 32 bytes at a
// time where the processor allows); all other lines are skipped unseen.
// The file is read in blocks into one buffer, and only a matching line is copied out of it.
// Only plain data takes that path: whole lines without CRs, none too long, no byte-order mark, no
// read error. At the first block that is not plain the file is read again from that block on with the
// LineReader, which owns every rule about lines (and every report about them).
// In a UTF-8 locale a base that holds a byte from 0x80 up may fold to anything, so the block search
// also stops at every such byte and hands the line on when its base holds one; a base of
// ASCII alone is judged by its bytes as before.

namespace {

using Byte = unsigned char;

// The reader keeps a line whole when it has at most LIMIT bytes, and skips a longer one.
constexpr std::size_t LIMIT = QOP_MAXPATH - 1;

std::string_view afterLastSlash(std::string_view s)
{
    std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

bool hasHighByte(const unsigned char* p, const unsigned char* end)
{
    for (; p < end; ++p)
        if (*p >= 0x80) return true;
    return false;
}

// The raw bytes that compare equal to c.
struct ByteClass
{
    int entry = -1; // compare-table entry; -1: no class
    int count = 0;
    Byte bytes[256];

    void set(Byte c, const Byte* compare)
    {
        entry = compare[c];
        count = 0;
        for (int b = 0; b < 256; ++b)
            if (compare[b] == entry) bytes[count++] = static_cast<Byte>(b);
    }
};

// The near-miss pass: every line is looked at once, for all three kinds together.
struct NearState
{
    NearMisses* out = nullptr;
    // The typed name's components before its last one ("src/"), which the line's must end with.
    bool hasDirectory = false;
    // "*LAST*" under the run's rules and with case and diacritics ignored; with a directory, the same
    // behind it for the whole line; the directory alone, folded, for the one-edit misses.
    std::optional<WildcardPattern> inside, insideFolded, pathInside, pathInsideFolded, directoryFolded;
    // The last component holds wildcards or escapes: it is only matched, never compared by units.
    bool patterned = false;
    // The last component is made of marks alone, which fold to nothing: folded, it would lie inside
    // every name, so only its match under the run's own rules is a near miss.
    bool foldsToNothing = false;
    bool utf8 = false;
    const Byte* table = nullptr; // how ASCII bytes (every byte, under a code page) fold
    std::vector<std::uint32_t> word, units;
};

struct Search
{
    Search(MatchList& p, MatchList& w, const PathList* b, const PathList* f)
        : perfect(p), wild(w), ban(b ? PatternList(b->array) : PatternList()),
          filter(f ? PatternList(f->array) : PatternList())
    {
    }

    MatchList& perfect;
    MatchList& wild;
    const PatternList ban;
    const PatternList filter;
    const LeadingWords* words = nullptr;
    bool relative = false;
    bool perfectOn = false;
    // The path pattern is a star and the component pattern, which holds no wildcard: a line whose base
    // begins with the name holds the name, so the path test cannot fail and is left out; but for a line
    // that folds to nothing, where a star followed by more pattern fails (an empty name, or one that
    // folds to nothing): an empty line, or one of combining marks alone when marks are dropped.
    bool pathImplied = false;
    bool marksDropped = false;
    std::string lastComponent, componentPattern, pathPattern, prefix;
    std::optional<WildcardPattern> lastMatcher, componentMatcher, pathMatcher;
    const Byte* compare = nullptr;
    // Matching by characters (a UTF-8 locale): lines whose base holds a byte from 0x80 up are examined
    // too. highOnly: only those can match, since the name begins with a character beyond ASCII.
    bool utf8 = false;
    bool highOnly = false;
    // A base that can match begins with the literal characters of the last component: the first of
    // them (lead) and the one at offset tailAt (tail) are what the block search looks for. Without a
    // leading literal every line has to be tested.
    ByteClass lead, tail;
    std::size_t tailAt = 0;
    // The component pattern begins with stars and then literal characters (*x*, *lib): lead and tail are
    // those, and they may stand anywhere in a base that can match, not only at its start.
    bool anywhere = false;
    std::string candidate;
    // The lines being searched hold no NUL, which would cut them: none need be looked for.
    bool noNul = false;
    // Set for the near-miss pass, which takes every line.
    NearState* near = nullptr;
    // A line that would have been kept was left out for not beginning with '/'.
    bool skippedNotAbsolute = false;

    // Whether a line can still be taken at all: without perfect matching, a perfect match found earlier
    // keeps every wild one out.
    bool canTake() const { return perfectOn || perfect.empty(); }
};

// Adds a line that matched to target unless the lists or the earlier words leave its path out.
void keepLine(Search& s, std::string_view line, MatchList& target)
{
    std::string_view path = line;
    if (s.relative) {
        // Below a deep base a line may make a path longer than any: it names no directory.
        if (s.prefix.size() + line.size() > LIMIT) return;
        s.candidate.assign(s.prefix);
        s.candidate.append(line);
        path = s.candidate;
    } else if (path.empty() || path[0] != '/') {
        // Only a relative tree file lists paths below a directory, its own; elsewhere such a line
        // would be taken below whatever the current directory is.
        if (!path.empty()) s.skippedNotAbsolute = true;
        return;
    }
    if ((!s.ban.empty() && s.ban.coveringIndex(path) != -1) || s.filter.filtersOut(path)) return;
    if (s.words && !s.words->matchPath(path)) return;
    target.add(path);
}

// Whether the units a(0..na) and b(0..nb) are at most one edit apart (insertion, deletion, substitution,
// swap of neighbours). The units are read through functions, so that a base's bytes are compared through
// the fold table as they stand, without being copied; the spans are short, and a loop beats a call.
template <typename UnitA, typename UnitB>
bool oneEditApartBy(std::size_t na, UnitA a, std::size_t nb, UnitB b)
{
    if (na < nb) return oneEditApartBy(nb, b, na, a);
    if (na - nb > 1) return false;
    std::size_t i = 0;
    while (i < nb && a(i) == b(i))
        ++i;
    if (i == nb) return true;
    auto sameFrom = [&](std::size_t ia, std::size_t ib) {
        for (; ib < nb; ++ia, ++ib)
            if (a(ia) != b(ib)) return false;
        return true;
    };
    if (na != nb) return sameFrom(i + 1, i);
    if (sameFrom(i + 1, i + 1)) return true;
    return i + 1 < na && a(i) == b(i + 1) && a(i + 1) == b(i) && sameFrom(i + 2, i + 2);
}

// The near-miss tests of one line. The units of the base are compared first, which rules out nearly
// every line; what passes is decided by the matchers, with the run's rules for the first kind.
void considerNearLine(Search& s, std::string_view raw)
{
    NearState& n = *s.near;
    ++n.out->lines;
    std::string_view line = raw.substr(0, trimTrailingSlash(raw));
    if (!s.noNul) line = cstrView(line);
    const std::string_view base = afterLastSlash(line);
    if (base.empty()) return;
    bool mayHold = true, mayBeOneEdit = false;
    if (!n.patterned) {
        const auto* b = reinterpret_cast<const Byte*>(base.data());
        if (n.utf8 && hasHighByte(b, b + base.size())) {
            unicode::fold(base, {true, true}, n.units);
            for (std::uint32_t& u : n.units)
                u &= unicode::VALUE;
            mayHold =
                std::search(n.units.begin(), n.units.end(), n.word.begin(), n.word.end()) != n.units.end();
            mayBeOneEdit = !mayHold && n.units.size() + 1 >= n.word.size() &&
                           n.units.size() <= n.word.size() + 1 && oneEditApart(n.units, n.word);
        } else {
            // Most bases are told apart here without being folded: too short or too long to be one edit
            // away, and without the name's first character where they would have to hold it.
            const std::size_t length = base.size(), wordLength = n.word.size();
            if (length + 1 < wordLength) return;
            mayBeOneEdit = length <= wordLength + 1;
            mayHold = false;
            const std::uint32_t first = n.word[0];
            for (std::size_t i = 0; i + wordLength <= length; ++i) {
                if (n.table[b[i]] != first) continue;
                std::size_t k = 1;
                while (k < wordLength && n.table[b[i + k]] == n.word[k])
                    ++k;
                if (k == wordLength) {
                    mayHold = true;
                    break;
                }
            }
            if (!mayHold && !mayBeOneEdit) return;
            if (mayHold) mayBeOneEdit = false; // an inside match is tried first
            mayBeOneEdit =
                mayBeOneEdit && oneEditApartBy(
                                    length, [&](std::size_t i) { return std::uint32_t{n.table[b[i]]}; },
                                    wordLength, [&](std::size_t i) { return n.word[i]; });
        }
        if (!mayHold && !mayBeOneEdit) return;
    }
    if (mayHold && n.insideFolded->matches(base) && (!n.hasDirectory || n.pathInsideFolded->matches(line))) {
        const bool byRules = n.inside->matches(base) && (!n.hasDirectory || n.pathInside->matches(line));
        if (byRules || !n.foldsToNothing) keepLine(s, line, byRules ? n.out->inside : n.out->insideFolded);
    } else if (mayBeOneEdit &&
               (!n.hasDirectory || n.directoryFolded->matches(line.substr(0, line.size() - base.size())))) {
        keepLine(s, line, n.out->oneEdit);
    }
}

// Whether the line holds the whole name (the path test).
bool pathMatches(const Search& s, std::string_view line)
{
    if (!s.pathImplied) return s.pathMatcher->matches(line);
    if (line.empty()) return false;
    const Byte* bytes = reinterpret_cast<const Byte*>(line.data());
    if (s.marksDropped && hasHighByte(bytes, bytes + line.size())) return s.pathMatcher->matches(line);
    return true;
}

// Tests one line as the reader gives it and adds it to the list it belongs in.
void considerLine(Search& s, std::string_view raw)
{
    if (s.near) {
        considerNearLine(s, raw);
        return;
    }
    if (!s.canTake()) return;
    std::string_view line = raw.substr(0, trimTrailingSlash(raw));
    if (!s.noNul) line = cstrView(line);
    const std::string_view base = afterLastSlash(line);
    // By characters a first byte from 0x80 up may still fold to the lead; the matcher tells.
    if (s.lead.entry >= 0 && !s.highOnly && !s.anywhere &&
        (base.empty() || (s.compare[static_cast<Byte>(base[0])] != s.lead.entry &&
                          !(s.utf8 && static_cast<Byte>(base[0]) >= 0x80))))
        return;

    MatchList* target;
    if (s.perfectOn && s.lastMatcher->matches(base) && pathMatches(s, line))
        target = &s.perfect;
    else if (s.perfect.empty() && s.componentMatcher->matches(base) && pathMatches(s, line))
        target = &s.wild;
    else
        return;

    keepLine(s, line, *target);
}

// The whole file, or the part from byte offset skip on (a line start), line by line.
void scanLines(Search& s, const std::string& treefile, std::size_t skip)
{
    LineReader reader;
    if (!reader.open(treefile, s.near != nullptr)) return;
    std::string_view raw;
    std::size_t passed = 0;
    while (passed < skip && !reader.error() && reader.next(raw))
        passed += raw.size() + 1;
    while (!reader.error() && reader.next(raw)) {
        if (reader.error()) break;
        considerLine(s, raw);
    }
    reader.close();
}

// First position p in [x, end) where a base that can match begins: p[-1] is '/' or '\n', *p is a lead
// byte and p[tailAt] a tail byte; with High, also the first byte from 0x80 up; and always the first CR
// or NUL, which the caller handles apart. x[-1] must be readable.
template <bool High> const Byte* findScalar(const Search& s, const Byte* x, const Byte* end)
{
    const Byte* last = static_cast<std::size_t>(end - x) > s.tailAt ? end - s.tailAt : x;
    for (; x < end; ++x) {
        if ((High && *x >= 0x80) || *x == '\r' || *x == 0) return x;
        if (x < last && s.compare[*x] == s.lead.entry && s.compare[x[s.tailAt]] == s.tail.entry &&
            (s.anywhere || x[-1] == '/' || x[-1] == '\n'))
            return x;
    }
    return end;
}

// The LF that ends the line x is in (end when there is none); odd is set when a CR or NUL comes first.
const Byte* lineEndScalar(const Byte* x, const Byte* end, bool& odd)
{
    for (; x < end; ++x) {
        if (*x == '\n') return x;
        if (*x == '\r' || *x == 0) odd = true;
    }
    return end;
}

#ifdef QOP_SIMD_X86
__attribute__((target("avx2"))) inline __m256i load(const Byte* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline __m256i equal(__m256i v, Byte b)
{
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)));
}

// Branch-free over each 32-byte step: the tests are combined before the one rarely taken branch. A CR
// or a NUL stops it too, so that no separate pass over the block has to look for them.
// Many: the classes hold more than two bytes (diacritics folded). High: bytes from 0x80 up are found too.
template <bool Many, bool High>
__attribute__((target("avx2"))) const Byte* findAvx2(const Search& s, const Byte* x, const Byte* end)
{
    const ByteClass& lead = s.lead;
    const ByteClass& tail = s.tail;
    const __m256i lead0 = _mm256_set1_epi8(static_cast<char>(lead.bytes[0]));
    const __m256i lead1 = _mm256_set1_epi8(static_cast<char>(lead.bytes[lead.count > 1 ? 1 : 0]));
    const __m256i tail0 = _mm256_set1_epi8(static_cast<char>(tail.bytes[0]));
    const __m256i tail1 = _mm256_set1_epi8(static_cast<char>(tail.bytes[tail.count > 1 ? 1 : 0]));
    const __m256i slash = _mm256_set1_epi8('/'), lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r'), zero = _mm256_setzero_si256();
    for (; static_cast<std::size_t>(end - x) >= 32 + s.tailAt; x += 32) {
        const __m256i cur = load(x), far = load(x + s.tailAt);
        __m256i leadHit = _mm256_or_si256(_mm256_cmpeq_epi8(cur, lead0), _mm256_cmpeq_epi8(cur, lead1));
        __m256i tailHit = _mm256_or_si256(_mm256_cmpeq_epi8(far, tail0), _mm256_cmpeq_epi8(far, tail1));
        if constexpr (Many) {
            for (int i = 2; i < lead.count; ++i)
                leadHit = _mm256_or_si256(leadHit, equal(cur, lead.bytes[i]));
            for (int i = 2; i < tail.count; ++i)
                tailHit = _mm256_or_si256(tailHit, equal(far, tail.bytes[i]));
        }
        const __m256i hit = _mm256_and_si256(leadHit, tailHit);
        __m256i stop = _mm256_or_si256(_mm256_cmpeq_epi8(cur, cr), _mm256_cmpeq_epi8(cur, zero));
        // A byte from 0x80 up has its top bit set, which is all that the mask takes of each byte.
        if constexpr (High) stop = _mm256_or_si256(stop, cur);
        if (!_mm256_movemask_epi8(_mm256_or_si256(hit, stop))) continue;
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (mask && !s.anywhere) {
            const __m256i prev = load(x - 1);
            const __m256i start =
                _mm256_or_si256(_mm256_cmpeq_epi8(prev, slash), _mm256_cmpeq_epi8(prev, lf));
            mask &= static_cast<unsigned>(_mm256_movemask_epi8(start));
        }
        mask |= static_cast<unsigned>(_mm256_movemask_epi8(stop));
        if (mask) return x + __builtin_ctz(mask);
    }
    return findScalar<High>(s, x, end);
}

__attribute__((target("avx2"))) const Byte* lineEndAvx2(const Byte* x, const Byte* end, bool& odd)
{
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), zero = _mm256_setzero_si256();
    for (; end - x >= 32; x += 32) {
        const __m256i v = load(x);
        const unsigned ends = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
        const unsigned marks = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, zero))));
        if (ends) {
            if (marks & ((ends & -ends) - 1)) odd = true;
            return x + __builtin_ctz(ends);
        }
        if (marks) odd = true;
    }
    return lineEndScalar(x, end, odd);
}

// Whether the processor has AVX2 and the system saves its registers, asked on the first search:
// __builtin_cpu_supports would have every run query the processor at start-up, searching or not, and
// each query (cpuid) traps to the hypervisor in a virtual machine.
bool hasAvx2()
{
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        if ((lo & 6) != 6) return false; // the XMM and YMM registers
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }();
    return has;
}
#endif

using Finder = const Byte* (*)(const Search&, const Byte*, const Byte*);
using LineEnd = const Byte* (*)(const Byte*, const Byte*, bool&);

Finder chooseFinder(const Search& s)
{
#ifdef QOP_SIMD_X86
    if (hasAvx2()) {
        const bool many = s.lead.count > 2 || s.tail.count > 2;
        if (s.utf8) return many ? findAvx2<true, true> : findAvx2<false, true>;
        return many ? findAvx2<true, false> : findAvx2<false, false>;
    }
#endif
    return s.utf8 ? findScalar<true> : findScalar<false>;
}

LineEnd chooseLineEnd()
{
#ifdef QOP_SIMD_X86
    if (hasAvx2()) return lineEndAvx2;
#endif
    return lineEndScalar;
}

constexpr int HAS_CR = 1, HAS_NUL = 2;

// Whether [p, p + n) holds a CR (HAS_CR) and whether a NUL (HAS_NUL). Only the near-miss pass, which
// looks at every line, needs it.
int crOrNul(const Byte* p, std::size_t n)
{
    return (std::memchr(p, '\r', n) ? HAS_CR : 0) | (std::memchr(p, 0, n) ? HAS_NUL : 0);
}

// Whether whole lines [p, p + n) hold one that the reader would skip: more than LIMIT bytes before its
// LF (or before the end, for a last line without one). A line short enough has its LF among its first
// LIMIT + 1 bytes, so each step jumps to the last LF in such a window instead of visiting every line.
bool hasLongLine(const Byte* p, std::size_t n)
{
    const Byte* end = p + n;
    while (p < end) {
        const std::size_t window = std::min<std::size_t>(LIMIT + 1, static_cast<std::size_t>(end - p));
        const void* lf = memrchr(p, '\n', window);
        if (!lf) return window == LIMIT + 1;
        p = static_cast<const Byte*>(lf) + 1;
    }
    return false;
}

// The near-miss pass: every line of [p, p + n) (whole lines) goes to considerLine.
void scanEveryLine(Search& s, const Byte* p, std::size_t n)
{
    const Byte* end = p + n;
    for (const Byte* x = p; x < end;) {
        const void* lf = std::memchr(x, '\n', static_cast<std::size_t>(end - x));
        const Byte* stop = lf ? static_cast<const Byte*>(lf) : end;
        considerLine(s,
                     std::string_view(reinterpret_cast<const char*>(x), static_cast<std::size_t>(stop - x)));
        x = stop + 1;
    }
}

// Every line of [p, p + n) (whole lines, p[-1] readable) whose base can begin with the leading literals
// (or hold them, or, by characters, a byte from 0x80 up) goes to considerLine, and so does every line
// with a NUL. False at the first CR: such a region is the line reader's.
// A place the finder stops at with a '/' behind it in its line is not in the base; the search goes on
// from that '/', and only a stop in the base costs the look back for the start of its line.
bool scanRegion(Search& s, Finder find, LineEnd lineEnd, const Byte* p, std::size_t n)
{
    const Byte* end = p + n;
    const Byte* x = p;
    while (s.canTake() && (x = find(s, x, end)) != end) {
        if (*x == '\r') return false;
        bool odd = *x == 0;
        const Byte* stop = lineEnd(x, end, odd);
        if (odd) {
            // A NUL cuts the line where it stands, and the line as it is cut is tested as a whole.
            const void* before = memrchr(p, '\n', static_cast<std::size_t>(x - p));
            const Byte* start = before ? static_cast<const Byte*>(before) + 1 : p;
            const std::size_t length = static_cast<std::size_t>(stop - start);
            if (std::memchr(start, '\r', length)) return false;
            s.noNul = false;
            considerLine(s, std::string_view(reinterpret_cast<const char*>(start), length));
            s.noNul = true;
            x = stop == end ? end : stop + 1;
            continue;
        }
        // A trailing '/' is dropped; x is no '/', so what is left holds x.
        const Byte* last = stop[-1] == '/' && stop - 1 > x ? stop - 1 : stop;
        if (const void* slash = memrchr(x, '/', static_cast<std::size_t>(last - x))) {
            x = static_cast<const Byte*>(slash) + 1;
            continue;
        }
        const void* before = memrchr(p, '\n', static_cast<std::size_t>(x - p));
        const Byte* start = before ? static_cast<const Byte*>(before) + 1 : p;
        const std::string_view line(reinterpret_cast<const char*>(start),
                                    static_cast<std::size_t>(stop - start));
        if (s.utf8 && *x >= 0x80 && !s.anywhere) {
            // A base beyond ASCII: the matcher tells whether its first character can fold to the lead.
            const std::string_view base = afterLastSlash(line.substr(0, trimTrailingSlash(line)));
            if (!s.lastMatcher->firstMayMatch(base)) {
                x = stop == end ? end : stop + 1;
                continue;
            }
        }
        considerLine(s, line);
        x = stop == end ? end : stop + 1;
    }
    return true;
}

// The block search: the file read in blocks into one buffer, each searched as a whole. Returns false,
// with the offset of the first line it has not handled, when the rest is left to scanLines.
// Read rather than mapped: a tree file that has aged in the page cache (read at every jump, rewritten
// now and then, grown by appends) is held in small pages, and a mapping of it pays a fault and TLB
// misses for each of them; read() copies it through a buffer that stays in the cache. A match is
// copied out of the buffer; a search that finds nothing holds no more than the buffer.
bool scanBlocks(Search& s, const std::string& treefile, std::size_t blockSize, std::size_t& resume)
{
    const Finder find = chooseFinder(s);
    const LineEnd lineEnd = chooseLineEnd();
    // The near-miss pass follows the search of the same file, which has reported what was wrong with it.
    Fd fd = openForReading(treefile, s.near != nullptr);
    if (!fd) return true;
    const std::size_t block = std::max<std::size_t>(blockSize, 1);
    // One byte in front of the data: a LF, so that the first line starts like every other.
    // Not zeroed: a small tree file touches only the pages it fills.
    const std::unique_ptr<Byte[]> buffer(new Byte[block + 1]);
    buffer[0] = '\n';
    Byte* const data = buffer.get() + 1;
    std::size_t have = 0;
    std::size_t offset = 0; // file offset of data[0]
    bool eof = false;
    for (;;) {
        const long got = readBlock(fd.get(), reinterpret_cast<char*>(data + have), block - have);
        if (got < 0) break;
        if (got == 0) eof = true;
        // A byte-order mark is the reader's business.
        if (offset == 0 && have == 0 && got > 0 && (data[0] == 0xEF || data[0] == 0xFE || data[0] == 0xFF))
            break;
        have += static_cast<std::size_t>(got);
        std::size_t whole = have;
        if (!eof) {
            const void* lf = memrchr(data, '\n', have);
            whole = lf ? static_cast<std::size_t>(static_cast<const Byte*>(lf) - data) + 1 : 0;
            if (whole == 0) {
                if (have == block) break;
                continue;
            }
        }
        if (hasLongLine(data, whole)) break;
        if (s.near) {
            const int marks = crOrNul(data, whole);
            if (marks & HAS_CR) break;
            s.noNul = !(marks & HAS_NUL);
            scanEveryLine(s, data, whole);
        } else {
            // The lines of a block with a CR are read again by the reader: what the block added goes.
            const MatchList::Mark perfectMark = s.perfect.mark(), wildMark = s.wild.mark();
            s.noNul = true;
            const bool plain = scanRegion(s, find, lineEnd, data, whole);
            s.noNul = false;
            if (!plain) {
                s.perfect.rollback(perfectMark);
                s.wild.rollback(wildMark);
                break;
            }
        }
        std::memmove(data, data + whole, have - whole);
        have -= whole;
        offset += whole;
        if (eof) {
            s.noNul = false;
            closeReading(fd, treefile);
            return true;
        }
    }
    s.noNul = false;
    closeReading(fd, treefile);
    resume = offset;
    return false;
}
} // namespace

std::size_t trimTrailingSlash(std::string_view line)
{
    std::size_t len = line.size();
    if (len > 1 && line[len - 1] == '/') return len - 1;
    return len;
}

std::size_t searchTreeFile(const std::string& name, const std::string& treefile, const SearchOptions& options,
                           MatchList& perfect, MatchList& wild)
{
    Search s(perfect, wild, options.ban, options.filter);
    const bool ignoreCase = options.ignoreCase, ignoreDiacritics = options.ignoreDiacritics;
    const bool relative = options.relative;
    s.relative = relative;
    if (options.words && !options.words->empty()) s.words = options.words;

    const std::string_view typed = cstrView(name);
    boundedCopy(s.lastComponent, afterLastSlash(typed));
    const bool lastHasWildcard = hasWildcard(s.lastComponent);
    boundedCopy(s.componentPattern, s.lastComponent);
    if (!lastHasWildcard) boundedAppend(s.componentPattern, "*");
    boundedCopy(s.pathPattern, "*");
    boundedAppend(s.pathPattern, typed);
    if (!lastHasWildcard) boundedAppend(s.pathPattern, "*");
    s.perfectOn = !lastHasWildcard && !options.wildOnly;
    s.pathImplied = !lastHasWildcard && typed.find('/') == std::string_view::npos &&
                    s.pathPattern.size() == s.componentPattern.size() + 1 && s.pathPattern[0] == '*' &&
                    s.pathPattern.compare(1, std::string::npos, s.componentPattern) == 0;

    if (relative) {
        std::size_t slash = treefile.rfind('/');
        if (slash != std::string::npos)
            boundedCopy(s.prefix, std::string_view(treefile).substr(0, slash + 1));
    }

    const unsigned codepage = consoleCodePage();
    s.lastMatcher.emplace(s.lastComponent, ignoreCase, ignoreDiacritics, codepage);
    s.componentMatcher.emplace(s.componentPattern, ignoreCase, ignoreDiacritics, codepage);
    s.pathMatcher.emplace(s.pathPattern, ignoreCase, ignoreDiacritics, codepage);
    s.compare = s.componentMatcher->compareTable();
    s.utf8 = s.componentMatcher->byCharacters();
    s.marksDropped = s.utf8 && ignoreDiacritics;
    // The perfect and the component pattern both begin with the last component.
    bool beyond = false;
    std::string literals = s.lastMatcher->leadingBytes(32, &beyond);
    // No line holds a LF, and the block search must not take one for a character of a line.
    if (std::size_t lf = literals.find('\n'); lf != std::string::npos) {
        literals.resize(lf);
        beyond = false;
    }
    if (!literals.empty()) {
        s.tailAt = literals.size() - 1;
        s.lead.set(static_cast<Byte>(literals.front()), s.compare);
        s.tail.set(static_cast<Byte>(literals.back()), s.compare);
    } else if (!beyond && s.componentPattern[0] == '*' &&
               s.componentPattern.find_first_not_of('*') != std::string::npos) {
        // A leading star: the literals after the stars must stand somewhere in the base.
        const std::string_view rest =
            std::string_view(s.componentPattern).substr(s.componentPattern.find_first_not_of('*'));
        bool innerBeyond = false;
        std::string inner =
            WildcardPattern(rest, ignoreCase, ignoreDiacritics, codepage).leadingBytes(32, &innerBeyond);
        if (std::size_t lf = inner.find('\n'); lf != std::string::npos) inner.resize(lf);
        if (!inner.empty()) {
            s.anywhere = true;
            s.tailAt = inner.size() - 1;
            s.lead.set(static_cast<Byte>(inner.front()), s.compare);
            s.tail.set(static_cast<Byte>(inner.back()), s.compare);
        }
    } else if (beyond) {
        // Only bases with a byte from 0x80 up can match; the LF class is a lead that never begins one.
        s.highOnly = true;
        s.lead.set('\n', s.compare);
        s.tail = s.lead;
    }

    s.candidate.reserve(QOP_MAXPATH);
    std::size_t resume = 0;
    if (s.lead.entry < 0 || !scanBlocks(s, treefile, options.block, resume)) scanLines(s, treefile, resume);
    return s.skippedNotAbsolute ? firstNotAbsoluteLine(treefile) : 0;
}

bool oneEditApart(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b)
{
    return oneEditApartBy(
        a.size(), [&](std::size_t i) { return a[i]; }, b.size(), [&](std::size_t i) { return b[i]; });
}

void searchNearMisses(const std::string& name, const std::string& treefile, const SearchOptions& options,
                      NearMisses& out)
{
    Search s(out.inside, out.insideFolded, options.ban, options.filter);
    s.relative = options.relative;
    if (options.words && !options.words->empty()) s.words = options.words;
    if (s.relative) {
        std::size_t slash = treefile.rfind('/');
        if (slash != std::string::npos)
            boundedCopy(s.prefix, std::string_view(treefile).substr(0, slash + 1));
    }
    s.candidate.reserve(QOP_MAXPATH);

    NearState n;
    n.out = &out;
    const std::string_view typed = cstrView(name);
    const std::string_view last = afterLastSlash(typed);
    const std::string_view directory = typed.substr(0, typed.size() - last.size());
    n.hasDirectory = !directory.empty();
    n.patterned = hasWildcard(last) || last.find('\\') != std::string_view::npos;
    const unsigned codepage = consoleCodePage();
    std::string pattern = "*";
    pattern += last;
    pattern += '*';
    n.inside.emplace(pattern, options.ignoreCase, options.ignoreDiacritics, codepage);
    n.insideFolded.emplace(pattern, true, true, codepage);
    if (n.hasDirectory) {
        std::string path = "*";
        path += directory;
        path += pattern;
        n.pathInside.emplace(path, options.ignoreCase, options.ignoreDiacritics, codepage);
        n.pathInsideFolded.emplace(path, true, true, codepage);
        n.directoryFolded.emplace("*" + std::string(directory), true, true, codepage);
    }
    n.utf8 = n.insideFolded->byCharacters();
    n.table = n.insideFolded->compareTable();
    if (!n.patterned) {
        if (n.utf8) {
            unicode::fold(last, {true, true}, n.word);
            for (std::uint32_t& u : n.word)
                u &= unicode::VALUE;
        } else {
            for (unsigned char c : bytesOf(last))
                n.word.push_back(n.table[c]);
        }
        n.foldsToNothing = n.word.empty();
        n.patterned = n.foldsToNothing;
    }
    s.near = &n;
    s.utf8 = n.utf8;
    s.compare = n.table;
    std::size_t resume = 0;
    if (!scanBlocks(s, treefile, options.block, resume)) scanLines(s, treefile, resume);
    out.notAbsoluteLine = s.skippedNotAbsolute ? firstNotAbsoluteLine(treefile) : 0;
}
