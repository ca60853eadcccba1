#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_scan.h"
#include "platform/files/file_error.h"

namespace kavrin {

// The bytes of an open regular file of at most `limit` bytes. The size is
// taken from the handle before anything is read, so a file over the limit
// is refused without being read, and no more than limit + 1 bytes are ever
// read (a file that grew past the limit meanwhile is refused too). `shown`
// names the file in messages.
FileResult<std::string> readBoundedRegularFile(int fd, std::string_view shown, std::int64_t limit);

// The same file read piece by piece, for a reader that takes it so (the
// file's bytes are never held whole): a file that is no regular one, or
// over the limit before or while it is read, fails the input with that
// error; so does a read error.
class BoundedFileInput final : public json_scan::Input {
 public:
  BoundedFileInput(int fd, std::string_view shown, std::int64_t limit);
  std::size_t fill(char* buffer, std::size_t size) override;
  // Bytes read so far.
  std::int64_t bytesRead() const { return read_; }

 private:
  int fd_;
  std::string shown_;
  std::int64_t limit_;
  std::int64_t read_ = 0;
};

}  // namespace kavrin
