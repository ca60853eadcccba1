/*
 * Manages one temporary folder per download job, from creation through reuse to removal. A run
 * acquires its job's DownloadStaging, asks it for the folder, and releases it at the end; the map
 * downloadStaging, guarded by mu, holds the entry between runs. Two request fingerprints decide
 * whether a kept folder fits the next run. Reuse by path and removal both go through validate(),
 * which ties the path to the recorded device and inode. Functions ending in Locked expect the
 * caller to hold mu.
 */
#include "download/staging.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "base/clean_path.h"
#include "base/debug_log.h"
#include "download/download_job_dirs.h"
#include "download/saved_queue.h"
#include "library/file_identity.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Keeps the errno value in the error, so isMissing can later tell a vanished folder from other
// failures.
Error systemError(std::string_view op, std::string_view path, int err) {
  return Error::fromErrno(fmt::format("{} {}", op, path), err);
}

Error plainError(std::string_view text) { return Error(std::string(text)); }

bool isMissing(const Error& e) { return e.has(std::errc::no_such_file_or_directory); }

std::expected<std::string, Error> resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::unexpected(systemError("realpath", path, errno));
  return std::string(buf);
}

}  // namespace

bool isDownloadsClosingError(const Error& error) { return error.has(ErrorKind::canceled); }

