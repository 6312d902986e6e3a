#include "stack/stack.h"

#include "sys/file.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "treefile/linereader.h"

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

void stack_read(QopStack& stack, const std::string& path)
{
    LineReader reader;
    if (stack.maxsize <= 0 || !reader.open(path, true)) {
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
}

void stack_write(const QopStack& stack, const std::string& path)
{
    if (stack.maxsize <= 0) return;
    makeParentDirs(path);
    ReplacementFile out;
    if (!out.open(path)) return;
    bool ok = out.file().print("%d %d\n", stack.lastadded, stack.current) >= 0;
    for (uint32_t i = 0; ok && i < stack.size() && i < static_cast<uint32_t>(stack.maxsize); ++i)
        ok = out.file().print("%s\n", stack.dir[i].c_str()) >= 0;
    if (ok) out.commit();
}

void stack_add(QopStack& stack, const std::string& path)
{
    int32_t p = stack.lastadded + 1;
    if (p == stack.maxsize) p = 0;
    // A hand-made file may leave lastadded anywhere; never leave a hole in the ring.
    if (p < 0 || p > static_cast<int32_t>(stack.size())) p = static_cast<int32_t>(stack.size());
    if (p >= stack.maxsize) p = 0;
    stack.lastadded = stack.current = p;
    putElementAtQopStackDir(path, static_cast<std::size_t>(p), stack);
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

std::optional<std::string> stack_push(QopStack& stack, long count)
{
    return stackStep(stack, count, -1);
}

std::optional<std::string> stack_pop(QopStack& stack, long count)
{
    return stackStep(stack, count, 1);
}
