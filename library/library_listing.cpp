#include "library/library_listing.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

#include "analysis/quality_labels.h"
#include "library/file_classification.h"
#include "library/file_identity.h"
#include "library/library_walk.h"
#include "library/sidecar_thumbnails.h"
#include "shell/app.h"
#include "shell/clean_path.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::int64_t kProbeRetrySeconds = 60;

std::int64_t unixNanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

void copyProbe(LibraryFileEntry& out, const localMediaProbeInfo& p) {
  out.DurationSeconds = p.DurationSeconds;
  out.Width = p.Width;
  out.Height = p.Height;
  out.Quality = p.Quality;
  out.Title = p.Title;
  out.Artist = p.Artist;
  out.Album = p.Album;
  out.AlbumArtist = p.AlbumArtist;
  out.Genre = p.Genre;
  out.MetadataYear = p.MetadataYear;
  out.Source = p.Source;
  out.Provider = p.Provider;
  out.Series = p.Series;
  out.Season = p.Season;
  out.Episode = p.Episode;
  out.SeasonNumber = p.SeasonNumber;
  out.EpisodeNumber = p.EpisodeNumber;
  out.EpisodeLabel = p.EpisodeLabel;
}

// Only what a probe can read without blocking is listed: a regular file, or
// a link to one. A pipe or a device named like a media file would hold
// ffprobe until its time limit, so it is passed over.
bool listableFile(const std::string& path, const struct stat& own) {
  if (S_ISREG(own.st_mode)) return true;
  if (!S_ISLNK(own.st_mode)) return false;
  struct stat target {};
  return ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

// What one listing works with.
struct Listing {
  bool refresh = false;
  bool absoluteRoot = false;
  const LibraryProbeFunction& probe;
  const LibraryClock& clock;
  LibraryMetadataCache* cache = nullptr;
  std::unordered_set<std::string> seen;
  std::vector<LibraryFileEntry> files;
  bool changed = false;

  void visit(const std::string& path, std::string_view name, const struct stat& st) {
    LibraryFileClass kind = classifyLibraryFile(path);
    if (kind.type.empty() || !listableFile(path, st)) return;

    const std::int64_t fileNanos = unixNanos(st.st_mtim);
    std::string modifiedAt = formatLibraryTimeSeconds(static_cast<std::int64_t>(st.st_mtim.tv_sec));
    std::string thumbnail = findSidecarThumbnail(path);
    std::string signature = thumbnail.empty() ? std::string() : fileCacheSignature(thumbnail);
    // Below an absolute clean root the walk's paths are clean and absolute
    // already, so they are their own keys.
    std::string key = absoluteRoot ? path : normalizeLibraryCachePath(path);
    if (!key.empty()) seen.insert(key);

    const libraryMetadataCacheEntry* cached = nullptr;
    if (!key.empty()) {
      if (auto it = cache->entries.find(key); it != cache->entries.end()) cached = &it->second;
    }
    const bool sameFile = cached != nullptr && cached->sizeBytes == static_cast<std::int64_t>(st.st_size) &&
                          cached->modifiedAt == modifiedAt &&
                          (cached->modifiedAtNano == 0 || cached->modifiedAtNano == fileNanos);

    LibraryFileEntry entry;
    entry.Name = std::string(name);
    entry.Path = path;
    entry.Type = std::move(kind.type);
    entry.Container = std::move(kind.container);
    entry.SizeBytes = static_cast<std::int64_t>(st.st_size);
    entry.ModifiedAt = std::move(modifiedAt);

    const bool reuse = sameFile && cached->modifiedAtNano != 0 && cached->modifiedAtNano == fileNanos &&
                       cached->thumbnailPath == thumbnail && cached->thumbnailSignature == signature &&
                       canReuseProbe(*cached, refresh, clock());
    if (reuse) {
      copyProbe(entry, cached->probe);
      if (entry.Type == "Video" && cached->probe.Height > 0) {
        entry.Quality = videoQualityLabel(normalizeCommonVideoHeight(cached->probe.Height), cached->probe.FrameRate);
      }
      entry.ThumbnailData = cached->thumbnailData;
    } else {
      localMediaProbeResult result = probe(path);
      const localMediaProbeInfo& info = (!result.Failure.empty() && sameFile) ? cached->probe : result.Info;
      copyProbe(entry, info);
      entry.ThumbnailData = encodeFileDataURL(thumbnail);
      if (!key.empty()) store(key, path, st, entry, thumbnail, signature, info, result);
    }
    entry.ThumbnailPath = std::move(thumbnail);
    files.push_back(std::move(entry));
  }

  // Stores a fresh entry only while the file, its thumbnail and the
  // thumbnail's signature are still what was probed; otherwise the key goes.
  void store(const std::string& key, const std::string& path, const struct stat& walked,
             const LibraryFileEntry& listed, const std::string& thumbnail, const std::string& signature,
             const localMediaProbeInfo& info, const localMediaProbeResult& result) {
    libraryMetadataCacheEntry fresh;
    fresh.sizeBytes = static_cast<std::int64_t>(walked.st_size);
    fresh.modifiedAt = listed.ModifiedAt;
    fresh.modifiedAtNano = unixNanos(walked.st_mtim);
    fresh.thumbnailPath = thumbnail;
    fresh.thumbnailSignature = signature;
    fresh.thumbnailData = listed.ThumbnailData;
    fresh.probe = info;  // copied before the key is replaced: `info` may be the cached entry's
    recordProbeResult(fresh, result, clock());
    struct stat now {};
    const bool unchanged = ::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
                           sameRegularFileSnapshot(fileSnapshot::fromStat(walked), fileSnapshot::fromStat(now)) &&
                           findSidecarThumbnail(path) == thumbnail &&
                           (thumbnail.empty() ? std::string() : fileCacheSignature(thumbnail)) == signature;
    if (unchanged) {
      cache->entries.insert_or_assign(key, std::move(fresh));
    } else {
      cache->entries.erase(key);
    }
    changed = true;
  }
};

}  // namespace

