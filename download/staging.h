#pragma once

// Per-job staging folders: the folder in the temporary folder that the tool
// downloads into (made by shell/download_job_dirs), registered under the job
// id in the runs' downloadStaging. A paused job keeps it for its next run while
// its request stays the same; a changed request replaces it. Every use and
// removal first checks that the path is still our folder: owned by name,
// no link, resolving to itself, and the very folder we made.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/unique_fd.h"
#include "media/request_records.h"
#include "shell/download_run_state.h"

namespace kavrin {

struct CheckedFolder;

inline constexpr std::string_view kDownloadsClosingText =
    "KAVRIN wird beendet. Es werden keine neuen Downloads gestartet.";
inline constexpr std::string_view kDownloadAlreadyRunningText = "Dieser Download wird bereits ausgeführt.";
inline constexpr std::string_view kStagingInvalidText = "Ungültiger Download-Tempordner.";
inline constexpr std::string_view kStagingLinkText = "Download-Tempordner darf keine Verknüpfung sein.";
inline constexpr std::string_view kStagingElsewhereText = "Download-Tempordner verweist auf einen anderen Ort.";
inline constexpr std::string_view kStagingReplacedText = "Download-Tempordner wurde ersetzt; bitte erneut starten.";
inline constexpr std::string_view kStagingCleanupFailedLogLine = "Download-Tempordner konnte nicht bereinigt werden.";

// Staging failures are Errors; one refused because the application is
// closing carries ErrorKind::canceled.
bool isDownloadsClosingError(const Error& error);

using DownloadStagingFingerprint = std::array<unsigned char, 32>;

// SHA-256 of the request's JSON form with jobId 0 and no run token or
// thumbnail: two runs of one job with an otherwise unchanged request share it.
DownloadStagingFingerprint downloadStagingFingerprint(const DownloadRequest& request);
// The same of the request as the saved queue keeps it (not marked as
// analysed either): a job restored at the next start matches the run that
// kept its folder.
DownloadStagingFingerprint savedDownloadStagingFingerprint(const DownloadRequest& request);

struct DownloadStaging {
  // Touched only by the run that holds the staging (active).
  std::string path;  // empty until the run first asks for the folder
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
  };
  std::optional<Identity> identity;  // taken from the folder when it was made
  // The folder opened when it was made. Publishing takes the finished files
  // through it, never through the path, which a tool could swap for a link
  // to another folder while it runs.
  std::shared_ptr<const UniqueFd> handle;

  // Guarded by DownloadRunState::mu.
  DownloadStagingFingerprint fingerprint{};
  DownloadStagingFingerprint savedFingerprint{};  // of the saved form of the request
  std::string runToken;  // the trimmed token of the run that last took it
  bool active = false;
  bool discard = false;        // remove at release, never reuse
  bool retainOnClose = false;  // keep at release: the application is closing
  // The folder holds the job's complete media: its tool got to the
  // post-processing, or finished. Such a folder is never removed by a close
  // or the start-up sweep while the saved queue names it: its media is
  // published when the job runs again.
  bool holdsMedia = false;
  // Kept by an earlier start of the program (the saved queue named it): a
  // run takes it when its request is the saved one.
  bool restored = false;
  // Made fresh for each run that takes the folder: the run context that the
  // tool's run derives from, and the signal that the run has released the
  // folder (its token ends then; the close handshake waits on it).
  CancelSource ctx;
  CancelSource done;

  // The folder, made on first use; validated on every later use.
  std::expected<std::string, Error> directory(std::int64_t jobId);
  // The made folder by its handle, with the path as it was made.
  std::expected<CheckedFolder, Error> openedFolder() const;
  std::expected<void, Error> validate() const;
  // Removes the folder; one that has gone counts as removed.
  std::expected<void, Error> cleanup() const;
};

// The checks of a staging path without the recorded identity.
std::expected<void, Error> validateDownloadStagingPath(std::string_view path);

// Takes the job's staging for a run (under mu): reuses a kept folder of
// an unchanged request, replaces one of a changed or discarded request.
std::expected<std::shared_ptr<DownloadStaging>, Error> acquireDownloadStaging(DownloadRunState& runs,
                                                                              const DownloadRequest& request);

// The run's end: keeps the folder for a paused run, a run that keeps its
// unpublished media (`keep`), or while the application closes, removes it
// otherwise, and signals `done`. A folder the run does not keep stops
// counting as one that holds media.
void releaseDownloadStaging(DownloadRunState& runs, std::int64_t jobId, const std::shared_ptr<DownloadStaging>& staging,
                            bool keep);

// The run's tool got to the post-processing of complete media, or finished.
void noteStagingHoldsMedia(DownloadRunState& runs, const std::shared_ptr<DownloadStaging>& staging);

// A folder that holds a job's media and waits for the job's next run.
struct KeptDownloadFolder {
  std::int64_t jobId = 0;
  std::string path;
  DownloadStagingFingerprint savedFingerprint{};
};
// The folders of the runs' staging that hold media (mu held).
std::vector<KeptDownloadFolder> keptDownloadFoldersLocked(const DownloadRunState& runs);
// Takes over a folder that an earlier start kept for the job (mu held):
// owned, no link, not held by a live program. False when it cannot be
// taken; the folder is then left as it is.
bool adoptKeptDownloadFolderLocked(DownloadRunState& runs, const KeptDownloadFolder& kept);

// The page gives up a paused job's partial download. True when nothing is
// left to discard or the folder was (or will be, at the pausing run's
// release) removed; false for another run's token, a running job that is
// not being paused, or a folder that could not be removed.
bool discardDownloadPartial(DownloadRunState& runs, std::int64_t jobId, std::string_view runToken);

// Removes the folders of all paused jobs (the application is closing);
// folders of runs still active go when those runs release them. A folder
// that holds media stays while the saved queue names it (`named`). Every
// failure is reported, joined.
std::expected<void, Error> cleanupPausedDownloadStaging(DownloadRunState& runs);
std::expected<void, Error> cleanupPausedDownloadStaging(
    DownloadRunState& runs, const std::function<bool(std::int64_t jobId, const std::string& path)>& named);

}  // namespace kavrin
