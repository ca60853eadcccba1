#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "library/local_media_probe.h"
#include "library/metadata_cache.h"
#include "media/file_classification.h"
#include "platform/files/file_error.h"

namespace kavrin {

class EventEmitter;
class LibraryLock;
class ToolLocator;

// One media file as the page and the self-test see it: where it lies, and
// the record its probe gave (the page gets the probe's fields the table
// below names).
struct LibraryFileEntry : localMediaProbeInfo {
  std::string Name;
  std::string Path;
  LibraryFileType Type = LibraryFileType::audio;
  std::string Container;  // the extension in upper case
  std::int64_t SizeBytes = 0;
  std::string ModifiedAt;  // UTC, RFC 3339, whole seconds
  // The picture by reference: the page asks for it by path, and the
  // signature ("<size>:<modification time in ns>") tells one version from
  // the next.
  std::string ThumbnailPath;
  std::string ThumbnailSignature;

  localMediaProbeInfo& probe() { return *this; }
  const localMediaProbeInfo& probe() const { return *this; }
};

template <>
struct WireRecord<LibraryFileEntry> {
  static constexpr std::string_view name = "LibraryFileEntry";
  static constexpr std::string_view about =
      "One media file of the library folder; optional fields are left out when empty or zero.";
  static constexpr WireErrors errors{"Ungültiger Bibliothekseintrag"};
  static constexpr auto fields = std::tuple{
      wire::field("name", &LibraryFileEntry::Name),
      wire::field("path", &LibraryFileEntry::Path),
      wire::field("type", &LibraryFileEntry::Type),
      wire::field("container", &LibraryFileEntry::Container),
      wire::field("sizeBytes", &LibraryFileEntry::SizeBytes),
      wire::field("modifiedAt", &LibraryFileEntry::ModifiedAt),
      wire::omitEmpty("thumbnailPath", &LibraryFileEntry::ThumbnailPath),
      wire::omitEmpty("thumbnailSignature", &LibraryFileEntry::ThumbnailSignature),
      wire::omitEmpty("durationSeconds", &LibraryFileEntry::DurationSeconds),
      wire::omitEmpty("width", &LibraryFileEntry::Width),
      wire::omitEmpty("height", &LibraryFileEntry::Height),
      wire::omitEmpty("quality", &LibraryFileEntry::Quality),
      wire::omitEmpty("title", &LibraryFileEntry::Title),
      wire::omitEmpty("artist", &LibraryFileEntry::Artist),
      wire::omitEmpty("album", &LibraryFileEntry::Album),
      wire::omitEmpty("albumArtist", &LibraryFileEntry::AlbumArtist),
      wire::omitEmpty("genre", &LibraryFileEntry::Genre),
      wire::omitEmpty("metadataYear", &LibraryFileEntry::MetadataYear),
      wire::omitEmpty("source", &LibraryFileEntry::Source),
      wire::omitEmpty("provider", &LibraryFileEntry::Provider),
      wire::omitEmpty("series", &LibraryFileEntry::Series),
      wire::omitEmpty("season", &LibraryFileEntry::Season),
      wire::omitEmpty("episode", &LibraryFileEntry::Episode),
      wire::omitEmpty("seasonNumber", &LibraryFileEntry::SeasonNumber),
      wire::omitEmpty("episodeNumber", &LibraryFileEntry::EpisodeNumber),
      wire::omitEmpty("episodeLabel", &LibraryFileEntry::EpisodeLabel),
  };
};
inline Json toJson(const LibraryFileEntry& entry) { return recordToJson(entry); }
inline Json toJson(const std::vector<LibraryFileEntry>& entries) { return recordsToJson(entries); }

// A probe may be called from several threads at once.
using LibraryProbeFunction = std::function<localMediaProbeResult(const std::string& path)>;
using LibraryClock = std::function<std::chrono::system_clock::time_point()>;

// How far the probes of a listing are: `done` of `total` files read, and the
// entries probed since the previous report, complete as the listing will
// answer them (valid during the call only).
struct LibraryListingProgress {
  std::string root;  // the listed folder, links resolved: the entries' paths lie below it
  std::size_t done = 0;
  std::size_t total = 0;
  std::vector<const LibraryFileEntry*> files;
};
using LibraryListingProgressFunction = std::function<void(const LibraryListingProgress&)>;

// The page's event of a listing with files to probe: first 0 of all, then a
// batch of probed entries at most every quarter second and at the end.
// Payload: {folder (the root as the page gave it, trimmed), root (resolved),
// done, total, text ("n von m Dateien gelesen"), files (entries as the
// listing answers them)}.
inline constexpr std::string_view kLibraryListingProgressEvent = "library-listing-progress";
struct LibraryListingProgressEvent {
  std::string folder;
  std::string root;
  std::size_t done = 0;
  std::size_t total = 0;
  std::string text;
  std::vector<const LibraryFileEntry*> files;
};
template <>
struct WireRecord<LibraryListingProgressEvent> {
  static constexpr std::string_view name = "LibraryListingProgressEvent";
  static constexpr std::string_view about =
      "A listing probing its files: `done` of `total` read, `files` probed since the last event.";
  static constexpr WireErrors errors{"Ungültiger Bibliotheksfortschritt"};
  static constexpr auto fields = std::tuple{
      wire::field("folder", &LibraryListingProgressEvent::folder),
      wire::field("root", &LibraryListingProgressEvent::root),
      wire::field("done", &LibraryListingProgressEvent::done),
      wire::field("total", &LibraryListingProgressEvent::total),
      wire::field("text", &LibraryListingProgressEvent::text),
      wire::field("files", &LibraryListingProgressEvent::files),
  };
};
std::string libraryListingProgressText(std::size_t done, std::size_t total);
Json libraryListingProgressPayload(std::string_view folder, const LibraryListingProgress& progress);

// What a listing uses of the application: the library's lock, the tools its
// probes find ffprobe with, and the window's life (the listing gives up when
// it ends).
struct LibraryListingHost {
  LibraryLock& library;
  const ToolLocator& tools;
  CancelToken windowLife;
};

// A listing that other requests for the same folder join
// (listLibraryFilesForPage) hears of them through this: at the start of
// each walk (under the library's lock) it learns whether failed probes are
// to be retried and gets a token that ends when a request comes in while
// the walk's probes run; when a walk leaves nothing to probe, it asks
// whether a request came in since that walk began.
class LibraryListingJoins {
 public:
  struct Walk {
    bool refresh = false;
    CancelToken outdated;
  };
  virtual Walk walkBegins() = 0;
  // True: walk again for a request that came in meanwhile. False: the
  // listing answers, and takes no further request.
  virtual bool walkAgain() = 0;

