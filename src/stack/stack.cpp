#include "stack/stack.h"

#include "sys/file.h"
#include "sys/messages.h"
#include "sys/mkparents.h"
#include "treefile/linereader.h"

#include <cstdio>
#include <cstdlib>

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

} // namespace

void stack_read(QopStack& stack, const std::string& path)
{
    LineReader reader;
    if (stack.maxsize <= 0 || !reader.open(path, true)) {
        stack.lastadded = stack.current = -1;
        return;
    }
    int32_t last = 0, cur = 0;
    if (!scanTwoInts(reader, last, cur)) {
        printError("Error parsing stack\n");
        stack.lastadded = stack.current = -1;
    } else {
        stack.lastadded = last;
        stack.current = cur;
        std::string_view line;
        while (stack.size() < static_cast<uint32_t>(stack.maxsize) && reader.next(line)) {
            std::string_view entry = cstrView(line);
            if (!line.empty()) stack.dir.emplace_back(entry);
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
    if (static_cast<uint32_t>(p) < stack.size())
        stack.dir[static_cast<std::size_t>(p)] = path;
    else
        stack.dir.push_back(path);
}

namespace {

std::optional<std::string> stackStep(QopStack& stack, long count, int direction)
{
    if (stack.dir.empty() || stack.size() > static_cast<uint32_t>(stack.maxsize)) return std::nullopt;
    long n = static_cast<long>(stack.size());
    long cur = stack.current;
    if (cur < 0 || cur >= n) cur = 0; // only a hand-edited file gets here
    long r = count % n;
    if (r < 0) r += n;
    long pos = cur + direction * r;
    if (pos < 0) pos += n;
    if (pos > n - 1) pos -= n;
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
