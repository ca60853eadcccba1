#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/cancel_token.h"
#include "base/error.h"

namespace kavrin::localstate {

// An exclusive advisory lock (flock) on a whole state file, held through an
// open descriptor of that file. unlock() releases the lock and closes the
// file on its first call; later calls do nothing. The destructor unlocks.
class StateFileLock {
 public:
  StateFileLock() = default;
  explicit StateFileLock(int fd) : fd_(fd) {}
  StateFileLock(StateFileLock&& other) noexcept;
  StateFileLock& operator=(StateFileLock&& other) noexcept;
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;
  ~StateFileLock() { unlock(); }

  bool held() const;
  void unlock();

 private:
  mutable std::mutex mu_;
  int fd_ = -1;
};

// Takes the lock on `path`: opens the file for reading and writing (created
// with mode 0600 when missing; close-on-exec; a symbolic link is refused),
// then tries the lock every 10 ms until it is free or the token ends. The
// error is the open or lock failure, or the token's error.
std::expected<StateFileLock, Error> Lock(const CancelToken& token, const std::filesystem::path& path);

// One attempt on an open file: true when locked, false when another holder
// has it; an error for any other failure.
std::expected<bool, Error> tryStateFileLock(int fd);
// Releases the lock of an open file.
std::expected<void, Error> unlockStateFile(int fd);

}  // namespace kavrin::localstate
