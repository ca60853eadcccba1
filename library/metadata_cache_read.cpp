/*
 * Reads an already open regular file under a byte limit, either whole into a string or piece by
 * piece into a caller's buffer. Both ways check the status first and then count what really
 * arrives, because the file may grow meanwhile. Reading starts at the descriptor's current
 * position, and the descriptor is left open.
 */
#include "library/metadata_cache_read.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>


namespace kavrin {

FileResult<std::string> readBoundedRegularFile(int fd, std::string_view shown, std::int64_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(systemFileError("fstat", shown, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(plainFileError("es wurde keine reguläre Datei gefunden"));
  if (st.st_size > limit) {
    return std::unexpected(plainFileError(fmt::format("{}: Datei ist größer als {} Bytes", shown, limit)));
  }
  std::string bytes;
  // One byte more than the status promises tells a file that grew.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    // A full buffer must grow before the next read, as a read of zero bytes would look like the
    // end. With a limit of 1000 and a status of 600, it goes from 601 to 1001 bytes; once those
    // are full, the file is over the limit.
    if (filled == bytes.size()) {
      if (static_cast<std::int64_t>(bytes.size()) > limit) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, static_cast<std::size_t>(limit) + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemFileError("read", shown, errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (static_cast<std::int64_t>(filled) > limit) {
    return std::unexpected(plainFileError(fmt::format("{}: Datei ist größer als {} Bytes", shown, limit)));
  }
  bytes.resize(filled);
  return bytes;
}

BoundedFileInput::BoundedFileInput(int fd, std::string_view shown, std::int64_t limit)
    : fd_(fd), shown_(shown), limit_(limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = systemFileError("fstat", shown, errno).message();
  } else if (!S_ISREG(st.st_mode)) {
    error = "es wurde keine reguläre Datei gefunden";
  } else if (st.st_size > limit) {
    error = fmt::format("{}: Datei ist größer als {} Bytes", shown, limit);
  }
}

// Returns 0 both at the end and on failure, so the caller has to ask failed() to tell them apart.
std::size_t BoundedFileInput::fill(char* buffer, std::size_t size) {
  if (failed()) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = systemFileError("read", shown_, errno).message();
      return 0;
    }
    read_ += n;
    if (read_ > limit_) {
      error = fmt::format("{}: Datei ist größer als {} Bytes", shown_, limit_);
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
}

}  // namespace kavrin