 protected:
  ~LibraryListingJoins() = default;
};

// The listing: every media file below the root with its cached or freshly
// probed metadata and its thumbnail's path and signature, newest first. A
// file is probed only when it changed (or its last probe failed and may be
// tried again): a picture that changed only changes the picture's identity
// in the cache. Without a host
// the call fails ("App-Kontext fehlt."). A blank root, a missing one and
// one that is not a folder give an empty list; any other status error of
// the root fails the call with that error. A root that is a link is listed
// as the folder it resolves to, and so are the answer's paths; links below
// the root are listed as files and never followed.
//
// Each walk holds the host's libraryMutationMu and the cache lock; the
// files that need a probe are then probed without them, several at once
// (listingPoolWorkers), stored under them again, and the tree is walked
// again, until a walk leaves nothing to probe: that walk is answered, so an
// answer never holds a file deleted, renamed or replaced while the probes
// ran (a renamed file is answered under its new name with its probe).
// Without a probe the library's ffprobe probe runs; without a clock the
// system clock. `report` hears of the probes' progress (on the calling
// thread). When `cancel` or the window's life ends, no further probe starts,
// running ffprobe processes are ended, the finished probes are stored and
// the call fails with the cancel's error. `joins`: see LibraryListingJoins.
std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFiles(
    const LibraryListingHost* host, std::string_view root, bool refresh, const LibraryProbeFunction& probe = {},
    const LibraryClock& clock = {}, const CancelToken& cancel = {}, const LibraryListingProgressFunction& report = {},
    LibraryListingJoins* joins = nullptr);

// Whether a cached probe stands: a success always; a failure only until its
// retry time (and never on a refresh, nor when the retry time lies more
// than a minute ahead, as after a clock change); anything else never.
bool canReuseProbe(const libraryMetadataCacheEntry& entry, bool refresh, std::chrono::system_clock::time_point now);
// Records a probe's outcome: success, or failure with a retry a minute on.
void recordProbeResult(libraryMetadataCacheEntry& entry, const localMediaProbeResult& result,
                       std::chrono::system_clock::time_point now);

// The page's listing: one listing per folder (links resolved) and library
// at a time. A request for a folder whose listing runs joins it and gets
// its answer; when the running listing had begun walking already, it stops
// starting probes and walks again, so the answer holds what changed before
// the request; a refresh request makes the rest of it a refresh. The
// probes' progress goes to `events` as library-listing progress events of
// the trimmed folder of the request that started it, while anything
// listens.
std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFilesForPage(const LibraryListingHost& host,
                                                                            const EventEmitter& events,
                                                                            std::string_view root, bool refresh);

}  // namespace kavrin
