#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.h"
#include "base/json_scan.h"

namespace kavrin {

// Whole small files read within a limit, bytes written and copied between
// descriptors, folders made with their parents: the one way each is done.

// The bytes of an open regular file of at most `limit` bytes. The size is
// taken from the handle first, so a file over the limit is refused without
// being read; no more than limit + 1 bytes are ever read, so a file that
// grew past the limit meanwhile is refused too. A file whose status tells
// no size (those of /proc) is read to its end within the same limit.
// `shown` names the file in messages. Over the limit the error carries
// EFBIG; a failed status or read carries its errno.
std::expected<std::string, Error> readSmallFile(int fd, std::string_view shown, std::int64_t limit);

// The same for a path, opened read-only without blocking on a FIFO or
// taking a terminal; `openFlags` adds O_NOFOLLOW where a link must not be
// followed. A failed open carries its errno ("open <path>: …").
std::expected<std::string, Error> readSmallFile(const std::string& path, std::int64_t limit, int openFlags = 0);

// The same for a name inside a folder the caller holds open, never through
// a link; `shown` names the file in messages.
std::expected<std::string, Error> readSmallFileAt(int folderFd, const std::string& name, std::string_view shown,
                                                  std::int64_t limit);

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

// Writes all of `data` to the descriptor, through interruptions and short
// writes; answers 0 or the errno.
int writeAllToFd(int fd, std::string_view data);

// Where a copy between descriptors stopped.
enum class CopyStep { read, write, tooLarge, stopped };

struct CopyFailure {
  CopyStep step;
  int err = 0;  // the errno of a read or write
};

struct CopyOptions {
  // More bytes than this fail the copy (tooLarge) after at most one byte
  // more was read; negative: no limit.
  std::int64_t limit = -1;
  std::size_t chunk = 64 * 1024;
  // Asked before each chunk with the bytes copied so far (it may pause);
  // false stops the copy (stopped).
  std::function<bool(std::int64_t copied)> beforeChunk;
};

// Copies what is left to read from `from` into `to`; the bytes copied.
std::expected<std::int64_t, CopyFailure> copyFileBytes(int from, int to, const CopyOptions& options = {});

// mkdir -p: the folder and every missing folder above it, each made with
// `mode` (less the umask); folders that exist stay as they are. Answers an
// error naming the folder that could not be made ("mkdir <folder>: …"),
// or ENOTDIR when the path ends in something that is no folder.
std::expected<void, Error> makeFolders(const std::string& folder, mode_t mode);

}  // namespace kavrin
