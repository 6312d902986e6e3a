#include "sys/linereader.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr std::size_t LIMIT = QOP_MAXPATH - 1;
constexpr std::size_t BLOCK = 256 * 1024;

struct Lines
{
    bool opened = false;
    int kind = -1;
    std::vector<std::string> lines;
    std::string err;
};

Lines readWithLineReader(const std::string& path, bool quiet = false)
{
    Lines r;
    testing::internal::CaptureStderr();
    LineReader reader;
    r.opened = reader.open(path, quiet);
    if (r.opened) {
        r.kind = reader.encoding();
        std::string_view line;
        while (reader.next(line))
            r.lines.emplace_back(line);
        reader.close();
    }
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// The reader as it would be written one byte at a time: the mark test, then a buffer whose CRs are
// overwritten by the byte that follows; a line with more than LIMIT stored characters is reported and
// skipped.
Lines readByteWise(const std::string& bytes, const std::string& name)
{
    Lines r;
    r.opened = true;
    r.kind = 0;
    std::size_t pos = 0;
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1; };
    if (at(0) == 0xFF && at(1) == 0xFE) {
        r.kind = 1, pos = 2;
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
        r.kind = 2, pos = 2;
    } else if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        r.kind = 3, pos = 3;
    }
    long lineNumber = 1;
    while (pos < bytes.size()) {
        char buf[QOP_MAXPATH];
        std::size_t count = 0, length = 0;
        bool skipped = false;
        while (pos < bytes.size()) {
            char c = bytes[pos++];
            if (c == '\n') break;
            ++length;
            buf[count] = c;
            if (c != '\r') ++count;
            if (count > LIMIT) {
                while (pos < bytes.size() && bytes[pos++] != '\n')
                    ++length;
                r.err += "Qop: error: Line " + std::to_string(lineNumber) + " of " + name + " is " +
                         std::to_string(length) +
                         " bytes long, longer than any path (4095 bytes); it is skipped.\n";
                skipped = true;
                break;
            }
        }
        if (!skipped) r.lines.emplace_back(buf, count);
        ++lineNumber;
    }
    return r;
}

// Compares without printing megabytes: the first differing line is enough.
void expectSame(const Lines& got, const Lines& want, const std::string& what)
{
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.err, want.err) << what;
    ASSERT_EQ(got.lines.size(), want.lines.size()) << what;
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        ASSERT_EQ(got.lines[i], want.lines[i]) << what << ", line " << i + 1;
}

class LineReaderTest : public testing::Test
{
  protected:
    Sandbox box;
    std::string file(const std::string& bytes, const std::string& name = "list.qop")
    {
        std::string p = box.path(name);
        // A fresh file: rewriting a truncated one makes some file systems flush it to disk on close.
        unlink(p.c_str());
        Sandbox::write(p, bytes);
        return p;
    }
    // Writes bytes, reads them back both ways and compares.
    void checkAgainstByteWise(const std::string& bytes, const std::string& what)
    {
        std::string p = file(bytes);
        expectSame(readWithLineReader(p), readByteWise(bytes, p), what);
    }
};

struct Case
{
    std::string bytes;
    int kind;
    std::vector<std::string> lines;
};

