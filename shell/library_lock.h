#pragma once

// The library's one mutation lock and the registry of the folders running
// downloads write into. The library's changes (listings, renames, deletions,
// thumbnail repairs) hold the lock while they plan and carry out their
// change; a download registers its target folder under it, so a rename or a
// deletion that would pull the folder away from a running download is
// refused. App holds it as a base, so the library's functions take this part
// alone and their tests can build one on its own.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kavrin {

class LibraryLock {
 public:
  LibraryLock() = default;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // ---- guarded by libraryMutationMu: library changes and download targets
  //
  // Lock order: the thumbnail repair's lock, then this, then the library
  // metadata cache's lock and its file lock (library/metadata_cache.h).
  std::mutex libraryMutationMu;
  std::map<std::uint64_t, std::string> activeDownloadTargets;
  std::uint64_t nextDownloadTargetID = 0;

  // ---- the library folder the page last listed
  //
  // With every link resolved once, when it was listed; empty before the
  // first listing and after one of a folder that does not exist. The page's
  // other library calls may only touch what lies inside it. Under a lock of
  // its own, so that opening a file never waits for a running listing.
  void setLibraryFolder(std::string resolved) {
    std::lock_guard lock(libraryFolderMu_);
    libraryFolder_ = std::move(resolved);
  }
  std::string libraryFolder() const {
    std::lock_guard lock(libraryFolderMu_);
    return libraryFolder_;
  }

 private:
  mutable std::mutex libraryFolderMu_;
  std::string libraryFolder_;
};

}  // namespace kavrin
