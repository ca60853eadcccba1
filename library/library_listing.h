#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "library/local_media_probe.h"
#include "library/metadata_cache.h"
#include "platform/files/file_error.h"
#include "shell/json.h"

namespace kavrin {

class App;

// One media file as the page and the self-test see it.
struct LibraryFileEntry {
  std::string Name;
  std::string Path;
  std::string Type;       // "Audio" or "Video"
  std::string Container;  // the extension in upper case
  std::int64_t SizeBytes = 0;
  std::string ModifiedAt;  // UTC, RFC 3339, whole seconds
  std::string ThumbnailPath;
  std::string ThumbnailData;
  std::int64_t DurationSeconds = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::string Quality;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string AlbumArtist;
  std::string Genre;
  std::string MetadataYear;
  std::string Source;
  std::string Provider;
  std::string Series;
  std::string Season;
  std::string Episode;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  std::string EpisodeLabel;
};

Json toJson(const LibraryFileEntry& entry);
Json toJson(const std::vector<LibraryFileEntry>& entries);

using LibraryProbeFunction = std::function<localMediaProbeResult(const std::string& path)>;
using LibraryClock = std::function<std::chrono::system_clock::time_point()>;

// The listing: every media file below the root with its cached or freshly
// probed metadata, newest first. Holds app->libraryMutationMu and the
// cache lock for its whole run and probes one file after the other. A blank
// root, a missing one and one that is not a folder give an empty list; any
// other status error of the root fails the call with that error. Without a
// probe the library's ffprobe probe runs; without a clock the system clock.
std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFiles(App* app, std::string_view root,
                                                                         bool refresh,
                                                                         const LibraryProbeFunction& probe = {},
                                                                         const LibraryClock& clock = {});

// Whether a cached probe stands: a success always; a failure only until its
// retry time (and never on a refresh, nor when the retry time lies more
// than a minute ahead, as after a clock change); anything else never.
bool canReuseProbe(const libraryMetadataCacheEntry& entry, bool refresh, std::chrono::system_clock::time_point now);
// Records a probe's outcome: success, or failure with a retry a minute on.
void recordProbeResult(libraryMetadataCacheEntry& entry, const localMediaProbeResult& result,
                       std::chrono::system_clock::time_point now);

// Page methods.
std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(App& app, std::string_view root);
std::expected<std::vector<LibraryFileEntry>, Error> RefreshLibraryFiles(App& app, std::string_view root);

}  // namespace kavrin