TEST_F(LineReaderTest, ByteOrderMarks)
{
    const Case cases[] = {
        {"\xEF\xBB\xBF"s + "c:/a\n", 3, {"c:/a"}},
        {"c:/a\n", 0, {"c:/a"}},
        {"\xFF\xFE"s, 1, {}},
        {"\xFE\xFF"s, 2, {}},
        {"\xEF\xBB\xBF"s, 3, {}},
        {"\xFF\xFE"s + "a\0\n\0"s, 1, {"a\0"s, "\0"s}},
        {"\xFE\xFF"s + "\0a"s, 2, {"\0a"s}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"s, 3, {"\xEF\xBB\xBF"}},
        // Starts of a mark that is none: read from the first byte.
        {"\xEF"s, 0, {"\xEF"}},
        {"\xFE"s, 0, {"\xFE"}},
        {"\xFF"s, 0, {"\xFF"}},
        {"\xEF\xBB"s, 0, {"\xEF\xBB"}},
        {"\xFF\xFF"s, 0, {"\xFF\xFF"}},
        {"\xFE\n"s, 0, {"\xFE"}},
        {"\xEF\xBB\xBEx\n"s, 0, {"\xEF\xBB\xBEx"}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        Lines r = readWithLineReader(file(c.bytes));
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.kind, c.kind) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.lines, c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(LineReaderTest, LineEnds)
{
    const Case cases[] = {
        {"c:/a\r\nc:/b\n", 0, {"c:/a", "c:/b"}},
        {"ab\rc\n", 0, {"abc"}},
        {"a\r\r\rb\n", 0, {"ab"}},
        {"\r\n", 0, {""}},
        {"\r", 0, {""}},
        {"a\r", 0, {"a"}},
        {"a\nlast", 0, {"a", "last"}},
        {"\n\nx\n", 0, {"", "", "x"}},
        {"a\0b\n\0\n"s, 0, {"a\0b"s, "\0"s}},
    };
    for (const auto& c : cases) {
        Lines r = readWithLineReader(file(c.bytes));
        EXPECT_EQ(r.lines, c.lines) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.err, "");
    }
}

std::string tooLong(const std::string& path, int line, int length)
{
    return "Qop: error: Line " + std::to_string(line) + " of " + path + " is " + std::to_string(length) +
           " bytes long, longer than any path (4095 bytes); it is skipped.\n";
}

TEST_F(LineReaderTest, OverlongLines)
{
    const std::string x1027(1027, 'w'), x4095(4095, 'x'), x4096(4096, 'x'), x4100(4100, 'y');
    struct
    {
        std::string body; // the second line, between "first\n" and "\nnext\n"
        int length;       // 0: kept, without a report
        std::string kept;
    } cases[] = {
        {x1027, 0, x1027},
        {x4095, 0, x4095},
        {x4095 + "\r", 0, x4095},          // CRs are not counted
        {"\r" + x4095 + "\r\r", 0, x4095}, //
        {x4096, 4096, ""},                 // one byte more than any path
        {x4100, 4100, ""},                 //
        {"\r" + x4096, 4097, ""},          // every byte of it counts in the report, CRs included
        {x4095 + "ab\r\r", 4099, ""},      //
        {std::string(50000, 'z'), 50000, ""},
    };
    for (const auto& c : cases) {
        std::string p = file("first\n" + c.body + "\nnext\n");
        Lines r = readWithLineReader(p);
        const std::vector<std::string> lines = c.length ? std::vector<std::string>{"first", "next"}
                                                        : std::vector<std::string>{"first", c.kept, "next"};
        EXPECT_EQ(r.lines, lines) << c.body.size();
        EXPECT_EQ(r.err, c.length ? tooLong(p, 2, c.length) : "") << c.body.size();
    }
    // At the end of a file without a line end.
    std::string p = file("first\n" + x4100);
    Lines r = readWithLineReader(p);
    EXPECT_EQ(r.lines, std::vector<std::string>{"first"});
    EXPECT_EQ(r.err, tooLong(p, 2, 4100));
}

TEST_F(LineReaderTest, FeaturesAtTheBlockBoundary)
{
    // Put a CR, a LF, a CR LF, a long line and an over-long line right across the first block's end.
    const std::string features[] = {"\r",
                                    "\n",
                                    "\r\n",
                                    std::string(2000, 'L') + "\n",
                                    "a\rb\n",
                                    std::string(4090, 'm') + "\r\r\r\r\r\r\r\r\r" + "n\n",
                                    std::string(4100, 'o') + "\n"};
    for (const auto& f : features) {
        for (long shift : {-3L, -2L, -1L, 0L, 1L}) {
            std::size_t start = static_cast<std::size_t>(static_cast<long>(BLOCK) + shift);
            if (f.size() > 10) start -= f.size() / 2;
            std::string bytes;
            while (bytes.size() < start - 3000)
                bytes += "/some/directory/" + std::string(200, 'f') + std::to_string(bytes.size()) + "\n";
            bytes += std::string(1500, 'p') + "\n";
            while (bytes.size() < start - 40)
                bytes += "/d/" + std::to_string(bytes.size()) + "\n";
            bytes.resize(start, 'q'); // a short line of q runs up to the feature
            bytes += f + "after\n";
            checkAgainstByteWise(bytes, "feature size " + std::to_string(f.size()) + " shift " +
                                            std::to_string(shift));
        }
    }
}

TEST_F(LineReaderTest, HugeLineSpanningBlocks)
{
    std::string bytes = "a\n" + std::string(3 * BLOCK + 17, 'h') + "\r\nb\r\n" + std::string(BLOCK, 'k');
    checkAgainstByteWise(bytes, "huge line");
}

TEST_F(LineReaderTest, ManyLinesAcrossBlocks)
{
    std::mt19937 rng(7);
    std::string bytes;
    while (bytes.size() < 5 * BLOCK / 2) {
        // Mostly plain lines, which take the fast way; some with CRs or beyond the limit, which do not.
        std::size_t len = rng() % 4200;
        bool withCR = rng() % 8 == 0;
        for (std::size_t i = 0; i < len; ++i)
            bytes += static_cast<char>(withCR && rng() % 17 == 0 ? '\r' : 'a' + rng() % 26);
        bytes += rng() % 8 == 0 ? "\r\n" : "\n";
    }
    checkAgainstByteWise(bytes, "many lines");
}

TEST_F(LineReaderTest, RandomInputsMatchTheByteWiseReader)
{
    std::mt19937 rng(20240611);
    const std::string alphabet = "ab/\r\n\0\xEF\xBB\xBF\xFE\xFF"s;
    auto randomBytes = [&](std::size_t size) {
        std::string s;
        while (s.size() < size) {
            switch (rng() % 40) {
            case 0:
                s += std::string(4090 + rng() % 15, 'L');
                break; // around the limit
            case 1:
                s += std::string(rng() % 12000, 'M');
                break; // well beyond it
            case 2:
                s += std::string(rng() % 5, '\r');
                break;
            default:
                s += alphabet[rng() % alphabet.size()];
            }
        }
        return s;
    };
    for (int i = 0; i < 200; ++i) {
        std::size_t size = rng() % 4 == 0 ? rng() % 8 : rng() % 4000;
        checkAgainstByteWise(randomBytes(size), "small input " + std::to_string(i));
    }
    for (int i = 0; i < 2; ++i)
        checkAgainstByteWise(randomBytes(BLOCK - 3000 + rng() % 100000), "big input " + std::to_string(i));
}

// The buffer is sized at the open for a small file: a file that grows afterwards, and a bigger file
// opened by the same reader, are still read whole.
TEST_F(LineReaderTest, FileGrowingAfterTheOpen)
{
    // Three bytes: the open reads them all without meeting the end of the file.
    const std::string p = file("ab\n");
    const std::string more = std::string(5000, 'g') + "\nb\r\n" + std::string(2 * BLOCK, 'x') + "\nc";
    LineReader reader;
    ASSERT_TRUE(reader.open(p, false));
    Sandbox::write(p, "ab\n" + more);
    Lines got;
    testing::internal::CaptureStderr();
    std::string_view line;
    while (reader.next(line))
        got.lines.emplace_back(line);
    ASSERT_TRUE(reader.close());
    ASSERT_TRUE(reader.open(file("z\n" + more, "bigger.qop"), false));
    while (reader.next(line))
        got.lines.emplace_back(line);
    got.err = testing::internal::GetCapturedStderr();
    got.kind = got.opened = 0;
    Lines want = readByteWise("ab\n" + more, p), again = readByteWise("z\n" + more, box.path("bigger.qop"));
    want.lines.insert(want.lines.end(), again.lines.begin(), again.lines.end());
    want.err += again.err;
    want.opened = false;
    expectSame(got, want, "growing file");
}

TEST_F(LineReaderTest, UnreadableFileFailsTheOpenEvenWhenQuiet)
{
    // Reading this regular file at offset 0 fails with an I/O error.
    Lines r = readWithLineReader("/proc/self/mem", true);
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.err, "Qop: error: Unable to read file /proc/self/mem: Input/output error\n");
}

TEST_F(LineReaderTest, MissingFile)
{
    std::string p = box.path("none.qop");
    EXPECT_EQ(readWithLineReader(p).err,
              "Qop: error: Unable to read file " + p + ": No such file or directory\n");
    Lines quiet = readWithLineReader(p, true);
    EXPECT_FALSE(quiet.opened);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(LineReaderTest, RawBytesThenLines)
{
    LineReader reader;
    ASSERT_TRUE(reader.open(file("\xEF\xBB\xBF"s + "   42 x\r\nsecond\n"), false));
    reader.skipSpaces();
    EXPECT_EQ(reader.getByte(), '4');
    EXPECT_EQ(reader.getByte(), '2');
    reader.ungetByte();
    EXPECT_EQ(reader.getByte(), '2');
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, " x");
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "second");
    EXPECT_EQ(reader.lineNumber(), 2);
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.getByte(), -1);
    EXPECT_TRUE(reader.close());
}

} // namespace
