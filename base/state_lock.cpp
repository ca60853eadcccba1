/*
 * Takes an flock by polling. Lock opens the file, then repeats a token check, one non-blocking
 * attempt and a short wait, closing the descriptor on each failure. On success a StateFileLock
 * owns the descriptor, guarded by its mutex; -1 means nothing is held.
 */
#include "base/state_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

namespace kavrin::localstate {

StateFileLock::StateFileLock(StateFileLock&& other) noexcept {
  std::lock_guard lock(other.mu_);
  fd_ = std::exchange(other.fd_, -1);
}

StateFileLock& StateFileLock::operator=(StateFileLock&& other) noexcept {
  if (this != &other) {
    // Releases the old lock before taking both mutexes, because unlock locks mu_ itself and
    // std::mutex is not recursive.
    unlock();
    std::scoped_lock lock(mu_, other.mu_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool StateFileLock::held() const {
  std::lock_guard lock(mu_);
  return fd_ >= 0;
}

void StateFileLock::unlock() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return;
  (void)unlockStateFile(fd_);
  ::close(fd_);
  fd_ = -1;
}

std::expected<bool, Error> tryStateFileLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return std::unexpected(Error::fromErrno("flock", errno));
  }
}

std::expected<void, Error> unlockStateFile(int fd) {
  if (::flock(fd, LOCK_UN) != 0) return std::unexpected(Error::fromErrno("flock", errno));
  return {};
}

std::expected<StateFileLock, Error> Lock(const CancelToken& token, const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(Error::fromErrno(fmt::format("open {}", path.string()), errno));
  for (;;) {
    // Comes before the attempt, so an ended token fails even when the lock is free, though the
    // file may have been created by then.
    if (token.done()) {
      ::close(fd);
      return std::unexpected(token.error());
    }
    auto locked = tryStateFileLock(fd);
    if (!locked) {
      ::close(fd);
      return std::unexpected(locked.error());
    }
    if (*locked) return StateFileLock(fd);
    token.waitFor(std::chrono::milliseconds(10));
  }
}

}  // namespace kavrin::localstate