bool canReuseProbe(const libraryMetadataCacheEntry& entry, bool refresh, std::chrono::system_clock::time_point now) {
  if (entry.probeStatus == "success") return true;
  if (entry.probeStatus != "failed" || refresh) return false;
  const LibraryCacheInstant at = LibraryCacheInstant::fromClock(now);
  return at < entry.probeRetryAfter && entry.probeRetryAfter <= at.plusSeconds(kProbeRetrySeconds);
}

void recordProbeResult(libraryMetadataCacheEntry& entry, const localMediaProbeResult& result,
                       std::chrono::system_clock::time_point now) {
  entry.probeFailure = result.Failure;
  entry.probeRetryAfter = LibraryCacheInstant{};
  if (result.Failure.empty()) {
    entry.probeStatus = "success";
    return;
  }
  entry.probeStatus = "failed";
  entry.probeRetryAfter = LibraryCacheInstant::fromClock(now).plusSeconds(kProbeRetrySeconds);
}

std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFiles(App* app, std::string_view rootText,
                                                                         bool refresh,
                                                                         const LibraryProbeFunction& probeFn,
                                                                         const LibraryClock& clockFn) {
  if (app == nullptr) return std::unexpected(plainFileError("App-Kontext fehlt."));
  const LibraryProbeFunction probe =
      probeFn ? probeFn : LibraryProbeFunction([app](const std::string& path) {
        return probeLocalMediaFileResult(app, path);
      });
  const LibraryClock clock = clockFn ? clockFn : LibraryClock([] { return std::chrono::system_clock::now(); });

  std::lock_guard mutation(app->libraryMutationMu);
  const std::string trimmed = trimSpace(rootText);
  if (trimmed.empty()) return std::vector<LibraryFileEntry>{};
  if (holdsNulByte(trimmed)) return std::vector<LibraryFileEntry>{};
  const std::string root = cleanPath(trimmed);
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<LibraryFileEntry>{};
    return std::unexpected(systemFileError("stat", root, errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::vector<LibraryFileEntry>{};

  std::lock_guard cacheLock(libraryMetadataCacheMu());
  Listing listing{refresh, root.front() == '/', probe, clock};
  const std::string rootKey = normalizeLibraryCachePath(root);
  // A failed save is ignored: the next listing repeats the work.
  (void)updateLibraryMetadataCache([&](LibraryMetadataCache& cache) {
    listing.cache = &cache;
    listing.files.reserve(cache.entries.size());
    listing.seen.reserve(cache.entries.size());
    walkLibraryTree(root, LibraryWalkVisitor{
                              [&](const std::string& path, std::string_view name, const struct stat& status) {
                                listing.visit(path, name, status);
                              },
                              [](const std::string& path) { (void)hideManagedThumbnailDirectory(path); },
                          });
    if (!rootKey.empty() && pruneLibraryMetadataCache(cache, rootKey, listing.seen) > 0) listing.changed = true;
    return listing.changed;
  });
  // Newest first. The entries are large, so their order is found first and
  // each entry then moved once.
  std::vector<std::size_t> order(listing.files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return listing.files[a].ModifiedAt > listing.files[b].ModifiedAt;
  });
  std::vector<LibraryFileEntry> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(listing.files[i]));
  return sorted;
}

std::expected<std::vector<LibraryFileEntry>, Error> ListLibraryFiles(App& app, std::string_view root) {
  return listLibraryFiles(&app, root, false);
}

std::expected<std::vector<LibraryFileEntry>, Error> RefreshLibraryFiles(App& app, std::string_view root) {
  return listLibraryFiles(&app, root, true);
}

Json toJson(const LibraryFileEntry& e) {
  Json out = Json::object();
  out["name"] = e.Name;
  out["path"] = e.Path;
  out["type"] = e.Type;
  out["container"] = e.Container;
  out["sizeBytes"] = e.SizeBytes;
  out["modifiedAt"] = e.ModifiedAt;
  putText(out, "thumbnailPath", e.ThumbnailPath);
  putText(out, "thumbnailData", e.ThumbnailData);
  putCount(out, "durationSeconds", e.DurationSeconds);
  putCount(out, "width", e.Width);
  putCount(out, "height", e.Height);
  putText(out, "quality", e.Quality);
  putText(out, "title", e.Title);
  putText(out, "artist", e.Artist);
  putText(out, "album", e.Album);
  putText(out, "albumArtist", e.AlbumArtist);
  putText(out, "genre", e.Genre);
  putText(out, "metadataYear", e.MetadataYear);
  putText(out, "source", e.Source);
  putText(out, "provider", e.Provider);
  putText(out, "series", e.Series);
  putText(out, "season", e.Season);
  putText(out, "episode", e.Episode);
  putCount(out, "seasonNumber", e.SeasonNumber);
  putCount(out, "episodeNumber", e.EpisodeNumber);
  putText(out, "episodeLabel", e.EpisodeLabel);
  return out;
}

Json toJson(const std::vector<LibraryFileEntry>& entries) {
  Json out = Json::array();
  for (const auto& e : entries) out.push_back(toJson(e));
  return out;
}

}  // namespace kavrin
