#include "library/library_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

#include "base/app_services.h"
#include "base/clean_path.h"
#include "library/file_identity.h"
#include "library/library_lock.h"
#include "library/library_walk.h"
#include "library/listing_pool.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "media/file_classification.h"
#include "media/quality_labels.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::int64_t kProbeRetrySeconds = 60;
// How often the page hears of a running first listing: often enough to see
// the list grow, rarely enough that drawing it costs nothing.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

std::int64_t unixNanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// Only what a probe can read without blocking is listed: a regular file, or
// a link to one. A pipe or a device named like a media file would hold
// ffprobe until its time limit, so it is passed over.
bool listableFile(const std::string& path, const struct stat& own) {
  if (S_ISREG(own.st_mode)) return true;
  if (!S_ISLNK(own.st_mode)) return false;
  struct stat target{};
  return ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

// A file as a walk saw it: device and inode (links not followed).
using FileIdentity = std::pair<dev_t, ino_t>;

// Whether the path still names the file the walk saw.
bool stillThere(const std::string& path, const struct stat& walked) {
  struct stat now{};
  return ::lstat(path.c_str(), &now) == 0 && now.st_dev == walked.st_dev && now.st_ino == walked.st_ino;
}

// The probes a listing made, by the identity of the file they read, as the
// cache entry they gave: a file renamed or moved with its folder while the
// probes ran is known by its identity at the next walk. Only probes of a
// file that was still in place when its probe ended are kept (one that
// moved away during its probe may have read nothing).
using ProbedFiles = std::map<FileIdentity, libraryMetadataCacheEntry>;

// A file whose probe could not be reused: probed after the walk, outside
// the library's locks, and stored once the locks are taken again.
struct PendingProbe {
  std::size_t index = 0;  // in Listing::files
  std::string key;
  std::string path;
  struct stat walked{};
  bool sameFile = false;
  localMediaProbeInfo cachedProbe;  // kept when a probe of the unchanged file fails
  localMediaProbeInfo info;
  localMediaProbeResult result;
  bool probed = false;  // false: the probes stopped before this one ended
  // The file was still in place when the probe ended, so what it read was
  // its own.
  bool intact = false;
};

// One walk of a listing and the probes it leaves.
struct Listing {
  std::string root;
  bool refresh = false;
  bool absoluteRoot = false;
  const LibraryClock& clock;
  const ProbedFiles& probedBefore;
  // The cache's entries by key, while the walk runs: the keys of a folder
  // share all but their last part, so a search of the sorted table
  // compares long equal beginnings at every step.
  std::unordered_map<std::string_view, const libraryMetadataCacheEntry*> cached;
  std::unordered_set<std::string> seen;
  std::vector<LibraryFileEntry> files;
  std::vector<PendingProbe> pending;
  // Files this listing probed in an earlier walk, found again under a new
  // name, and files whose picture alone changed: stored as they are now.
  std::vector<std::pair<std::string, libraryMetadataCacheEntry>> moved;
  SidecarThumbnailFinder thumbnails;

  void visit(const std::string& path, std::string_view name, const struct stat& st) {
    LibraryFileClass kind = classifyLibraryFile(path);
    if (!kind.type || !listableFile(path, st)) return;

    const std::int64_t fileNanos = unixNanos(st.st_mtim);
    std::string modifiedAt = formatLibraryTimeSeconds(static_cast<std::int64_t>(st.st_mtim.tv_sec));
    struct stat pictureStatus{};
    std::string thumbnail = thumbnails.find(path, &pictureStatus);
    std::string signature = thumbnail.empty() ? std::string() : fileCacheSignature(pictureStatus);
    // Below an absolute clean root the walk's paths are clean and absolute
    // already, so they are their own keys.
    std::string key = absoluteRoot ? path : normalizeLibraryCachePath(path);

    const libraryMetadataCacheEntry* cached = nullptr;
    if (!key.empty()) {
      if (auto it = this->cached.find(key); it != this->cached.end()) cached = it->second;
    }
    const bool sameFile = cached != nullptr && cached->sizeBytes == static_cast<std::int64_t>(st.st_size) &&
                          cached->modifiedAt == modifiedAt &&
                          (cached->modifiedAtNano == 0 || cached->modifiedAtNano == fileNanos);

    // The probe depends on the media file alone: a picture made, replaced
    // or removed beside it changes nothing that ffprobe reads.
    const bool reuse = sameFile && cached->modifiedAtNano != 0 && cached->modifiedAtNano == fileNanos &&
                       canReuseProbe(*cached, refresh, clock());
    // A reused entry whose picture is as cached (the usual warm listing)
    // keeps nothing of the walk's texts beyond the listed entry, so they are
    // moved there instead of copied.
    const bool keepsTexts = !reuse || cached->thumbnailPath != thumbnail || cached->thumbnailSignature != signature;
    if (!key.empty()) {
      if (keepsTexts) {
        seen.insert(key);
      } else {
        seen.insert(std::move(key));
      }
    }

    LibraryFileEntry& entry = files.emplace_back();
    entry.Name = std::string(name);
    entry.Path = path;
    entry.Type = *kind.type;
    entry.Container = std::move(kind.container);
    entry.SizeBytes = static_cast<std::int64_t>(st.st_size);
    if (keepsTexts) {
      entry.ModifiedAt = modifiedAt;
      entry.ThumbnailPath = thumbnail;
      entry.ThumbnailSignature = signature;
    } else {
      entry.ModifiedAt = std::move(modifiedAt);
      entry.ThumbnailPath = std::move(thumbnail);
      entry.ThumbnailSignature = std::move(signature);
    }
    const libraryMetadataCacheEntry* probedHere = nullptr;
    if (!reuse) {
      if (auto it = probedBefore.find(FileIdentity{st.st_dev, st.st_ino}); it != probedBefore.end()) {
        const libraryMetadataCacheEntry& p = it->second;
        if (p.sizeBytes == static_cast<std::int64_t>(st.st_size) && p.modifiedAtNano == fileNanos) probedHere = &p;
      }
    }
    if (reuse) {
      entry.probe() = cached->probe;
      if (entry.Type == LibraryFileType::video && cached->probe.Height > 0) {
        entry.Quality = videoQualityLabel(normalizeCommonVideoHeight(cached->probe.Height), cached->probe.FrameRate);
      }
      if (keepsTexts) {
        libraryMetadataCacheEntry stored = *cached;
        stored.thumbnailPath = std::move(thumbnail);
        stored.thumbnailSignature = std::move(signature);
        moved.emplace_back(std::move(key), std::move(stored));
      }
    } else if (probedHere != nullptr) {
      entry.probe() = probedHere->probe;
      // Links are listed but never cached.
      if (!key.empty() && S_ISREG(st.st_mode)) {
        libraryMetadataCacheEntry stored = *probedHere;
        stored.modifiedAt = std::move(modifiedAt);
        stored.thumbnailPath = std::move(thumbnail);
        stored.thumbnailSignature = std::move(signature);
        moved.emplace_back(std::move(key), std::move(stored));
      }
    } else {
      PendingProbe later;
      later.index = files.size() - 1;
      later.key = std::move(key);
      later.path = path;
      later.walked = st;
      later.sameFile = sameFile;
      if (sameFile) later.cachedProbe = cached->probe;
      pending.push_back(std::move(later));
    }
  }

  // The probes themselves, with no lock held: a cold library takes one
  // ffprobe run per file, and downloads, renames and deletes must not wait
  // for all of them. Several run at once, each filling its own entry. The
  // entries probed so far that are still in place go to `report` batch by
  // batch. Once `stop` ends no probe starts; after a cancel the outcome of
  // one that was running is not kept.
  void probeAll(const LibraryProbeFunction& probe, const CancelToken& cancel, const CancelToken& stop,
                const LibraryListingProgressFunction& report) {
    const std::size_t total = pending.size();
    const std::size_t workers = listingPoolWorkers();
    std::size_t done = 0;
    if (report) report(LibraryListingProgress{root, 0, total, {}});
    runInListingPool(
        total, workers, stop,
        [&](std::size_t i) {
          PendingProbe& p = pending[i];
          LibraryFileEntry& entry = files[p.index];
          p.result = probe(p.path);
          if (cancel.done()) return false;
          p.info = (!p.result.Failure.empty() && p.sameFile) ? p.cachedProbe : p.result.Info;
          entry.probe() = p.info;
          p.intact = stillThere(p.path, p.walked);
          p.probed = true;
          return true;
        },
        [&](const std::vector<std::size_t>& batch) {
          done += batch.size();
          if (!report) return;
          LibraryListingProgress progress{root, done, total, {}};
          progress.files.reserve(batch.size());
          for (std::size_t i : batch) {
            if (stillThere(pending[i].path, pending[i].walked)) progress.files.push_back(&files[pending[i].index]);
          }
          report(progress);
        },
        kProgressInterval);
  }

  // Stores each fresh entry only while the file is still what was probed;
  // otherwise the key goes. The picture stored is the one found now. Each
  // probe is also kept by its file's identity in `probed`.
  bool storeAll(LibraryMetadataCache& into, ProbedFiles& probed) {
    bool changed = false;
    SidecarThumbnailFinder thumbnailsNow;
    for (PendingProbe& p : pending) {
      if (!p.probed) continue;
      const LibraryFileEntry& listed = files[p.index];
      libraryMetadataCacheEntry fresh;
      fresh.sizeBytes = static_cast<std::int64_t>(p.walked.st_size);
      fresh.modifiedAt = listed.ModifiedAt;
      fresh.modifiedAtNano = unixNanos(p.walked.st_mtim);
      struct stat pictureStatus{};
      fresh.thumbnailPath = thumbnailsNow.find(p.path, &pictureStatus);
      fresh.thumbnailSignature = fresh.thumbnailPath.empty() ? std::string() : fileCacheSignature(pictureStatus);
      fresh.probe = p.info;
      recordProbeResult(fresh, p.result, clock());
      if (p.intact) probed.insert_or_assign(FileIdentity{p.walked.st_dev, p.walked.st_ino}, fresh);
      if (p.key.empty()) continue;
      struct stat now{};
      const bool unchanged = ::stat(p.path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
                             sameRegularFileSnapshot(fileSnapshot::fromStat(p.walked), fileSnapshot::fromStat(now));
      if (unchanged) {
        into.entries.insert_or_assign(p.key, std::move(fresh));
      } else {
        into.entries.erase(p.key);
      }
      changed = true;
    }
    return changed;
  }

  // Files still waiting for a probe when the listing stops walking are
  // answered with what their names tell, like a failed probe, and are not
  // stored.
  void nameOnly() {
    for (const PendingProbe& p : pending) {
      LibraryFileEntry& entry = files[p.index];
      entry.Quality = inferLocalMediaQualityFromName(p.path);
      entry.Provider = "local";
    }
  }
};

// A walk after a round of probes that all ended normally finds only files
// that changed meanwhile; past this many such walks that still leave
// probes (files that keep changing), what is unprobed is answered by its
// name. Walks again for requests that joined do not count.
constexpr int kMostChangedWalks = 3;

// The library folder that could not be read, told for the user: the cause
// in words and what to do; the system's text stays for the details.
Error unreadableLibraryFolder(const Error& failure) {
  const char* text = nullptr;
  switch (failure.systemErrno()) {
    case EACCES:
    case EPERM:
      text =
          "Dir fehlen die Rechte, den Bibliotheksordner zu lesen. Prüfe seine Rechte und aktualisiere dann die "
          "Bibliothek.";
      break;
    case EIO:
      text =
          "Das Laufwerk des Bibliotheksordners meldet einen Lesefehler. Prüfe das Laufwerk und aktualisiere dann "
          "die Bibliothek.";
      break;
    default:
      text = "Der Bibliotheksordner konnte nicht gelesen werden. Die Details nennen die Antwort des Systems.";
      break;
  }
  return wordedRefusal(failure, text);
}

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

std::expected<std::vector<LibraryFileEntry>, Error> listLibraryFiles(
    const LibraryListingHost* host, std::string_view rootText, bool refresh, const LibraryProbeFunction& probeFn,
    const LibraryClock& clockFn, const CancelToken& cancelToken, const LibraryListingProgressFunction& report,
    LibraryListingJoins* joins) {
  if (host == nullptr) return std::unexpected(plainFileError("App-Kontext fehlt."));
  // The listing gives up when its caller cancels it or the window closes.
  const CancelSource run(host->windowLife);
  const CancelRegistration forward = cancelToken.onCancel(run.canceller());
  const CancelToken cancel = run.token();
  const LibraryProbeFunction probe =
      probeFn ? probeFn : LibraryProbeFunction([&tools = host->tools, cancel](const std::string& path) {
        return probeLocalMediaFileResult(tools, path, cancel);
      });
  const LibraryClock clock = clockFn ? clockFn : LibraryClock([] { return std::chrono::system_clock::now(); });

  std::unique_lock mutation = host->library.lockMutations();
  const std::string trimmed = trimSpace(rootText);
  if (trimmed.empty()) return std::vector<LibraryFileEntry>{};
  if (holdsNulByte(trimmed)) return std::vector<LibraryFileEntry>{};
  const std::string given = cleanPath(trimmed);
  struct stat st{};
  if (::stat(given.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::vector<LibraryFileEntry>{};
    return std::unexpected(unreadableLibraryFolder(systemFileError("stat", given, errno)));
  }
  if (!S_ISDIR(st.st_mode)) return std::vector<LibraryFileEntry>{};
  // The root is resolved once, a root that is itself a link (a library
  // kept on another disk) included: every path the listing sends, and
  // every cache key, lies below the folder it really is, the form in which
  // the renames, the deletes and the dashboard thumbnails check a path.
  // Links below it are never followed.
  char* real = ::realpath(given.c_str(), nullptr);
  if (real == nullptr) {
    if (errno == ENOENT) return std::vector<LibraryFileEntry>{};
    return std::unexpected(unreadableLibraryFolder(systemFileError("realpath", given, errno)));
  }
  const std::string root(real);
  std::free(real);
  const std::string rootKey = normalizeLibraryCachePath(root);
  const std::string givenKey = normalizeLibraryCachePath(given);

  // Each walk runs under the library's locks; the probes it leaves run
  // without them, so a file may be deleted, renamed or replaced, or its
  // folder renamed, meanwhile. After probing, the tree is walked again
  // under the locks and only that walk is answered: every entry of the
  // answer is a file as it stood then, with the probe of that very file.
  ProbedFiles probedBefore;
  bool toolsFound = false;
  bool probedAll = false;  // the last round of probes ended without being stopped
  int changedWalks = 0;
  for (;;) {
    std::unique_lock cacheLock(libraryMetadataCacheMu());
    LibraryListingJoins::Walk joined;
    if (joins != nullptr) joined = joins->walkBegins();
    Listing listing{root, refresh || joined.refresh, root.front() == '/', clock, probedBefore};
    // The walk reads the cache as it is; what it found gone is removed
    // afterwards, key by key, so that a copy of the program listing another
    // folder meanwhile keeps its entries.
    std::vector<std::string> stale;
    bool olderFile = false;  // a cache file of an earlier version is written again as the current one
    // Only this folder's part of the cache is read (and the part under the
    // unresolved spelling, whose entries are dropped below).
    std::vector<std::string> roots;
    if (!rootKey.empty()) roots.push_back(rootKey);
    if (!givenKey.empty() && givenKey != rootKey && !isPathWithinOrEqual(rootKey, givenKey)) roots.push_back(givenKey);
    readLibraryMetadataCacheWithin(roots, [&](const LibraryMetadataCache& cache) {
      listing.cached.reserve(cache.entries.size());
      for (const auto& [key, entry] : cache.entries) listing.cached.emplace(key, &entry);
      olderFile = cache.version != kLibraryMetadataCacheVersion || cache.withoutFolderIndex;
      listing.files.reserve(cache.entries.size());
      listing.seen.reserve(cache.entries.size());
      walkLibraryTree(root, LibraryWalkVisitor{
                                [&](const std::string& path, std::string_view name, const struct stat& status) {
                                  listing.visit(path, name, status);
                                },
                                [](const std::string& path) { (void)hideManagedThumbnailDirectory(path); },
                                // The walk's names of a folder serve the
                                // picture look-up, which need not read it again.
                                [&](const std::string& path, const std::vector<std::string>& names) {
                                  listing.thumbnails.knowFolder(path, names);
                                },
                            });
      if (!rootKey.empty()) stale = staleLibraryCacheKeys(cache, rootKey, listing.seen);
      // Entries an earlier listing kept under the unresolved spelling are
      // never looked up again.
      if (!givenKey.empty() && givenKey != rootKey && !isPathWithinOrEqual(rootKey, givenKey)) {
        for (std::string& key : staleLibraryCacheKeys(cache, givenKey, {})) stale.push_back(std::move(key));
      }
      listing.cached.clear();
    });
    // A failed save is ignored: the next listing repeats the work. Only
    // this folder's part of the cache is changed, and only what changed is
    // written.
    if (!stale.empty() || !listing.moved.empty() || olderFile) {
      (void)updateLibraryMetadataCacheWithin(roots, [&](LibraryMetadataCache& cache) {
        for (const std::string& key : stale) cache.entries.erase(key);
        for (auto& [key, entry] : listing.moved) cache.entries.insert_or_assign(key, std::move(entry));
        return true;
      });
    }
    if (probedAll && !listing.pending.empty()) ++changedWalks;
    const bool lastWalk = changedWalks >= kMostChangedWalks;
    if (listing.pending.empty() || lastWalk) {
      // A request that came in while this walk ran may want what changed
      // since it began.
      if (!lastWalk && joins != nullptr && joins->walkAgain()) {
        probedAll = false;
        continue;
      }
      listing.nameOnly();
      cacheLock.unlock();
      mutation.unlock();
      // Newest first. The entries are large, so their order is found first
      // and then applied in place, cycle by cycle: each entry moves about
      // once, and no second list of them is made.
      std::vector<LibraryFileEntry>& files = listing.files;
      std::vector<std::size_t> order(files.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return files[a].ModifiedAt > files[b].ModifiedAt; });
      for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        LibraryFileEntry held = std::move(files[start]);
        std::size_t at = start;
        while (order[at] != start) {
          const std::size_t from = order[at];
          files[at] = std::move(files[from]);
          order[at] = at;
          at = from;
        }
        files[at] = std::move(held);
        order[at] = at;
      }
      return std::move(files);
    }
    cacheLock.unlock();
    mutation.unlock();
    // Found once, so that the parallel probes do not each check the tools.
    if (!toolsFound) {
      toolsFound = true;
      if (!probeFn) (void)host->tools.toolExecutable("ffprobe");
    }
    // A request that joins after the walk began stops further probes: the
    // running ones end and are kept, and the next walk sees what changed.
    CancelSource stop(cancel);
    const CancelRegistration outdated = joined.outdated.onCancel(stop.canceller());
    listing.probeAll(probe, cancel, stop.token(), report);
    mutation.lock();
    cacheLock.lock();
    (void)updateLibraryMetadataCacheWithin(
        roots, [&](LibraryMetadataCache& cache) { return listing.storeAll(cache, probedBefore); });
    cacheLock.unlock();
    probedAll =
        std::all_of(listing.pending.begin(), listing.pending.end(), [](const PendingProbe& p) { return p.probed; });
    // What was probed before a cancel is kept in the cache; a list that is
    // not whole is not answered.
    if (cancel.done()) return std::unexpected(cancel.error());
  }
}

std::string libraryListingProgressText(std::size_t done, std::size_t total) {
  return std::to_string(done) + " von " + std::to_string(total) + " Dateien gelesen";
}

Json libraryListingProgressPayload(std::string_view folder, const LibraryListingProgress& progress) {
  return recordToJson(LibraryListingProgressEvent{.folder = std::string(folder),
                                                  .root = progress.root,
                                                  .done = progress.done,
                                                  .total = progress.total,
                                                  .text = libraryListingProgressText(progress.done, progress.total),
                                                  .files = progress.files});
}

}  // namespace kavrin
