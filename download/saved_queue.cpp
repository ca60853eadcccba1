#include "download/saved_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/cancel_token.h"
#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/json_document.h"
#include "base/replace_file.h"
#include "base/state_folders.h"
#include "base/unique_fd.h"
#include "download/output_pattern.h"
#include "download/staging.h"
#include "base/state_lock.h"
#include "media/payload_checks.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace fs = std::filesystem;

struct QueueStore {
  fs::path root;
  dev_t device = 0;
  ino_t inode = 0;
  std::optional<localstate::StateFileLock> lock;
  QueueRestoreResult restored;
  // The back end's last known state of each job that ran while the store
  // was open, in the order the jobs first ran: what a termination writes
  // when the page cannot answer.
  std::vector<SavedQueueEntry> ran;
  // The staging folders the file names for finished downloads, as last
  // written (or read), and the jobs that ended since the last write.
  std::vector<KeptDownloadFolder> keptWritten;
  std::set<std::int64_t> endedSinceWrite;
};

namespace {

constexpr std::string_view kTooMany = "Zu viele Warteschleifen-Einträge";
constexpr std::string_view kBadID = leftOutReasonText(LeftOutReason::badId);
constexpr std::string_view kBadParams = leftOutReasonText(LeftOutReason::badRequest);
constexpr std::string_view kTooLarge = "Die Warteschleife ist zu groß zum Speichern";
constexpr std::string_view kBadFile = "Ungültige Warteschleifen-Datei";
constexpr std::string_view kLocked =
    "Warteschleife nicht verfügbar. Bitte eine eventuell zweite KAVRIN-Instanz schließen und erneut versuchen.";
constexpr std::string_view kDamaged =
    "Die gespeicherte Warteschleife ist beschädigt oder gehört zu einer neueren Version. Die Datei bleibt "
    "unverändert.";
constexpr std::string_view kInconsistent = "Inkonsistente gespeicherte Warteschleife";
constexpr std::string_view kFolderMoved = "Warteschleifen-Ordner wurde verändert";
constexpr std::string_view kFolderReplaced = "Warteschleifen-Ordner wurde ersetzt";
constexpr std::string_view kBusy = "Die Warteschleife ist gerade beschäftigt";
constexpr std::string_view kNoSnapshot = "Warteschleifen-Sicherung noch nicht bestätigt";
constexpr std::string_view kWriteFailed = "Warteschleife konnte nicht gespeichert werden: ";

constexpr std::chrono::milliseconds kLockWait{300};

std::string text(std::string_view v) { return std::string(v); }

// Too many entries: the one refusal a damaged file's reading passes on as
// it is; its code says which it is.
Error tooManyEntries() { return Error(text(kTooMany), std::make_error_code(std::errc::value_too_large)); }

// The folder's canonical path; a symbolic link as the folder itself is
// refused.
std::expected<fs::path, Error> canonicalQueueFolder(const fs::path& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(Error(text(kFolderMoved)));
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return std::unexpected(Error(text(kFolderMoved)));
  std::error_code ec;
  auto canonical = fs::canonical(folder, ec);
  if (ec) return std::unexpected(Error(text(kFolderMoved)));
  return canonical;
}

std::expected<void, Error> validateStore(const QueueStore& store) {
  auto now = canonicalQueueFolder(store.root);
  if (!now || !sameCleanPath(now->string(), store.root.string())) return std::unexpected(Error(text(kFolderMoved)));
  struct stat st{};
  if (::stat(store.root.c_str(), &st) != 0 || st.st_dev != store.device || st.st_ino != store.inode) {
    return std::unexpected(Error(text(kFolderReplaced)));
  }
  return {};
}

bool sameKept(const KeptDownloadFolder& a, const KeptDownloadFolder& b) {
  return a.jobId == b.jobId && a.path == b.path && a.savedFingerprint == b.savedFingerprint;
}

// The folders holding finished downloads of the entries to be written, out
// of the staging folders that hold media (`holding`); the entries are
// marked, so the page can say so after the restart.
std::vector<KeptDownloadFolder> keptFoldersFor(const std::vector<KeptDownloadFolder>& holding,
                                               std::vector<SavedQueueEntry>& entries) {
  std::vector<KeptDownloadFolder> out;
  for (auto& entry : entries) {
    entry.keptDownload = false;
    for (const auto& kept : holding) {
      if (kept.jobId != entry.id) continue;
      out.push_back(kept);
      entry.keptDownload = true;
    }
  }
  return out;
}

// Writes the state (the runs' lock held, `holding` the staging folders that
// hold media) and remembers what it named.
std::expected<void, Error> writeStore(const std::vector<KeptDownloadFolder>& holding, QueueStore& store, bool enabled,
                                      std::vector<SavedQueueEntry>& entries) {
  if (auto ok = validateStore(store); !ok) return ok;
  std::vector<KeptDownloadFolder> kept = keptFoldersFor(holding, entries);
  std::string bytes = encodeQueueDiskState(enabled, entries, kept);
  if (bytes.size() > kSavedQueueMaxBytes) return std::unexpected(Error(text(kTooLarge)));
  const fs::path target = store.root / "state.json";
  if (auto existing = regularQueueFile(target, kSavedQueueMaxBytes);
      !existing && !isMissingQueueFile(existing.error())) {
    return std::unexpected(existing.error());
  }
  // Temporaries of an earlier version were named ".queue-write-*".
  auto written = replaceFile(target, bytes, {.mode = 0600, .legacyTemporaryPrefix = ".queue-write-"});
  if (written) {
    store.keptWritten = std::move(kept);
    store.endedSinceWrite.clear();
    return {};
  }
  const int err = written.error().error.systemErrno();
  switch (written.error().step) {
    case ReplaceStep::prepare:
      return std::unexpected(Error::fromErrno("Temporäre Warteschleifen-Datei nicht anlegbar", err));
    case ReplaceStep::write:
      return std::unexpected(Error::fromErrno("Warteschleife nicht schreibbar", err));
    case ReplaceStep::publish:
      break;
  }
  return std::unexpected(Error::fromErrno("Warteschleife nicht umbenennbar", err));
}

bool validJobId(std::int64_t id) { return id >= 1 && id <= kMaxPageInteger; }

}  // namespace