namespace {

// Works on its own copy, so clearing the per-run fields leaves the caller's request alone. Any
// other field that reaches the JSON changes the digest, and with it whether a kept folder is
// reused.
DownloadStagingFingerprint fingerprintOf(DownloadRequest owner) {
  owner.jobId = 0;
  owner.runToken.clear();
  owner.thumbnail.clear();
  const std::string text = dumpJson(toJson(owner));
  DownloadStagingFingerprint out{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

}  // namespace

DownloadStagingFingerprint downloadStagingFingerprint(const DownloadRequest& request) { return fingerprintOf(request); }

// Clears analysisValidated as well, so requests that differ only in that flag get equal saved
// fingerprints although their plain ones may differ.
DownloadStagingFingerprint savedDownloadStagingFingerprint(const DownloadRequest& request) {
  DownloadRequest saved = request;
  saved.analysisValidated = false;
  return fingerprintOf(std::move(saved));
}

std::expected<void, Error> validateDownloadStagingPath(std::string_view rawPath) {
  if (!isOwnedDownloadJobTempDir(rawPath)) return std::unexpected(plainError(kStagingInvalidText));
  const std::string path = cleanPath(trimView(rawPath));
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(systemError("lstat", path, errno));
  if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::unexpected(plainError(kStagingLinkText));
  // Only the last path component must not be redirected; links above it are fine. If /tmp links to
  // /private/tmp, /tmp/job resolves to /private/tmp/job, and its resolved parent plus "job" gives
  // the same, so it passes.
  auto resolved = resolvedPath(path);
  if (!resolved) return std::unexpected(resolved.error());
  const auto slash = path.rfind('/');
  auto parent = resolvedPath(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (!parent) return std::unexpected(parent.error());
  if (!sameCleanPath(*resolved, *parent + "/" + path.substr(slash + 1))) {
    return std::unexpected(plainError(kStagingElsewhereText));
  }
  return {};
}

std::expected<void, Error> DownloadStaging::validate() const {
  if (auto ok = validateDownloadStagingPath(path); !ok) return ok;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(systemError("lstat", path, errno));
  // A folder recreated under the same name passes the path checks but has another inode. Without a
  // recorded identity the folder counts as replaced too.
  if (!identity || identity->device != st.st_dev || identity->inode != st.st_ino) {
    return std::unexpected(plainError(kStagingReplacedText));
  }
  return {};
}

std::expected<std::string, Error> DownloadStaging::directory(std::int64_t jobId) {
  if (!path.empty()) {
    if (auto ok = validate(); !ok) return std::unexpected(ok.error());
    return path;
  }
  auto made = createDownloadJobTempDir(jobId);
  if (!made) return std::unexpected(made.error());
  path = *made;
  // The identity comes from the open folder itself, not from a second look
  // at its name.
  auto fd = std::make_shared<const UniqueFd>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // O_NOFOLLOW and O_DIRECTORY make the open fail if the name has become a link or something other
  // than a folder.
  if (fd->get() < 0) return std::unexpected(systemError("open", path, errno));
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(systemError("fstat", path, errno));
  identity = Identity{st.st_dev, st.st_ino};
  handle = std::move(fd);
  return path;
}

// Asks the open descriptor rather than the path, so the snapshot describes the folder that was
// made even if its name now leads elsewhere. Fails until directory() has opened the folder.
std::expected<CheckedFolder, Error> DownloadStaging::openedFolder() const {
  if (!handle || handle->get() < 0) return std::unexpected(plainError(kStagingInvalidText));
  struct stat st{};
  if (::fstat(handle->get(), &st) != 0) return std::unexpected(systemError("fstat", path, errno));
  return CheckedFolder{path, fileSnapshot::fromStat(st), handle};
}

std::expected<void, Error> DownloadStaging::cleanup() const {
  if (path.empty()) return {};
  if (auto ok = validate(); !ok) {
    // A folder already gone is success, which lets callers drop its entry. Any other failed check
    // leaves whatever is at the path untouched.
    if (isMissing(ok.error())) return {};
    return ok;
  }
  if (auto removed = cleanupDownloadJobTempDir(path); !removed) {
    return std::unexpected(removed.error());
  }
  return {};
}

std::expected<std::shared_ptr<DownloadStaging>, Error> DownloadRuns::acquireDownloadStaging(
    const DownloadRequest& request) {
  std::lock_guard lock(mu);
  if (downloadsClosing) {
    return std::unexpected(Error(std::string(kDownloadsClosingText), ErrorKind::canceled));
  }
  const DownloadStagingFingerprint fingerprint = downloadStagingFingerprint(request);
  const DownloadStagingFingerprint savedFingerprint = savedDownloadStagingFingerprint(request);
  std::shared_ptr<DownloadStaging> staging;
  if (auto it = downloadStaging.find(request.jobId); it != downloadStaging.end()) {
    const auto& old = it->second;
    if (old->active) return std::unexpected(plainError(kDownloadAlreadyRunningText));
    // A folder kept by an earlier start knows only the saved form of its
    // request.
    const bool same = old->restored ? old->savedFingerprint == savedFingerprint : old->fingerprint == fingerprint;
    // A folder that is marked for discard or belongs to a changed request must be removed first.
    // If that fails, the old entry stays registered and the run is refused.
    if (!old->discard && same) {
      staging = old;  // the kept folder with its partial files or finished media
    } else if (auto removed = old->cleanup(); !removed) {
      return std::unexpected(removed.error());
    }
  }
  if (!staging) staging = std::make_shared<DownloadStaging>();
  staging->fingerprint = fingerprint;
  staging->savedFingerprint = savedFingerprint;
  staging->restored = false;
  staging->runToken = std::string(trimView(request.runToken));
  staging->active = true;
  staging->retainOnClose = false;
  // The previous release cancelled both sources, so a reused staging needs new ones.
  staging->ctx = CancelSource();
  staging->done = CancelSource();
  downloadStaging[request.jobId] = staging;
  return staging;
}

void DownloadRuns::releaseDownloadStaging(std::int64_t jobId, const std::shared_ptr<DownloadStaging>& staging,
                                          bool keep) {
  std::lock_guard lock(mu);
  auto it = downloadStaging.find(jobId);
  // A repeated release, or one for a staging that has since been replaced, does nothing.
  if (it == downloadStaging.end() || it->second != staging || !staging->active) return;
  staging->ctx.cancel();
  staging->active = false;
  if (!keep) staging->holdsMedia = false;
  // A discard mark outweighs both reasons to keep: with keep and discard both true, the folder is
  // removed.
  if (!((keep || staging->retainOnClose) && !staging->discard)) {
    if (staging->cleanup()) {
      downloadStaging.erase(it);
    } else {
      // The entry stays, marked, so the next acquire or closing cleanup tries the removal again
      // instead of reusing the folder.
      staging->discard = true;
      appendDebugAnalysisLog(kStagingCleanupFailedLogLine);
    }
  }
  // Signalled only after the removal attempt, so a waiter doesn't go on while the folder is still
  // being deleted.
  staging->done.cancel();
  // Whoever waits for the run (AwaitDownloadRun) sees it gone.
  runEnded.notify_all();
}

bool DownloadRuns::discardDownloadPartial(std::int64_t jobId, std::string_view runToken) {
  const std::string token(trimView(runToken));
  std::lock_guard lock(mu);
  auto it = downloadStaging.find(jobId);
  if (it == downloadStaging.end()) return true;
  const auto& staging = it->second;
  if (token != staging->runToken) return false;
  if (staging->active) {
    // A pause recorded with an empty token applies to whichever run of the job is active.
    const bool pausing = paused.contains({jobId, token}) || paused.contains({jobId, std::string()});
    if (!pausing) return false;
    staging->discard = true;  // removed when the pausing run releases it
    return true;
  }
  if (!staging->cleanup()) return false;
  downloadStaging.erase(it);
  return true;
}

void DownloadRuns::noteStagingHoldsMedia(const std::shared_ptr<DownloadStaging>& staging) {
  if (!staging) return;
  std::lock_guard lock(mu);
  staging->holdsMedia = true;
}

bool DownloadRuns::stagingHoldsMedia(const std::shared_ptr<DownloadStaging>& staging) const {
  if (!staging) return false;
  std::lock_guard lock(mu);
  return staging->holdsMedia;
}

std::vector<KeptDownloadFolder> DownloadRuns::keptDownloadFoldersLocked() const {
  std::vector<KeptDownloadFolder> out;
  for (const auto& [id, staging] : downloadStaging) {
    if (!staging || !staging->holdsMedia || staging->discard || staging->path.empty()) continue;
    out.push_back({id, staging->path, staging->savedFingerprint});
  }
  return out;
}

// Leaves the entry inactive, so the job's next acquire can take it. An entry already registered
// for the job wins over the kept folder.
bool DownloadRuns::adoptKeptDownloadFolderLocked(const KeptDownloadFolder& kept) {
  if (kept.jobId <= 0 || downloadStaging.contains(kept.jobId)) return false;
  if (!validateDownloadStagingPath(kept.path)) return false;
  auto held = holdDownloadJobTempDir(kept.path);
  if (!held) return false;
  auto staging = std::make_shared<DownloadStaging>();
  staging->path = cleanPath(trimView(kept.path));
  // The identity comes from the held folder, so later validate() calls compare against the folder
  // actually taken over.
  staging->identity = DownloadStaging::Identity{held->device, held->inode};
  staging->handle = std::make_shared<const UniqueFd>(std::move(held->folder));
  // Only the saved form is known here; restored makes acquire compare that one.
  staging->fingerprint = kept.savedFingerprint;
  staging->savedFingerprint = kept.savedFingerprint;
  staging->restored = true;
  staging->holdsMedia = true;
  downloadStaging[kept.jobId] = std::move(staging);
  return true;
}

std::expected<void, Error> DownloadRuns::cleanupPausedDownloadStaging() {
  return cleanupPausedDownloadStaging(
      [this](std::int64_t jobId, const std::string& path) { return savedQueueNamesKeptFolderLocked(jobId, path); });
}

std::expected<void, Error> DownloadRuns::cleanupPausedDownloadStaging(
    const std::function<bool(std::int64_t jobId, const std::string& path)>& named) {
  std::lock_guard lock(mu);
  std::string failures;
  for (auto it = downloadStaging.begin(); it != downloadStaging.end();) {
    auto& staging = it->second;
    // Finished media waits for its job's next run, which the saved queue
    // will bring back.
    if (staging->holdsMedia && !staging->discard && named && named(it->first, staging->path)) {
      ++it;
      continue;
    }
    staging->discard = true;
    if (staging->active) {
      ++it;
      continue;
    }
    // One failure doesn't stop the sweep: its message is collected and the entry stays, marked for
    // discard.
    if (auto removed = staging->cleanup(); !removed) {
      if (!failures.empty()) failures += '\n';
      failures += removed.error().message();
      ++it;
      continue;
    }
    it = downloadStaging.erase(it);
  }
  if (!failures.empty()) return std::unexpected(Error(failures));
  return {};
}

}  // namespace kavrin
