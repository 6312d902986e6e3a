#include "sys/linereader.h"

#include "sys/file.h"
#include "sys/fs.h"
#include "sys/messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {
constexpr std::size_t BLOCK = 1 << 18;
constexpr std::size_t SMALL = 1 << 12;
// The longest line kept: the longest path.
constexpr std::size_t LIMIT = QOP_MAXPATH - 1;
} // namespace

bool LineReader::open(const std::string& path, bool quiet)
{
    path_ = path;
    fd_ = openForReading(path, quiet);
    if (!fd_) return false;
    // A small file gets a buffer of its size (plus the byte that shows its end), so that opening the
    // few small list files of a run costs no large allocation; one that grows meanwhile grows it.
    std::size_t want = BLOCK;
    struct stat st;
    const bool regular = fstat(fd_.get(), &st) == 0 && S_ISREG(st.st_mode);
    sizeAtOpen_ = regular ? static_cast<std::size_t>(st.st_size) : 0;
    if (regular && sizeAtOpen_ < BLOCK) want = std::max(sizeAtOpen_ + 1, SMALL);
    if (size_ < want) {
        buf_.reset(new char[want]);
        size_ = want;
    }
    scratch_.reserve(LIMIT + 1);
    pos_ = end_ = 0;
    eof_ = error_ = reported_ = false;
    crValid_ = false;
    line_ = 1;
    encoding_ = ENC_NONE;
    while (end_ < 3 && !eof_ && !error_)
        fill();
    if (error_) {
        // Not a quiet matter: the file is there but cannot be read.
        reportReadError();
        fd_.reset();
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buf_.get());
    if (end_ >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = ENC_UTF16LE;
        pos_ = 2;
    } else if (end_ >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding_ = ENC_UTF16BE;
        pos_ = 2;
    } else if (end_ >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        encoding_ = ENC_UTF8;
        pos_ = 3;
    }
    return true;
}

// Appends the next block behind the unread bytes, moving them to the front first. A read error is
// remembered, not reported: a byte-wise reader would report it only once the line it cut is done.
bool LineReader::fill()
{
    if (eof_ || error_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        crValid_ = false;
    }
    if (end_ == size_) {
        std::unique_ptr<char[]> bigger(new char[2 * size_]);
        std::memcpy(bigger.get(), buf_.get(), end_);
        buf_ = std::move(bigger);
        size_ *= 2;
    }
    const long n = readBlock(fd_.get(), buf_.get() + end_, size_ - end_);
    if (n < 0) {
        error_ = true;
        readErrno_ = errno;
        return false;
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(n);
    crValid_ = false;
    return true;
}

void LineReader::reportReadError()
{
    if (!error_ || reported_) return;
    reported_ = true;
    printError("Unable to read file %s: %s\n", path_.c_str(), errorText(readErrno_));
}

int LineReader::readByte()
{
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
}

int LineReader::getByte()
{
    if (!fd_) return -1;
    int c = readByte();
    if (c < 0) reportReadError();
    return c;
}

void LineReader::ungetByte()
{
    if (pos_ > 0) --pos_;
}

void LineReader::skipSpaces()
{
    int c;
    while ((c = getByte()) == ' ') {
    }
    if (c >= 0) ungetByte();
}

// Position of the next CR at or after pos_ (end_ when none), remembered until the buffer changes, so
// that a block without CRs is searched for them once and not once per line.
std::size_t LineReader::nextCR()
{
    if (!crValid_ || crPos_ < pos_) {
        const void* p = std::memchr(buf_.get() + pos_, '\r', end_ - pos_);
        crPos_ = p ? static_cast<std::size_t>(static_cast<const char*>(p) - buf_.get()) : end_;
        crValid_ = true;
    }
    return crPos_;
}

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        if (!fd_ || error_) return false;
        if (pos_ == end_ && !fill()) {
            reportReadError();
            return false;
        }
        const char* start = buf_.get() + pos_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        std::size_t len;
        if (lf) {
            len = static_cast<std::size_t>(lf - start);
        } else if (eof_) {
            len = end_ - pos_;
        } else {
            // Read on until the line is whole; a very long line, and one cut short by a read error, are
            // left to the byte-wise reader.
            if (end_ - pos_ <= 4 * QOP_MAXPATH) {
                fill();
                if (!error_) continue;
            }
            if (slowLine(line)) return true;
            continue;
        }
        // NUL bytes need no care: they are stored and counted like any other byte.
        if (len > LIMIT || nextCR() < pos_ + len) {
            if (slowLine(line)) return true;
            continue;
        }
        line = std::string_view(start, len);
        pos_ += len + (lf ? 1 : 0);
        ++line_;
        return true;
    }
}

// The line exactly as a byte-at-a-time reader keeps it: a CR is overwritten by the byte after it. A
// line of more than LIMIT bytes (CRs not counted) can be no path: it is reported and skipped whole, so
// that no cut of it is taken for a directory. False for a skipped line.
bool LineReader::slowLine(std::string_view& line)
{
    scratch_.clear();
    std::size_t count = 0, bytes = 0;
    for (;;) {
        int c = readByte();
        if (c < 0 || c == '\n') break;
        ++bytes;
        if (scratch_.size() > count) scratch_.resize(count);
        scratch_.push_back(static_cast<char>(c));
        if (c != '\r') ++count;
        if (count > LIMIT) {
            for (;;) {
                if (pos_ == end_ && !fill()) break;
                const char* s = buf_.get() + pos_;
                const void* p = std::memchr(s, '\n', end_ - pos_);
                if (p) {
                    std::size_t n = static_cast<std::size_t>(static_cast<const char*>(p) - s);
                    bytes += n;
                    pos_ += n + 1;
                    break;
                }
                bytes += end_ - pos_;
                pos_ = end_;
            }
            printError("Line %ld of %s is %zu bytes long, longer than any path (%zu bytes); it is skipped.\n",
                       line_, path_.c_str(), bytes, LIMIT);
            reportReadError();
            ++line_;
            return false;
        }
    }
    reportReadError();
    scratch_.resize(count);
    line = scratch_;
    ++line_;
    return true;
}

bool LineReader::close()
{
    if (!fd_) return false;
    return closeReading(fd_, path_);
}