std::string savedQueueEntryRefusal(std::string_view key) { return text(key == "id" ? kBadID : kBadParams); }

namespace {

std::string hexOf(const DownloadStagingFingerprint& digest) {
  std::string out;
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

std::expected<DownloadStagingFingerprint, std::string> digestOfHex(std::string_view hex) {
  DownloadStagingFingerprint out{};
  if (hex.size() != out.size() * 2) return std::unexpected("no fingerprint");
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    for (char c : hex.substr(i * 2, 2)) {
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else
        return std::unexpected("no fingerprint");
    }
    out[i] = static_cast<unsigned char>(value);
  }
  return out;
}

std::expected<std::optional<DownloadStagingFingerprint>, std::string> readFingerprint(std::string_view hex) {
  return digestOfHex(hex);
}
std::string writeFingerprint(const std::optional<DownloadStagingFingerprint>& digest) {
  return digest ? hexOf(*digest) : std::string();
}

// What "state.json" holds: the format's number, which must be 1, the saving
// switch, where null reads as off, the entries (read and written by their
// own table, the page's) and the kept folders (read item by item); the
// lists are left out when empty.
struct StoredQueueEnvelope {
  std::optional<std::int64_t> schema;
  bool enabled = false;
  std::optional<Json> entries;
  std::optional<Json> kept;
};

// Of a row of the page's own job list, what tells a run the page saw under
// way: its id and its status (a code or, before, a German word).
struct PageRowStatus {
  std::optional<std::int64_t> id;
  std::optional<std::string> status;
};

// An entry's id alone, read as the entry's own table reads it.
struct SavedQueueEntryId {
  std::int64_t id = 0;
};

// One item of the file's "kept" list: a finished download's staging folder
// and the fingerprint of the job it was made for. Every key is needed.
struct StoredKeptFolder {
  std::optional<std::int64_t> id;
  std::optional<std::string> folder;
  std::optional<DownloadStagingFingerprint> fingerprint;
};

}  // namespace

