/*
 * Keeps track of the folders that running downloads write into, so that renaming or deleting a
 * library folder can be refused meanwhile. A target is brought into canonical form, entered in the
 * LibraryLock under a number of its own, and removed by the release function handed back to the
 * download. The Locked checks walk these entries while their caller holds libraryMutationMu, so no
 * target can appear or vanish between the check and the change it guards.
 */
#include "library/download_targets.h"

#include <memory>
#include <mutex>
#include <vector>

#include "base/clean_path.h"
#include "base/user_dirs.h"
#include "library/file_identity.h"
#include "library/library_lock.h"
#include "library/path_containment.h"
#include "text/unicode_text.h"

namespace kavrin {

Error errLibraryContainerDownloadActive() { return plainFileError(kLibraryContainerDownloadActiveText); }

std::string resolveDownloadTargetDirectory(std::string_view targetDir) {
  std::string folder = trimSpace(targetDir);
  if (folder.empty()) {
    auto home = userHomeDir();
    if (!home) return {};
    folder = (*home / "Downloads").string();
  }
  if (folder.empty()) return {};
  return cleanPath(folder);
}

FileResult<std::string> canonicalLibraryContainerRoot(std::string_view path) {
  return canonicalExistingFilesystemPath(path, true, false);
}

// Climbs towards "/" until a folder resolves, remembering the names it cuts off. With /m/link
// pointing to /m/real and no Album there, /m/link/Album/CD1 cuts off CD1, then Album, resolves
// /m/real and gives /m/real/Album/CD1.
std::string canonicalActiveDownloadTarget(std::string_view folder) {
  std::string trimmed = trimSpace(folder);
  std::string cleaned = cleanPath(trimmed);
  if (trimmed.empty() || cleaned == ".") return {};
  auto absolute = absoluteCleanPath(cleaned);
  if (!absolute) return {};
  std::vector<std::string> cutOff;  // innermost first
  std::string current = *absolute;
  for (;;) {
    if (auto canonical = canonicalLibraryContainerRoot(current)) {
      std::string joined = *canonical;
      for (auto it = cutOff.rbegin(); it != cutOff.rend(); ++it) joined += "/" + *it;
      return cleanPath(joined);
    }
    std::size_t slash = current.rfind('/');
    if (current == "/" || slash == std::string::npos) return *absolute;
    cutOff.push_back(current.substr(slash + 1));
    current = slash == 0 ? std::string("/") : current.substr(0, slash);
  }
}

std::function<void()> LibraryLock::registerDownloadTarget(std::string canonicalFolder) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(libraryMutationMu);
    // After a wrap-around the counter passes 0 and may meet numbers still in use; both are
    // skipped, because emplace would not replace an existing entry.
    do {
      id = ++nextDownloadTargetID;
    } while (id == 0 || activeDownloadTargets.contains(id));
    activeDownloadTargets.emplace(id, std::move(canonicalFolder));
  }
  // The release holds a plain pointer to this lock, which therefore has to outlive it. It takes
  // libraryMutationMu itself; erasing a missing number does nothing.
  return [this, id] {
    std::lock_guard lock(libraryMutationMu);
    activeDownloadTargets.erase(id);
  };
}

bool LibraryLock::anyDownloadTargetLocked(const std::function<bool(const std::string& folder)>& matches) const {
  for (const auto& [id, target] : activeDownloadTargets) {
    if (matches(target)) return true;
  }
  return false;
}

std::function<void()> reserveActiveDownloadTarget(LibraryLock* library, std::string_view folder) {
  if (library == nullptr) return [] {};
  std::string canonical = canonicalActiveDownloadTarget(folder);
  if (canonical.empty()) return [] {};
  return library->registerDownloadTarget(std::move(canonical));
}

// Equality is decided on the cleaned text without resolving links, so both paths should already be
// canonical, as the registered targets are.
bool libraryPathWithinOrEqual(std::string_view path, std::string_view folder) {
  return sameCanonicalFilesystemPath(path, folder) || isStrictPathWithinRoot(path, folder);
}

FileResult<> ensureLibraryContainerRenameIdleLocked(const LibraryLock* library, std::string_view sourceFolder,
                                                    std::string_view targetPath, bool changed) {
  if (library == nullptr || !changed) return {};
  if (library->anyDownloadTargetLocked([&](const std::string& target) {
        // The new path counts too: a download may have registered a folder that does not exist
        // yet.
        return libraryPathWithinOrEqual(target, sourceFolder) || libraryPathWithinOrEqual(target, targetPath);
      })) {
    return std::unexpected(errLibraryContainerDownloadActive());
  }
  return {};
}

FileResult<> ensureLibraryPlaylistDeleteIdleLocked(const LibraryLock* library, std::string_view folder) {
  if (library == nullptr) return {};
  if (library->anyDownloadTargetLocked(
          [&](const std::string& target) { return libraryPathWithinOrEqual(target, folder); })) {
    return std::unexpected(plainFileError(kLibraryPlaylistDownloadActiveText));
  }
  return {};
}

}  // namespace kavrin
