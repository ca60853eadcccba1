#pragma once

#include "base/error.h"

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

#include "base/app_services.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "download/download_runs.h"
#include "download/progress_events.h"
#include "download/staging.h"
#include "media/request_records.h"
#include "media/source_errors.h"

namespace kavrin {

inline constexpr std::size_t kSavedQueueMaxEntries = 5000;
inline constexpr std::uintmax_t kSavedQueueMaxBytes = 8 * 1024 * 1024;
inline constexpr std::uintmax_t kQueueLockFileMaxBytes = 1024;

// One saved job, as the file, GetSavedQueue and the close snapshot carry it.
struct SavedQueueEntry {
  std::int64_t id = 0;
  std::string title;
  std::string group;
  std::string meta;
  // Kept on disk as its German word; a word this program does not have
  // reads as none, which the cleaning refuses.
  std::optional<DownloadStatus> status;
  std::string detail;
  double duration = 0;
  DownloadRequest request;
  std::optional<SourceErrorInfo> sourceError;
  // The job's finished download waits in its staging folder and is
  // published when the job runs again. Set by the back end alone (what the
  // page sends is ignored).
  bool keptDownload = false;
  // A finished job's outcome when it was skipped, else none (one this
  // program does not have reads as none).
  std::optional<DownloadOutcome> outcome;
  // The request's names and tags come from the page's analysis (its title
  // is the one the row shows): the restored job is sent as analysed again,
  // so its file gets that name, not the source's own title. The stored
  // request itself is never marked as analysed; a file without the key
  // reads as not analysed.
  bool analysed = false;
  // The files a finished job published (its result's), which its row opens
  // and shows; a file written before they were kept has none.
  std::vector<DownloadedFile> files;
};

struct QueueRestoreResult {
  bool enabled = false;
  std::vector<SavedQueueEntry> entries;
};

// The text a saved entry that does not fit is refused with: the id's own
// text for a missing or broken id, one text for everything else.
std::string savedQueueEntryRefusal(std::string_view key);

template <>
struct WireRecord<SavedQueueEntry> {
  static constexpr std::string_view name = "SavedQueueEntry";
  static constexpr std::string_view about = "One saved job of the download queue (file, restore and close snapshot).";
  static constexpr WireErrors errors{"", WireLanguage::german, &savedQueueEntryRefusal};
  static constexpr auto fields = std::tuple{
      wire::required("id", &SavedQueueEntry::id),
      wire::field("title", &SavedQueueEntry::title),
      wire::field("group", &SavedQueueEntry::group),
      wire::field("meta", &SavedQueueEntry::meta),
      wire::knownWordOrEmpty("status", &SavedQueueEntry::status),
      wire::field("detail", &SavedQueueEntry::detail),
      wire::field("duration", &SavedQueueEntry::duration),
      wire::required("request", &SavedQueueEntry::request),
      wire::field("sourceError", &SavedQueueEntry::sourceError),
      wire::omitEmpty("keptDownload", &SavedQueueEntry::keptDownload),
      wire::knownWordOrEmpty("outcome", &SavedQueueEntry::outcome),
      wire::omitEmpty("analysed", &SavedQueueEntry::analysed),
      wire::omitEmpty("files", &SavedQueueEntry::files),
  };
};

template <>
struct WireRecord<QueueRestoreResult> {
  static constexpr std::string_view name = "QueueRestoreResult";
  static constexpr WireErrors errors{"Ungültige Warteschleife"};
  static constexpr auto fields = std::tuple{
      wire::field("enabled", &QueueRestoreResult::enabled),
      wire::field("entries", &QueueRestoreResult::entries),
  };
};

inline Json toJson(const SavedQueueEntry& entry) { return recordToJson(entry); }
inline Json toJson(const QueueRestoreResult& result) { return recordToJson(result); }
inline void to_json(Json& out, const SavedQueueEntry& entry) { out = toJson(entry); }

// Reads a list of entries as the page or the file wrote it; a malformed
// entry fails with the text of the refused parameters.
std::expected<std::vector<SavedQueueEntry>, Error> parseSavedQueueEntries(const Json& list);

// Cleans a list before it is stored or handed out (running jobs become
// paused, run tokens, thumbnails and technical details are dropped); the
// first bad entry refuses the whole list.
std::expected<std::vector<SavedQueueEntry>, Error> normalizeSavedQueue(std::vector<SavedQueueEntry> entries);

// Why an entry was left out, and the German text the log gives for it.
enum class LeftOutReason : std::uint8_t {
  badRequest,     // no object, a value of the wrong type, no request, no link or a refused one, a relative folder
  badId,          // no id, one out of range or taken by an earlier entry, or not its request's
  badPattern,     // a file-name pattern the pattern check refuses (the check's own text says why)
  unknownStatus,  // no status, or a word this program does not have
};
struct LeftOutReasonText {
  LeftOutReason reason;
  std::string_view text;
};
inline constexpr LeftOutReasonText kLeftOutReasonTexts[] = {
    {LeftOutReason::badRequest, "Ungültige gespeicherte Downloadparameter"},
    {LeftOutReason::badId, "Ungültige oder doppelte Download-Kennung"},
    {LeftOutReason::badPattern, "Ungültiges Dateimuster"},
    {LeftOutReason::unknownStatus, "Unbekannter Warteschleifen-Status"},
};
constexpr std::string_view leftOutReasonText(LeftOutReason reason) {
  for (const auto& entry : kLeftOutReasonTexts) {
    if (entry.reason == reason) return entry.text;
  }
  return {};
}

// The page's close snapshot, cleaned entry by entry: a bad entry (a
// relative target folder, a refused link, a repeated id, ...) is left out
// and the others are kept, so one such job cannot make every close fail.
// Only a list that is no list, too long or too large is refused whole.
struct LeftOutQueueEntry {
  std::size_t position = 0;  // in the page's list, from 0
  std::int64_t id = 0;       // 0 when the entry could not be read
  std::string title;
  LeftOutReason reason = LeftOutReason::badRequest;
  std::string patternRefusal;  // badPattern: the pattern check's own text
};
struct CleanedQueueSnapshot {
  std::vector<SavedQueueEntry> entries;
  std::vector<LeftOutQueueEntry> leftOut;
};
std::expected<CleanedQueueSnapshot, Error> cleanQueueCloseSnapshot(const Json& list);
// The log line that names a left-out entry and why.
std::string describeLeftOutQueueEntry(const LeftOutQueueEntry& left);

// Reads the bytes of "state.json": schema 1, the saving switch and the
// entries, normalised; a damaged or inconsistent file fails with the text
// the page shows. The staging folders the file names for its entries'
// finished downloads ("kept") are read as well; a malformed one is left out.
struct QueueDiskState {
  QueueRestoreResult restored;
  std::vector<KeptDownloadFolder> kept;
};
std::expected<QueueDiskState, Error> decodeQueueDiskFile(std::string_view bytes);
// The compact bytes of "state.json" for a state (with the kept folders of
// its entries).
std::string encodeQueueDiskState(bool enabled, const std::vector<SavedQueueEntry>& entries,
                                 const std::vector<KeptDownloadFolder>& kept = {});

// The staging folders that the saved queue in `folders` names, for the
// start-up sweep; nothing when there is no saved queue, and no answer
// (keep every folder) when its file is there but cannot be read.
std::optional<std::vector<std::string>> keptFoldersOfSavedQueue(const StateFolder& folders);

// Reads a guarded file whole: it must be a regular file (no symbolic link)
// of at most `limit` bytes. A missing file keeps the system's not-found code
// (std::errc::no_such_file_or_directory) so callers can tell it apart.
// A missing file fails with ENOENT as the error's code (isMissingQueueFile).
bool isMissingQueueFile(const Error& e);
std::expected<std::string, Error> regularQueueFile(const std::filesystem::path& path, std::uintmax_t limit);

// The queue folder: "queue" in the self-test's state root while one runs,
// else in the program's configuration folder.
std::expected<std::filesystem::path, Error> queueStateRoot(const StateFolder& folders);

// The store itself and its steps (opening, switching, the writes of a
// close, a termination and the shutdown) are the download runs' (their
// methods are defined in saved_queue.cpp): the close reads and changes the
// queue in the same steps as the runs and their staging folders.

}  // namespace kavrin