template <>
struct WireRecord<StoredQueueEnvelope> {
  static constexpr std::string_view name = "StoredQueueEnvelope";
  static constexpr auto fields = std::tuple{
      wire::field("schema", &StoredQueueEnvelope::schema),
      wire::field("enabled", &StoredQueueEnvelope::enabled),
      document::whole(wire::field("entries", &StoredQueueEnvelope::entries)),
      document::whole(wire::field("kept", &StoredQueueEnvelope::kept)),
  };
};

template <>
struct WireRecord<PageRowStatus> {
  static constexpr std::string_view name = "PageRowStatus";
  static constexpr auto fields = std::tuple{
      wire::field("id", &PageRowStatus::id),
      wire::field("status", &PageRowStatus::status),
  };
};

template <>
struct WireRecord<SavedQueueEntryId> {
  static constexpr std::string_view name = "SavedQueueEntryId";
  static constexpr WireErrors errors = WireRecord<SavedQueueEntry>::errors;
  static constexpr auto fields = std::tuple{wire::required("id", &SavedQueueEntryId::id)};
};

template <>
struct WireRecord<StoredKeptFolder> {
  static constexpr std::string_view name = "StoredKeptFolder";
  static constexpr auto fields = std::tuple{
      wire::field("id", &StoredKeptFolder::id),
      wire::field("folder", &StoredKeptFolder::folder),
      document::asText(wire::field("fingerprint", &StoredKeptFolder::fingerprint), readFingerprint, writeFingerprint),
  };
};

namespace {

// The "kept" list of a file; malformed items are left out one by one (they
// only cost the folder, which the sweep then removes), so each item is read
// on its own.
std::vector<KeptDownloadFolder> keptFoldersOf(const std::optional<Json>& list) {
  std::vector<KeptDownloadFolder> out;
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list) {
    StoredKeptFolder stored;
    if (!readJsonValue(item, stored) || !stored.id || !stored.folder || !stored.fingerprint) continue;
    out.push_back({*stored.id, cleanPath(*stored.folder), *stored.fingerprint});
  }
  return out;
}

}  // namespace

std::string encodeQueueDiskState(bool enabled, const std::vector<SavedQueueEntry>& entries,
                                 const std::vector<KeptDownloadFolder>& kept) {
  StoredQueueEnvelope state{1, enabled, std::nullopt, std::nullopt};
  if (!entries.empty()) {
    Json list = Json::array();
    for (const auto& e : entries) list.push_back(toJson(e));
    state.entries = std::move(list);
  }
  if (!kept.empty()) {
    Json list = Json::array();
    for (const auto& k : kept) list.push_back(documentJson(StoredKeptFolder{k.jobId, k.path, k.savedFingerprint}));
    state.kept = std::move(list);
  }
  return dumpJson(documentJson(state));
}

