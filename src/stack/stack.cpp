#include "stack/stack.h"

#include "sys/file.h"
#include "sys/linereader.h"
#include "sys/lock.h"
#include "sys/messages.h"
#include "sys/mkparents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

// Two integers at the start of line 1 as "%d %d" would take them; pos is left behind the second.
bool scanTwoInts(LineReader& reader, int32_t& a, int32_t& b)
{
    auto readInt = [&](int32_t& out) {
        int c;
        do {
            c = reader.getByte();
        } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
        bool neg = false;
        if (c == '-' || c == '+') {
            neg = c == '-';
            c = reader.getByte();
        }
        if (c < '0' || c > '9') {
            if (c >= 0) reader.ungetByte();
            return false;
        }
        long long v = 0;
        while (c >= '0' && c <= '9') {
            if (v < (1LL << 40)) v = v * 10 + (c - '0');
            c = reader.getByte();
        }
        if (c >= 0) reader.ungetByte();
        out = static_cast<int32_t>(neg ? -v : v);
        return true;
    };
    return readInt(a) && readInt(b);
}

// The stack file's bytes as they stand; a file that cannot be read counts as empty.
std::string fileBytes(const std::string& path)
{
    std::string bytes;
    const Fd fd = openForReading(path, true);
    if (!fd) return bytes;
    char block[8192];
    for (long n; (n = readBlock(fd.get(), block, sizeof block)) > 0;)
        bytes.append(block, static_cast<std::size_t>(n));
    return bytes;
}

template <typename F> void orFail(const char* operation, F&& f)
{
    try {
        f();
    } catch (const std::bad_alloc&) {
        fatalAllocation(operation);
    } catch (const std::length_error&) {
        fatalAllocation(operation);
    }
}

} // namespace

void setSizeOfQopStackDir(QopStack& stack, std::size_t size)
{
    orFail("setSizeOfQopStackDir(w, size)", [&] {
        stack.dir.resize(size);
        if (size == 0) stack.dir.shrink_to_fit();
    });
}

void addToQopStackDir(const std::string& t, QopStack& stack)
{
    orFail("addToQopStackDir()", [&] { stack.dir.push_back(t); });
}

void putElementAtQopStackDir(const std::string& t, std::size_t position, QopStack& stack)
{
    orFail("putElementAtQopStackDir(t, position, set)", [&] {
        if (position >= stack.dir.size()) stack.dir.resize(position + 1);
        stack.dir[position] = t;
    });
}

void readStackFile(QopStack& stack, const std::string& path)
{
    stack.addedSinceRead.clear();
    stack.droppedSinceRead.clear();
    stack.seenBytes.reset();
    stack.currentWhenRead = -1;
    if (stack.maxsize <= 0) {
        stack.lastadded = stack.current = -1;
        return;
    }
    // Taken before the parse: should the file change in between, the write sees a difference and
    // merges, which is right either way.
    stack.seenBytes = fileBytes(path);
    LineReader reader;
    if (!reader.open(path, true)) {
        stack.lastadded = stack.current = -1;
        return;
    }
    int32_t last = 0, cur = 0;
    // The stack file is read as it stands: a byte-order mark is no number.
    if (reader.encoding() != ENC_NONE || !scanTwoInts(reader, last, cur)) {
        printError("Error parsing stack\n");
        stack.lastadded = stack.current = -1;
    } else {
        stack.lastadded = last;
        stack.current = cur;
        std::string_view line;
        while (stack.size() < static_cast<uint32_t>(stack.maxsize) && reader.next(line)) {
            // Emptiness is judged by the bytes read, the entry is the text up to a NUL.
            if (!line.empty()) addToQopStackDir(std::string(cstrView(line)), stack);
        }
    }
    reader.close();
    if (stack.lastadded >= static_cast<int32_t>(stack.size())) stack.lastadded = 0;
    if (stack.current >= static_cast<int32_t>(stack.size())) stack.current = 0;
    stack.currentWhenRead = stack.current;
}

namespace {

// Brings the stack up to the file that another run has written since this one read it: this run's
// additions go on top of that stack, and where this run stepped to an entry, current goes to the
// newest entry with the same path.
void mergeWithFile(QopStack& stack, const std::string& path)
{
    QopStack merged(stack.maxsize);
    readStackFile(merged, path);
    const bool stepped = stack.addedSinceRead.empty() ? stack.current != stack.currentWhenRead
                                                      : stack.current != stack.lastadded;
    const bool valid = stack.current >= 0 && static_cast<uint32_t>(stack.current) < stack.size();
    const std::string standingOn = valid ? stack.dir[static_cast<std::size_t>(stack.current)] : std::string();
    for (const std::string& dropped : stack.droppedSinceRead)
        dropFromStack(merged, dropped);
    for (const std::string& added : stack.addedSinceRead)
        addToStack(merged, added);
    const auto n = static_cast<int32_t>(merged.size());
    if (stepped && valid && n > 0) {
        // From the newest entry back round the ring.
        int32_t start = merged.lastadded >= 0 && merged.lastadded < n ? merged.lastadded : n - 1;
        for (int32_t k = 0; k < n; ++k) {
            int32_t pos = ((start - k) % n + n) % n;
            if (merged.dir[static_cast<std::size_t>(pos)] == standingOn) {
                merged.current = pos;
                break;
            }
        }
    }
    stack.lastadded = merged.lastadded;
    stack.current = merged.current;
    stack.dir = std::move(merged.dir);
}

} // namespace

