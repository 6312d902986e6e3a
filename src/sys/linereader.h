// Reading list files line by line: byte-order marks, CR removal, over-long lines, in large blocks.
#pragma once

#include "sys/fd.h"
#include "sys/pathbuf.h"

#include <memory>
#include <string>
#include <string_view>

// Encoding kinds reported for a file's byte-order mark.
enum : int { ENC_NONE = 0, ENC_UTF16LE = 1, ENC_UTF16BE = 2, ENC_UTF8 = 3 };

class LineReader
{
  public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() = default;

    // Opens path for reading (reported unless quiet) and consumes a byte-order mark.
    // A read error while looking for the mark is always reported and fails the open.
    bool open(const std::string& path, bool quiet);
    int encoding() const { return encoding_; }
    // The size of a regular file when it was opened (0 for anything else): what a reader can expect.
    std::size_t sizeAtOpen() const { return sizeAtOpen_; }

    // The next line: CRs dropped, at most QOP_MAXPATH - 1 bytes (a longer line is no path: it is
    // reported with its length and skipped), possibly holding NUL bytes. The view stays valid until the
    // next call. False at the end of the file, or once a read error has been reported.
    // A line cut short by a read error is still returned, the error reported behind it.
    bool next(std::string_view& line);
    // True after a read error (reported once, as "Unable to read file %s: %s").
    bool error() const { return error_; }
    // Number of the line last returned, counting from 1.
    long lineNumber() const { return line_ - 1; }
    // Skips blanks (0x20) in front of the next line.
    void skipSpaces();
    // Reads one raw byte: -1 at the end of the file or on error (reported).
    int getByte();
    // Puts back the byte just read.
    void ungetByte();
    // Closes, reporting a failure. Returns success.
    bool close();

  private:
    bool fill();
    int readByte();
    void reportReadError();
    bool slowLine(std::string_view& line);
    std::size_t nextCR();

    Fd fd_;
    std::string path_;
    // Not zeroed: a short file touches only the pages its bytes fill, and a run opens several.
    std::unique_ptr<char[]> buf_;
    std::size_t size_ = 0;
    std::size_t sizeAtOpen_ = 0;
    std::size_t pos_ = 0, end_ = 0;
    std::size_t crPos_ = 0;
    bool crValid_ = false;
    bool eof_ = false, error_ = false, reported_ = false;
    int readErrno_ = 0;
    int encoding_ = ENC_NONE;
    long line_ = 1;
    std::string scratch_;
};