namespace {

// One entry as the page or the file wrote it.
std::expected<SavedQueueEntry, Error> parseSavedQueueEntry(const Json& item) {
  return recordFromJson<SavedQueueEntry>(item);
}

// Which check refused an entry, and its text.
struct EntryRefusal {
  LeftOutReason reason;
  Error error;
};
std::unexpected<EntryRefusal> refused(LeftOutReason reason) {
  return std::unexpected(EntryRefusal{reason, Error(text(leftOutReasonText(reason)))});
}

// Why an entry that could not be read was refused. Its id is the table's
// first key, so the entry was refused for its id exactly when the id alone
// does not read; anything else is its other fields.
LeftOutReason unreadableEntryReason(const Json& item) {
  return item.is_object() && !recordFromJson<SavedQueueEntryId>(item) ? LeftOutReason::badId
                                                                      : LeftOutReason::badRequest;
}

// Cleans one entry in place; `seen` holds the ids of the entries kept
// before it.
std::expected<void, EntryRefusal> cleanSavedQueueEntry(SavedQueueEntry& e, std::set<std::int64_t>& seen) {
  if (!validJobId(e.id) || seen.contains(e.id) || e.request.jobId != e.id) return refused(LeftOutReason::badId);
  auto link = trimSpace(e.request.url);
  if (link.empty() || !classifyDirectURLInput(link).empty() || !e.request.targetDir.starts_with('/')) {
    return refused(LeftOutReason::badRequest);
  }
  if (auto ok = validateOutputPattern(e.request.pattern); !ok) {
    return std::unexpected(EntryRefusal{LeftOutReason::badPattern, ok.error()});
  }
  if (!e.status) return refused(LeftOutReason::unknownStatus);
  // A job that was still to do or under way comes back paused.
  if (e.status == DownloadStatus::loading || e.status == DownloadStatus::waiting ||
      e.status == DownloadStatus::processing) {
    e.status = DownloadStatus::paused;
  }
  seen.insert(e.id);
  e.keptDownload = false;
  e.request.runToken.clear();
  e.request.thumbnail.clear();
  if (e.request.analysisValidated) e.analysed = true;
  e.request.analysisValidated = false;
  if (!std::isfinite(e.duration) || e.duration < 0) e.duration = 0;
  // Only a skipped finished job keeps its outcome (the file's word for it).
  if (e.status != DownloadStatus::finished || e.outcome != DownloadOutcome::skipped) e.outcome.reset();
  // Only a finished job names its files, each by an absolute path.
  if (e.status != DownloadStatus::finished) e.files.clear();
  std::erase_if(e.files, [](const DownloadedFile& f) { return !f.path.starts_with('/'); });
  for (auto& f : e.files) {
    if (!f.thumbnailPath.starts_with('/')) f.thumbnailPath.clear();
  }
  if (e.sourceError) {
    e.sourceError->TechnicalDetails.clear();
    e.sourceError->AutoRetryable = false;
  }
  return {};
}

std::expected<void, Error> checkSavedQueueSize(const std::vector<SavedQueueEntry>& entries) {
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(toJson(e));
  if (dumpJson(list).size() > kSavedQueueMaxBytes) return std::unexpected(Error(text(kTooLarge)));
  return {};
}

}  // namespace

