#pragma once

#include "shell/error.h"

// The on-disk copy of the page's download queue: "state.json" in the queue
// folder, kept away from a second running instance by an advisory lock on
// "session.lock" beside it. The file is read once per run (the page's first
// GetSavedQueue) and written when saving is switched on or off and when the
// application closes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/source_errors.h"
#include "download/request_records.h"
#include "shell/json.h"

namespace kavrin {

class App;

inline constexpr std::size_t kSavedQueueMaxEntries = 5000;
inline constexpr std::uintmax_t kSavedQueueMaxBytes = 8 * 1024 * 1024;
inline constexpr std::uintmax_t kQueueLockFileMaxBytes = 1024;

// One saved job, as the file, GetSavedQueue and the close snapshot carry it.
struct SavedQueueEntry {
  std::int64_t id = 0;
  std::string title;
  std::string group;
  std::string meta;
  std::string status;
  std::string detail;
  double duration = 0;
  DownloadRequest request;
  std::optional<SourceErrorInfo> sourceError;
};

struct QueueRestoreResult {
  bool enabled = false;
  std::vector<SavedQueueEntry> entries;
};

Json toJson(const SavedQueueEntry& entry);
Json toJson(const QueueRestoreResult& result);
inline void to_json(Json& out, const SavedQueueEntry& entry) { out = toJson(entry); }

// Reads a list of entries as the page or the file wrote it; a malformed
// entry fails with the text of the refused parameters.
std::expected<std::vector<SavedQueueEntry>, std::string> parseSavedQueueEntries(const Json& list);

// Cleans a list before it is stored or handed out (running jobs become
// paused, run tokens, thumbnails and technical details are dropped); the
// first bad entry refuses the whole list.
std::expected<std::vector<SavedQueueEntry>, std::string> normalizeSavedQueue(std::vector<SavedQueueEntry> entries);

// Reads the bytes of "state.json": schema 1, the saving switch and the
// entries, normalised; a damaged or inconsistent file fails with the text
// the page shows.
std::expected<QueueRestoreResult, std::string> decodeQueueDiskState(std::string_view bytes);
// The compact bytes of "state.json" for a state.
std::string encodeQueueDiskState(bool enabled, const std::vector<SavedQueueEntry>& entries);

// Reads a guarded file whole: it must be a regular file (no symbolic link)
// of at most `limit` bytes. A missing file keeps the system's not-found code
// (std::errc::no_such_file_or_directory) so callers can tell it apart.
// A missing file fails with ENOENT as the error's code (isMissingQueueFile).
bool isMissingQueueFile(const Error& e);
std::expected<std::string, Error> regularQueueFile(const std::filesystem::path& path, std::uintmax_t limit);

// The queue folder: "queue" in the self-test's state root while one runs,
// else in the program's configuration folder.
std::expected<std::filesystem::path, std::string> queueStateRoot(const App& app);

// Page methods.
std::expected<QueueRestoreResult, std::string> GetSavedQueue(App& app);
std::expected<void, std::string> SetQueuePersistence(App& app, bool enabled);

// The close's write of the queue (the snapshot when saving is on, nothing
// when off), then the removal of paused jobs' staging folders.
std::expected<void, std::string> finishQueueClose(App& app);
// Releases the state-file lock at shutdown; the store stays installed.
void releaseQueueStore(App& app);

// Opens the store in `folder` with app.mu held (tests name the folder).
std::expected<QueueRestoreResult, std::string> openQueueStoreLocked(App& app, const std::filesystem::path& folder);

}  // namespace kavrin
