#pragma once

#include "base/error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "base/json_document.h"
#include "base/unique_fd.h"
#include "library/cache_time.h"
#include "media/local_media_probe_info.h"
#include "platform/files/file_error.h"

namespace kavrin {

namespace json_scan {
class Input;
}  // namespace json_scan

// What the library remembers of one media file: its size and times at the
// last store, its sidecar thumbnail's path and signature (the picture
// itself stays on disk; the page asks for it by reference), and its last
// probe with the probe's outcome.
struct libraryMetadataCacheEntry {
  std::int64_t sizeBytes = 0;
  std::string modifiedAt;           // UTC, RFC 3339, whole seconds
  std::int64_t modifiedAtNano = 0;  // Unix nanoseconds; 0 when unknown (older files)
  std::string thumbnailPath;
  std::string thumbnailSignature;
  localMediaProbeInfo probe;
  std::string probeStatus;   // "success", "failed" or empty
  std::string probeFailure;  // the failure code of a failed probe
  LibraryCacheInstant probeRetryAfter;  // zero when no retry is pending

  bool operator==(const libraryMetadataCacheEntry&) const = default;
};

// The retry time as the cache file holds it (RFC 3339); the refusal names
// the text.
std::expected<LibraryCacheInstant, std::string> readStoredLibraryCacheInstant(std::string_view text);

// An entry's keys in the cache file: empty texts and a zero nanosecond time
// left out, the probe and the retry time always written.
template <>
struct WireRecord<libraryMetadataCacheEntry> {
  static constexpr std::string_view name = "libraryMetadataCacheEntry";
  static constexpr auto fields = std::tuple{
      wire::field("sizeBytes", &libraryMetadataCacheEntry::sizeBytes),
      wire::field("modifiedAt", &libraryMetadataCacheEntry::modifiedAt),
      wire::omitEmpty("modifiedAtNano", &libraryMetadataCacheEntry::modifiedAtNano),
      wire::omitEmpty("thumbnailPath", &libraryMetadataCacheEntry::thumbnailPath),
      wire::omitEmpty("thumbnailSignature", &libraryMetadataCacheEntry::thumbnailSignature),
      wire::field("probe", &libraryMetadataCacheEntry::probe),
      wire::omitEmpty("probeStatus", &libraryMetadataCacheEntry::probeStatus),
      wire::omitEmpty("probeFailure", &libraryMetadataCacheEntry::probeFailure),
      document::asText(wire::field("probeRetryAfter", &libraryMetadataCacheEntry::probeRetryAfter),
                       readStoredLibraryCacheInstant, formatLibraryCacheInstant),
  };
};

// Version 6 holds no pictures; the data URLs of version 5 files are
// dropped when they are read, and the file is written again as version 6.
inline constexpr int kLibraryMetadataCacheVersion = 6;
inline constexpr std::string_view kLibraryMetadataCacheFileName = "library_metadata_cache.json";
// Backups of the checked write ("*" a random number); a missing cache file
// is restored from the newest one.
inline constexpr std::string_view kLibraryMetadataCacheBackupPrefix = ".kavrin-library-cache-backup-";
inline constexpr std::string_view kLibraryMetadataCacheTemporaryPrefix = ".kavrin-library-cache-";
// The largest cache file that is read; a bigger one counts as unreadable.
inline constexpr std::int64_t kMaxLibraryMetadataCacheBytes = 1LL << 30;

// The whole file: entries by cache key, kept in byte order (the order they
// are written in).
struct LibraryMetadataCache {
  int version = kLibraryMetadataCacheVersion;
  std::map<std::string, libraryMetadataCacheEntry> entries;
  // Read whole from a file without a usable folder index (an earlier
  // version's, or one whose index does not fit its bytes): written again,
  // so that the next listing reads only its folder's entries.
  bool withoutFolderIndex = false;
};

// The one process-wide lock of the cache file. Every reader and writer holds
// it across its load, its changes and its save; the functions here do not
// take it. Lock order: libraryThumbnailRepairMu, LibraryLock::libraryMutationMu,
// this, then the file lock shared with other copies of the program
// (lockLibraryMetadataCacheFile).
std::mutex& libraryMetadataCacheMu();

// ---- keys and signatures

// The cache key of a path: trimmed, cleaned, made absolute against the
// working folder; links are not resolved and letter case is kept. Empty for
// a blank path or ".".
std::string normalizeLibraryCachePath(std::string_view path);
// "<size>:<modification time in Unix nanoseconds>" of an existing non-folder
// (links followed); empty otherwise.
std::string fileCacheSignature(std::string_view path);
// The same from a status already read (links followed).
std::string fileCacheSignature(const struct stat& status);
// The key is the root key or lies below it (byte comparison; a root key of
// "/" contains nothing).
bool libraryCachePathInsideRoot(std::string_view key, std::string_view rootKey);

// ---- changes to a loaded cache (the caller holds libraryMetadataCacheMu)

// The keys inside the root that are not in `keep`, in byte order.
std::vector<std::string> staleLibraryCacheKeys(const LibraryMetadataCache& cache, std::string_view rootKey,
                                               const std::unordered_set<std::string>& keep);

// ---- the file

// Where the cache lives: the self-test's state root while one runs, else
// the program's folder in the user configuration folder.
FileResult<std::filesystem::path> libraryMetadataCachePath();

// The file's bytes as written: version 6, the folder index
// (library/metadata_cache_index.h), entries in byte order, two-space
// indent, no trailing newline.
std::string encodeLibraryMetadataCache(const LibraryMetadataCache& cache);

// Decoding: keys match without regard to case, unknown keys are ignored, a
// value of the wrong type makes the file corrupt; a version other than 4, 5
// and 6 or a missing or null entry table is unsupported. Version 4 is taken
// over with the probe bookkeeping cleared. The cache keeps the version it
// was read as.
// The error's code is ErrorKind::corrupt (with the parser's or type error as
// its text) or ErrorKind::unsupported.
std::expected<LibraryMetadataCache, Error> decodeLibraryMetadataCache(std::string_view bytes);
// The same, read piece by piece (the file is never held whole beside the
// entries it decodes to); a text that is no JSON is corrupt with a text of
// its own (naming the byte where reading stopped).
std::expected<LibraryMetadataCache, Error> decodeLibraryMetadataCache(json_scan::Input& input);

// One entry as compact JSON (one line), and back by the file's reading
// rules; nothing when the text is no such entry.
std::string encodeLibraryMetadataCacheEntry(const libraryMetadataCacheEntry& entry);
std::optional<libraryMetadataCacheEntry> decodeLibraryMetadataCacheEntry(std::string_view text);

// Two running copies of the program may share the cache file. Every writer
// holds this exclusive lock (flock on a file beside the cache, since the
// cache itself is replaced by renames) from the read of the file it
// changes to its write. An invalid handle when the lock cannot be had: the
// caller then goes on without it, as a single copy would. The folder is
// not created.
UniqueFd lockLibraryMetadataCacheFile(const std::filesystem::path& cachePath);

// The listing's way through the cache: `change` gets the cache as the file
// holds it, changes it in place and answers whether it changed. What cannot
// be used (a missing, unreadable, empty, damaged or unsupported file, or one
// larger than kMaxLibraryMetadataCacheBytes) reads as an empty version 6
// cache; a missing file with a checked write's backup beside it is first
// restored from that backup. The
// change runs without the file lock; a changed cache is then merged under
// the lock with the file as it is by now: the keys this change set or
// altered take its entries, the keys it removed stay removed, and every
// other key keeps what the file holds (another copy's entries are kept).
// Only the keys that changed are written: appended to the changes file
// beside the cache (library/metadata_cache_changes.h) while the file is of
// the current version with a folder index and the changes stay small;
// otherwise the file is written whole as version 6 through replaceFile
// (mode 0600, the folder created 0700 when missing). The save's error is
// returned. The caller holds libraryMetadataCacheMu.
//
// The decoded cache stays in memory between calls beside the identity of
// the file it mirrors and of its changes file (device, inode, size,
// modification and change times).
// While the file keeps that identity it is not read and decoded again; any
// write of the file, by this process or another, changes the identity (a
// new file renamed into place, or new times), and so does a failed save.
FileResult<> updateLibraryMetadataCache(const std::function<bool(LibraryMetadataCache&)>& change);

// The same for a change of keys inside the folders `rootKeys` alone (a
// listing's): `change` gets only their part of the cache (as
// readLibraryMetadataCacheWithin reads it), so a listing that changes its
// folder's entries never decodes those of other folders; what it changed
// is appended beside the file. A file without a usable folder index, or
// changes grown large, make this the whole update.
FileResult<> updateLibraryMetadataCacheWithin(const std::vector<std::string>& rootKeys,
                                              const std::function<bool(LibraryMetadataCache&)>& change);

// The cache as updateLibraryMetadataCache would hand it over, for reading
// only and without a copy, for a listing of the folders `rootKeys`: `read`
// must not keep the reference, and gets a cache that
// holds at least every entry inside them (as libraryCachePathInsideRoot
// judges, save an entry keyed by a root itself); only their part of the
// file is read and decoded while the file has a usable folder index. A file
// without one is read whole and flagged withoutFolderIndex. The caller
// holds libraryMetadataCacheMu.
void readLibraryMetadataCacheWithin(const std::vector<std::string>& rootKeys,
                                    const std::function<void(const LibraryMetadataCache&)>& read);

// Lets go of the decoded cache the process keeps between listings (a
// library folder's part of it, or the whole cache after a write): the next
// read or change decodes the file again. Takes libraryMetadataCacheMu.
void releaseLibraryMetadataCacheMirror();

// When the cache file is missing and a checked write's backup lies beside
// it (the write was interrupted between moving the old file aside and
// publishing the new one), moves the newest backup back in place without
// replacing anything. True when a backup was restored.
bool restoreLibraryMetadataCacheFromBackup(const std::filesystem::path& cachePath);

}  // namespace kavrin