std::expected<std::vector<SavedQueueEntry>, Error> parseSavedQueueEntries(const Json& list) {
  std::vector<SavedQueueEntry> out;
  if (list.is_null()) return out;
  if (!list.is_array()) return std::unexpected(Error(text(kBadParams)));
  if (list.size() > kSavedQueueMaxEntries) return std::unexpected(tooManyEntries());
  for (const auto& item : list) {
    auto e = parseSavedQueueEntry(item);
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

std::expected<std::vector<SavedQueueEntry>, Error> normalizeSavedQueue(std::vector<SavedQueueEntry> entries) {
  if (entries.size() > kSavedQueueMaxEntries) return std::unexpected(tooManyEntries());
  std::set<std::int64_t> seen;
  for (auto& e : entries) {
    if (auto ok = cleanSavedQueueEntry(e, seen); !ok) return std::unexpected(ok.error().error);
  }
  if (auto ok = checkSavedQueueSize(entries); !ok) return std::unexpected(ok.error());
  return entries;
}

std::expected<CleanedQueueSnapshot, Error> cleanQueueCloseSnapshot(const Json& list) {
  CleanedQueueSnapshot out;
  if (list.is_null()) return out;
  if (!list.is_array()) return std::unexpected(Error(text(kBadParams)));
  if (list.size() > kSavedQueueMaxEntries) return std::unexpected(tooManyEntries());
  std::set<std::int64_t> seen;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto e = parseSavedQueueEntry(list[i]);
    LeftOutQueueEntry left;
    left.position = i;
    if (!e) {
      left.reason = unreadableEntryReason(list[i]);
      out.leftOut.push_back(std::move(left));
      continue;
    }
    auto cleaned = cleanSavedQueueEntry(*e, seen);
    if (cleaned) {
      out.entries.push_back(std::move(*e));
      continue;
    }
    left.id = e->id;
    left.title = e->title;
    left.reason = cleaned.error().reason;
    if (left.reason == LeftOutReason::badPattern) left.patternRefusal = cleaned.error().error.message();
    out.leftOut.push_back(std::move(left));
  }
  if (auto ok = checkSavedQueueSize(out.entries); !ok) return std::unexpected(ok.error());
  return out;
}

std::string describeLeftOutQueueEntry(const LeftOutQueueEntry& left) {
  const std::string_view why = left.patternRefusal.empty() ? leftOutReasonText(left.reason) : left.patternRefusal;
  if (left.id == 0 && left.title.empty()) {
    return fmt::format("Warteschleifen-Eintrag {} nicht gespeichert: {}", left.position + 1, why);
  }
  return fmt::format("Warteschleifen-Eintrag {} (Download {}, \u201e{}\u201c) nicht gespeichert: {}", left.position + 1,
                     left.id, left.title, why);
}

bool isMissingQueueFile(const Error& e) { return e.code() == std::errc::no_such_file_or_directory; }

std::expected<std::string, Error> regularQueueFile(const fs::path& path, std::uintmax_t limit) {
  auto bytes = readSmallFile(path.string(), static_cast<std::int64_t>(limit), O_NOFOLLOW);
  if (bytes) return bytes;
  if (bytes.error().systemErrno() == ENOENT) {
    return std::unexpected(Error(text(std::strerror(ENOENT)), std::error_code(ENOENT, std::generic_category())));
  }
  return std::unexpected(Error(text(kBadFile)));
}

std::expected<fs::path, Error> queueStateRoot(const StateFolder& folders) {
  auto path = folders.stateFilePath("queue");
  if (!path) return std::unexpected(path.error());
  return *path;
}

std::expected<QueueDiskState, Error> decodeQueueDiskFile(std::string_view bytes) {
  std::vector<SavedQueueEntry> entries;
  Json state = parseJsonText(bytes);
  StoredQueueEnvelope envelope;
  if (!state.is_object() || !readJsonValue(state, envelope) || envelope.schema != 1) {
    return std::unexpected(Error(text(kDamaged)));
  }
  const bool enabled = envelope.enabled;
  if (envelope.entries) {
    auto parsed = parseSavedQueueEntries(*envelope.entries);
    if (!parsed)
      return std::unexpected(parsed.error().has(std::errc::value_too_large) ? parsed.error() : Error(text(kDamaged)));
    entries = std::move(*parsed);
  }
  auto cleaned = normalizeSavedQueue(std::move(entries));
  if (!cleaned) return std::unexpected(cleaned.error());
  if (!enabled && !cleaned->empty()) return std::unexpected(Error(text(kInconsistent)));
  return QueueDiskState{QueueRestoreResult{enabled, std::move(*cleaned)}, keptFoldersOf(envelope.kept)};
}

std::expected<QueueRestoreResult, Error> DownloadRuns::openQueueStoreLocked(const fs::path& folder) {
  if (auto made = makePrivateDirs(folder); !made) return std::unexpected(made.error());
  auto root = canonicalQueueFolder(folder);
  if (!root) return std::unexpected(root.error());
  const fs::path lockPath = *root / "session.lock";
  if (auto lockFile = regularQueueFile(lockPath, kQueueLockFileMaxBytes);
      !lockFile && !isMissingQueueFile(lockFile.error())) {
    return std::unexpected(lockFile.error());
  }
  CancelSource wait(kLockWait);
  auto lock = localstate::Lock(wait.token(), lockPath);
  // Its kind tells the page that going on without the queue is no way out.
  if (!lock) return std::unexpected(Error(text(kLocked), ErrorKind::locked));
  // From here every failure drops `lock`, which releases it.
  auto store = std::make_shared<QueueStore>();
  store->root = *root;
  struct stat st{};
  if (::stat(root->c_str(), &st) != 0) return std::unexpected(Error(text(kFolderReplaced)));
  store->device = st.st_dev;
  store->inode = st.st_ino;

  auto bytes = regularQueueFile(*root / "state.json", kSavedQueueMaxBytes);
  if (!bytes && !isMissingQueueFile(bytes.error())) return std::unexpected(bytes.error());
  // A missing file is an empty queue with saving off.
  QueueRestoreResult restored;
  if (bytes) {
    auto decoded = decodeQueueDiskFile(*bytes);
    if (!decoded) return std::unexpected(decoded.error());
    restored = std::move(decoded->restored);
    // The finished downloads the last run kept for its jobs: their folders
    // are this run's now, taken by each job's next run.
    for (const auto& kept : decoded->kept) {
      SavedQueueEntry* entry = nullptr;
      for (auto& e : restored.entries) {
        if (e.id == kept.jobId) entry = &e;
      }
      if (entry == nullptr || !adoptKeptDownloadFolderLocked(kept)) continue;
      entry->keptDownload = true;
      store->keptWritten.push_back(kept);
    }
  }
  store->lock = std::move(*lock);
  store->restored = std::move(restored);
  queueEnabled = store->restored.enabled;
  queueStore = store;
  return store->restored;
}

std::expected<QueueRestoreResult, Error> DownloadRuns::savedQueue(const StateFolder& folders) {
  std::lock_guard guard(mu);
  if (queueStore) return queueStore->restored;
  auto folder = queueStateRoot(folders);
  if (!folder) return std::unexpected(folder.error());
  return openQueueStoreLocked(*folder);
}

std::expected<void, Error> DownloadRuns::setQueuePersistence(bool enabled) {
  std::lock_guard guard(mu);
  if (!queueStore || downloadsClosing) return std::unexpected(Error(text(kBusy)));
  auto& store = *queueStore;
  std::vector<SavedQueueEntry> entries = enabled ? store.restored.entries : std::vector<SavedQueueEntry>();
  if (auto ok = writeStore(keptDownloadFoldersLocked(), store, enabled, entries); !ok) return ok;
  queueEnabled = enabled;
  store.restored.enabled = enabled;
  store.restored.entries = std::move(entries);
  return {};
}

std::expected<void, Error> DownloadRuns::finishQueueClose() {
  {
    std::lock_guard guard(mu);
    if (queueStore) {
      if (!queueSnapshotReady) return std::unexpected(Error(text(kNoSnapshot)));
      std::vector<SavedQueueEntry> entries;
      if (queueEnabled) {
        auto parsed = parseSavedQueueEntries(queueCloseEntries);
        if (!parsed) return std::unexpected(parsed.error().wrap(text(kWriteFailed) + parsed.error().message()));
        entries = std::move(*parsed);
      }
      if (auto ok = writeStore(keptDownloadFoldersLocked(), *queueStore, queueEnabled, entries); !ok) {
        return std::unexpected(ok.error().wrap(text(kWriteFailed) + ok.error().message()));
      }
      queueStore->restored = QueueRestoreResult{queueEnabled, std::move(entries)};
    }
  }
  // The folders of finished downloads that the queue now names stay.
  if (auto cleaned = cleanupPausedDownloadStaging(); !cleaned) return std::unexpected(cleaned.error());
  return {};
}

bool DownloadRuns::savedQueueNamesKeptFolderLocked(std::int64_t jobId, const std::string& path) const {
  if (!queueStore) return false;
  for (const auto& kept : queueStore->keptWritten) {
    if (kept.jobId == jobId && kept.path == path) return true;
  }
  return false;
}

std::optional<std::vector<std::string>> keptFoldersOfSavedQueue(const StateFolder& folders) {
  auto root = queueStateRoot(folders);
  if (!root) return std::vector<std::string>{};
  auto bytes = regularQueueFile(*root / "state.json", kSavedQueueMaxBytes);
  if (!bytes) {
    if (isMissingQueueFile(bytes.error())) return std::vector<std::string>{};
    return std::nullopt;
  }
  auto decoded = decodeQueueDiskFile(*bytes);
  if (!decoded) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& kept : decoded->kept) {
    for (const auto& e : decoded->restored.entries) {
      if (e.id == kept.jobId) out.push_back(cleanPath(kept.path));
    }
  }
  return out;
}

