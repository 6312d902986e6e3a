// Opening, writing and closing files with the reports every caller shares.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Opens path for reading: it must exist and be a regular file. Returns a descriptor or -1.
// Reports "Unable to read file %s: %s" (or "...: Not a regular file.") unless quiet.
int openForReading(const std::string& path, bool quiet);
// Closes a descriptor opened for reading; reports "Unable to close file %s: %s".
bool closeReading(int fd, const std::string& path);
// Closes a descriptor on a path that has already failed and been reported.
void closeQuietly(int fd);
// Reads up to size bytes, retrying an interrupted read: the count, 0 at the end, -1 on error (errno set).
long readBlock(int fd, char* data, std::size_t size);

// A file written through a large buffer: mode "w" (replace) or "a" (append).
class OutputFile
{
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Reports "Unable to write file %s: %s" unless quiet. With noFollow a symbolic link at path is
    // refused instead of followed.
    bool open(const std::string& path, const char* mode, bool quiet, bool noFollow = false);
    bool isOpen() const { return fp_ != nullptr; }
    // True once a write has failed.
    bool failed() const;
    // Formatted write; on failure reports "%s\n" with the system's error text and returns a negative value.
    int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Raw bytes; same failure report.
    bool write(const char* data, std::size_t size);
    // Flushes and closes; a failure reports "Unable to write file %s: %s". Returns success.
    bool close();
    const std::string& path() const { return path_; }
    // The name that reports give for the file.
    void reportAs(const std::string& name) { path_ = name; }

  private:
    FILE* fp_ = nullptr;
    std::unique_ptr<char[]> buffer_; // outlives fp_: closing flushes through it
    std::string path_;
};

// Replaces a file as a whole: the new contents go to a temporary file in the same directory, which is
// flushed and renamed over the old one on commit. Without a commit the old file stays as it was.
// When path is a symbolic link, the link's target is replaced and the link stays. A target that is no
// regular file (a device), or one beside which no file can be made, is overwritten in place instead.
class ReplacementFile
{
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Reports "Unable to write file %s: %s" (with path) on failure; a write-protected file is refused.
    bool open(const std::string& path);
    OutputFile& file() { return out_; }
    // Returns success; a failure is reported and leaves the old file.
    bool commit();

  private:
    bool openInPlace();

    OutputFile out_;
    std::string path_, target_, temp_;
    bool inPlace_ = false;
};