void writeStackFile(QopStack& stack, const std::string& path)
{
    if (stack.maxsize <= 0) return;
    makeParentDirs(path);
    std::string bytes;
    auto read = [&] {
        if (stack.seenBytes && fileBytes(path) != *stack.seenBytes) mergeWithFile(stack, path);
        bytes = std::to_string(stack.lastadded) + " " + std::to_string(stack.current) + "\n";
        for (uint32_t i = 0; i < stack.size() && i < static_cast<uint32_t>(stack.maxsize); ++i) {
            bytes += stack.dir[i];
            bytes += '\n';
        }
        return true;
    };
    auto write = [&](OutputFile& out) { return out.write(bytes.data(), bytes.size()); };
    if (!updateDataFile(path, read, write)) return;
    stack.seenBytes = std::move(bytes);
    stack.addedSinceRead.clear();
    stack.droppedSinceRead.clear();
    stack.currentWhenRead = stack.current;
}

void addToStack(QopStack& stack, const std::string& path)
{
    int32_t p = stack.lastadded + 1;
    if (p == stack.maxsize) p = 0;
    // A hand-made file may leave lastadded anywhere; never leave a hole in the ring.
    if (p < 0 || p > static_cast<int32_t>(stack.size())) p = static_cast<int32_t>(stack.size());
    if (p >= stack.maxsize) p = 0;
    stack.lastadded = stack.current = p;
    putElementAtQopStackDir(path, static_cast<std::size_t>(p), stack);
    stack.addedSinceRead.push_back(path);
}

namespace {

std::optional<std::string> stackStep(QopStack& stack, long count, int direction)
{
    if (stack.dir.empty() || stack.size() > static_cast<uint32_t>(stack.maxsize)) return std::nullopt;
    const long n = static_cast<long>(stack.size());
    long r = count % n;
    if (r < 0) r += n;
    long pos = stack.current + direction * r;
    if (pos < 0) pos += n;
    if (pos > n - 1) pos -= n;
    // Only a hand-made file with a position below -1 (or -1 and a pop by nothing) gets here.
    if (pos < 0 || pos > n - 1) pos = (pos % n + n) % n;
    stack.current = static_cast<int32_t>(pos);
    return stack.dir[static_cast<std::size_t>(pos)];
}

} // namespace

std::optional<std::string> stepBackInStack(QopStack& stack, long count)
{
    return stackStep(stack, count, -1);
}

std::optional<std::string> stepForwardInStack(QopStack& stack, long count)
{
    return stackStep(stack, count, 1);
}

namespace {

// The dir position shown first, so that the oldest entry stands at the top.
int displayOffset(const QopStack& stack)
{
    const int64_t size = stack.size();
    if (size == stack.maxsize && stack.lastadded >= 0 && stack.lastadded < stack.maxsize)
        return stack.lastadded + 1;
    return 0;
}

} // namespace

std::vector<std::size_t> stackDisplayOrder(const QopStack& stack)
{
    std::vector<std::size_t> order;
    const std::size_t size = stack.size(), offset = static_cast<std::size_t>(displayOffset(stack));
    for (std::size_t k = 0; k < size; ++k)
        order.push_back((k + offset) % size);
    return order;
}

void dropFromStack(QopStack& stack, const std::string& gone)
{
    const std::string dir = gone; // gone may be one of the entries that move
    auto goes = [&](const std::string& entry) {
        return entry.starts_with(dir) && (entry.size() == dir.size() || entry[dir.size()] == '/');
    };
    if (std::none_of(stack.dir.begin(), stack.dir.end(), goes)) return;
    orFail("dropFromStack()", [&] {
        const std::vector<std::size_t> order = stackDisplayOrder(stack);
        // Where each position of the old ring lands: its own entry's new place, or that of the
        // nearest older entry left, round the ring.
        std::vector<std::string> kept;
        std::vector<int32_t> landing(order.size(), -1);
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (goes(stack.dir[order[k]])) continue;
            landing[order[k]] = static_cast<int32_t>(kept.size());
            kept.push_back(std::move(stack.dir[order[k]]));
        }
        // A position outside the ring (a hand-made file) is left to the code that copes with it.
        auto land = [&](int32_t pos) {
            if (kept.empty()) return -1;
            if (pos < 0 || static_cast<std::size_t>(pos) >= order.size()) return pos;
            const std::size_t n = order.size();
            const std::size_t k = static_cast<std::size_t>(
                std::find(order.begin(), order.end(), static_cast<std::size_t>(pos)) - order.begin());
            std::size_t step = 0;
            while (landing[order[(k + n - step) % n]] < 0)
                ++step;
            return landing[order[(k + n - step) % n]];
        };
        stack.lastadded = land(stack.lastadded);
        stack.current = land(stack.current);
        stack.currentWhenRead = land(stack.currentWhenRead);
        stack.dir = std::move(kept);
        stack.droppedSinceRead.push_back(dir);
    });
}

int stackChoice(QopStack& stack, int r)
{
    const int64_t size = stack.size();
    if (r <= 0 || r > size) return -1;
    stack.current = static_cast<int32_t>((r + displayOffset(stack) - 1) % size);
    return stack.current;
}
