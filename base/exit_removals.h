#pragma once

// Files that must not outlive the program: the hidden partial copy that a
// job writes into a user's folder while it publishes across file systems.
// While such a file exists its path is registered here; a program that ends
// by a signal, or leaves without waiting for its jobs, removes every
// registered file on the way out.

#include <cstdint>
#include <string>

namespace kavrin {

class ExitRemoval {
 public:
  ExitRemoval() = default;
  explicit ExitRemoval(std::string path);
  ExitRemoval(ExitRemoval&& other) noexcept;
  ExitRemoval& operator=(ExitRemoval&& other) noexcept;
  ExitRemoval(const ExitRemoval&) = delete;
  ExitRemoval& operator=(const ExitRemoval&) = delete;
  ~ExitRemoval();

  // Unregisters without removing (the file got its final name).
  void release();

 private:
  std::uint64_t id_ = 0;
};

// Removes every registered file (the program is ending).
void removeFilesRegisteredForExit();

}  // namespace kavrin