namespace {

SavedQueueEntry* entryWithId(std::vector<SavedQueueEntry>& entries, std::int64_t id) {
  for (auto& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

DownloadStatus statusOf(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::completed:
    case DownloadOutcome::skipped:
      return DownloadStatus::finished;
    case DownloadOutcome::paused:
      return DownloadStatus::paused;
    case DownloadOutcome::canceled:
      return DownloadStatus::canceled;
    case DownloadOutcome::failed:
      break;
  }
  return DownloadStatus::failed;
}

}  // namespace

void DownloadRuns::noteQueueJobRun(const DownloadRequest& request) {
  if (request.jobId <= 0) return;
  std::lock_guard guard(mu);
  if (!queueStore) return;
  QueueStore& store = *queueStore;
  SavedQueueEntry* entry = entryWithId(store.ran, request.jobId);
  if (entry == nullptr) {
    SavedQueueEntry fresh;
    if (const SavedQueueEntry* restored = entryWithId(store.restored.entries, request.jobId)) {
      fresh = *restored;
    } else {
      fresh.id = request.jobId;
      fresh.title = request.title;
      fresh.group = request.playlistTitle;
    }
    store.ran.push_back(std::move(fresh));
    entry = &store.ran.back();
  }
  entry->request = request;
  entry->status = DownloadStatus::loading;
  entry->detail.clear();
  entry->sourceError.reset();
}

void DownloadRuns::noteQueueJobResult(std::int64_t jobId, const DownloadResult& result) {
  if (jobId <= 0) return;
  std::lock_guard guard(mu);
  if (!queueStore) return;
  SavedQueueEntry* entry = entryWithId(queueStore->ran, jobId);
  if (entry == nullptr) return;
  entry->status = statusOf(result.outcome);
  entry->detail = result.message;
  entry->outcome = result.outcome;
  entry->sourceError = result.sourceError;
  entry->files = entry->status == DownloadStatus::finished ? result.files : std::vector<DownloadedFile>{};
  queueStore->endedSinceWrite.insert(jobId);
}

std::expected<void, Error> DownloadRuns::writeQueueForTermination(const Json& pageJobs) {
  // Read ahead of the lock: the page's rows are cleaned as a snapshot is.
  std::optional<CleanedQueueSnapshot> kept;
  std::set<std::int64_t> seenRunning;
  if (pageJobs.is_array()) {
    if (auto cleaned = cleanQueueCloseSnapshot(pageJobs)) kept = std::move(*cleaned);
    for (const Json& row : pageJobs) {
      PageRowStatus seen;
      if (readJsonValue(row, seen) != JsonDocument::object || !seen.id || !seen.status) continue;
      const auto status = wireChoiceFromWord<DownloadStatus>(*seen.status);
      if (status == DownloadStatus::loading || status == DownloadStatus::processing) seenRunning.insert(*seen.id);
    }
  }
  std::lock_guard guard(mu);
  if (!queueStore || !queueStore->lock || !queueEnabled) return {};
  QueueStore& store = *queueStore;
  std::vector<SavedQueueEntry> entries;
  if (queueSnapshotReady) {
    // The page's snapshot, cleaned when it was accepted.
    auto parsed = parseSavedQueueEntries(queueCloseEntries);
    if (!parsed) return std::unexpected(parsed.error().wrap(text(kWriteFailed) + parsed.error().message()));
    entries = std::move(*parsed);
  } else if (kept) {
    // The page's own rows as it last kept them, in its order and groups. A
    // run the page saw under way may have ended since (the page could not
    // follow it): such a row takes the run's end. Rows the page did not see
    // running keep the page's word, which is newer than any earlier run's.
    entries = std::move(kept->entries);
    for (auto& entry : entries) {
      if (!seenRunning.contains(entry.id)) continue;
      const SavedQueueEntry* job = entryWithId(store.ran, entry.id);
      if (job == nullptr || !store.endedSinceWrite.contains(entry.id)) continue;
      entry.status = job->status;
      entry.detail = job->detail;
      entry.outcome = job->outcome;
      entry.sourceError = job->sourceError;
      entry.files = job->files;
    }
    auto cleaned = normalizeSavedQueue(std::move(entries));
    if (!cleaned) return std::unexpected(cleaned.error().wrap(text(kWriteFailed) + cleaned.error().message()));
    entries = std::move(*cleaned);
  } else {
    // The queue as it was restored, with each job that ran since in its
    // last known state; a job new since then is newer than every restored
    // one, so it goes ahead of them, as the page lists a new batch first.
    entries = store.restored.entries;
    std::vector<SavedQueueEntry> added;
    for (const auto& job : store.ran) {
      if (SavedQueueEntry* entry = entryWithId(entries, job.id)) {
        *entry = job;
      } else {
        added.push_back(job);
      }
    }
    entries.insert(entries.begin(), added.begin(), added.end());
    auto cleaned = normalizeSavedQueue(std::move(entries));
    if (!cleaned) return std::unexpected(cleaned.error().wrap(text(kWriteFailed) + cleaned.error().message()));
    entries = std::move(*cleaned);
  }
  if (auto ok = writeStore(keptDownloadFoldersLocked(), store, true, entries); !ok) {
    return std::unexpected(ok.error().wrap(text(kWriteFailed) + ok.error().message()));
  }
  store.restored = QueueRestoreResult{true, std::move(entries)};
  return {};
}

std::expected<void, Error> DownloadRuns::rewriteQueueAfterShutdown() {
  std::lock_guard guard(mu);
  if (!queueStore || !queueStore->lock || !queueEnabled) return {};
  QueueStore& store = *queueStore;
  std::vector<SavedQueueEntry> entries = store.restored.entries;
  bool changed = false;
  for (auto& entry : entries) {
    if (!store.endedSinceWrite.contains(entry.id)) continue;
    if (const SavedQueueEntry* job = entryWithId(store.ran, entry.id)) {
      entry.status = job->status;
      entry.detail = job->detail;
      entry.outcome = job->outcome;
      entry.sourceError = job->sourceError;
      changed = true;
    }
  }
  std::vector<SavedQueueEntry> marked = entries;
  const std::vector<KeptDownloadFolder> holding = keptDownloadFoldersLocked();
  const std::vector<KeptDownloadFolder> kept = keptFoldersFor(holding, marked);
  const bool keptChanged = kept.size() != store.keptWritten.size() ||
                           !std::equal(kept.begin(), kept.end(), store.keptWritten.begin(), sameKept);
  if (!changed && !keptChanged) return {};
  auto cleaned = normalizeSavedQueue(std::move(entries));
  if (!cleaned) return std::unexpected(cleaned.error().wrap(text(kWriteFailed) + cleaned.error().message()));
  if (auto ok = writeStore(holding, store, true, *cleaned); !ok) {
    return std::unexpected(ok.error().wrap(text(kWriteFailed) + ok.error().message()));
  }
  store.restored = QueueRestoreResult{true, std::move(*cleaned)};
  return {};
}

void DownloadRuns::releaseQueueStore() {
  std::lock_guard guard(mu);
  if (queueStore && queueStore->lock) {
    queueStore->lock->unlock();
    queueStore->lock.reset();
  }
}

}  // namespace kavrin
