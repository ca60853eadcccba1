/*
 * Reads, writes and copies through plain descriptors, holding byte limits against both the
 * reported size and the bytes that really arrive. The readers by path or folder open the file and
 * pass it to the descriptor version, which does the checks; BoundedFileInput repeats them for
 * reading in pieces. copyFileBytes() hands each chunk to writeAllToFd(), which finishes short
 * writes. Descriptors passed in stay open, and reading starts at their current offset.
 */
#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/unique_fd.h"

namespace kavrin {

namespace {

Error fileTooLargeError(std::string_view shown, std::int64_t limit) {
  return Error(fmt::format("{}: Datei ist größer als {} Bytes", shown, limit),
               std::error_code(EFBIG, std::generic_category()));
}

Error notRegularFileError() { return Error("es wurde keine reguläre Datei gefunden"); }

}  // namespace

std::expected<std::string, Error> readSmallFile(int fd, std::string_view shown, std::int64_t limit) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(Error::fromErrno(fmt::format("fstat {}", shown), errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(notRegularFileError());
  if (st.st_size > limit) return std::unexpected(fileTooLargeError(shown, limit));
  std::string bytes;
  // One byte more than the status promises tells a file that grew.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // With limit 10 and a reported size of 10 the buffer holds 11 bytes. An unchanged file fills
      // 10 and the next read answers 0; a grown one fills all 11, which ends the loop here and is
      // refused below.
      if (static_cast<std::int64_t>(bytes.size()) > limit) break;
      // A reported size of 0 starts with 1 byte, then 4096, then doubles, capped at limit + 1 so
      // that one surplus byte can still show up.
      bytes.resize(
          std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 4096), static_cast<std::size_t>(limit) + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::fromErrno(fmt::format("read {}", shown), errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (static_cast<std::int64_t>(filled) > limit) return std::unexpected(fileTooLargeError(shown, limit));
  bytes.resize(filled);
  return bytes;
}

std::expected<std::string, Error> readSmallFile(const std::string& path, std::int64_t limit, int openFlags) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | openFlags));
  if (fd.get() < 0) return std::unexpected(Error::fromErrno(fmt::format("open {}", path), errno));
  return readSmallFile(fd.get(), path, limit);
}

std::expected<std::string, Error> readSmallFileAt(int folderFd, const std::string& name, std::string_view shown,
                                                  std::int64_t limit) {
  // O_NOFOLLOW covers only the last part of the name; a link there fails the open with ELOOP.
  UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(Error::fromErrno(fmt::format("open {}", shown), errno));
  return readSmallFile(fd.get(), shown, limit);
}

BoundedFileInput::BoundedFileInput(int fd, std::string_view shown, std::int64_t limit)
    : fd_(fd), shown_(shown), limit_(limit) {
  struct stat st{};
  // A constructor has no result to return, so the failure is kept as text and fill() asks for it
  // before reading.
  if (::fstat(fd, &st) != 0) {
    error = Error::fromErrno(fmt::format("fstat {}", shown), errno).message();
  } else if (!S_ISREG(st.st_mode)) {
    error = notRegularFileError().message();
  } else if (st.st_size > limit) {
    error = fileTooLargeError(shown, limit).message();
  }
}

std::size_t BoundedFileInput::fill(char* buffer, std::size_t size) {
  if (failed()) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Error::fromErrno(fmt::format("read {}", shown_), errno).message();
      return 0;
    }
    read_ += n;
    // The piece that crosses the limit is withheld whole: with limit 10, 8 bytes read and 4 more
    // arriving, the caller gets 0. The end of the file also answers 0, so only the error tells the
    // two apart.
    if (read_ > limit_) {
      error = fileTooLargeError(shown_, limit_).message();
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
}

int writeAllToFd(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without progress or an errno the loop would never end.
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::expected<std::int64_t, CopyFailure> copyFileBytes(int from, int to, const CopyOptions& options) {
  // At least one byte, since a read of 0 bytes answers 0 and would pass for the end of the file.
  std::vector<char> buffer(std::max<std::size_t>(options.chunk, 1));
  std::int64_t copied = 0;
  for (;;) {
    if (options.beforeChunk && !options.beforeChunk(copied)) return std::unexpected(CopyFailure{CopyStep::stopped});
    std::size_t want = buffer.size();
    // With limit 100 and chunk 64 the requests are 64, then 37: 101 bytes in all. Once exactly the
    // limit is copied it still asks for 1 byte, which tells the end from a longer file.
    if (options.limit >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(want, options.limit + 1 - copied));
    const ssize_t n = ::read(from, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(CopyFailure{CopyStep::read, errno});
    }
    if (n == 0) return copied;
    // Checked before the write, so the target never receives more than the limit.
    if (options.limit >= 0 && copied + n > options.limit) return std::unexpected(CopyFailure{CopyStep::tooLarge});
    if (int err = writeAllToFd(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))); err != 0) {
      return std::unexpected(CopyFailure{CopyStep::write, err});
    }
    copied += n;
  }
}

std::expected<void, Error> makeFolders(const std::string& folder, mode_t mode) {
  const std::string path = cleanPath(folder);
  // Skips the leading slash. For "/a/b" the parts are "/a" and "/a/b"; then pos is 5, past the
  // size of 4, and the loop ends.
  std::size_t pos = path.starts_with('/') ? 1 : 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    const std::string part = path.substr(0, next);
    if (!part.empty() && part != "." && part != "..") {
      // EEXIST may also mean a file of that name. The next mkdir below it then fails with ENOTDIR,
      // or the stat at the end catches it if it is the last part.
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
        return std::unexpected(Error::fromErrno(fmt::format("mkdir {}", part), errno));
      }
    }
    pos = next + 1;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(Error::fromErrno(fmt::format("stat {}", path), errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(Error::fromErrno(fmt::format("mkdir {}", path), ENOTDIR));
  return {};
}

}  // namespace kavrin
