// A regular file mapped read-only, safe to read even when the file shrinks while it is mapped.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// Another program may cut the file short while it is mapped (a writer that truncates in place, an
// editor); reading a page that no longer has file data behind it raises SIGBUS. A handler installed
// with the first map puts zero-filled pages in place of the lost part of any live map and remembers
// the loss, so that the reader, instead of dying, sees zeros there and can read the file anew.
class FileMap
{
  public:
    // Maps the first size bytes of fd, an open regular file; null when it cannot be mapped (the caller
    // then reads the file). The descriptor may be closed afterwards.
    static std::shared_ptr<FileMap> map(int fd, std::size_t size);
    // The whole of fd when it is a regular file of at least minimum bytes; null otherwise, or when it
    // cannot be mapped. Below some size reading costs less than mapping.
    static std::shared_ptr<FileMap> mapWhole(int fd, std::size_t minimum);
    FileMap(const FileMap&) = delete;
    FileMap& operator=(const FileMap&) = delete;
    ~FileMap();

    std::string_view contents() const { return {data_, size_}; }
    // Whether part of the map was lost to the file shrinking: bytes read since may be zeros.
    bool lost() const;

  private:
    FileMap(const char* data, std::size_t size, int slot) : data_(data), size_(size), slot_(slot) {}
    const char* data_;
    std::size_t size_;
    int slot_; // in the table the signal handler reads
};
