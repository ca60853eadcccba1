/*
 * Walks a library folder and makes a JPEG in _thumbs for videos that have no picture yet, within a
 * budget of extractions and time. The walk hands each video to a visit that checks the path, looks
 * for an existing picture, consults the memory of earlier failures and only then starts an
 * extraction. The extraction writes a temporary file, checks the video and folder again and copies
 * the picture to its final name without replacing anything. The failure memory is shared by the
 * whole process under its own mutex, while counters and deadline belong to one run. The outermost
 * function takes the repair mutex first and the library's mutation lock second.
 */
#include "library/thumbnail_repair.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/app_services.h"
#include "base/clean_path.h"
#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "base/unique_fd.h"
#include "library/library_lock.h"
#include "library/metadata_cache.h"
#include "library/path_containment.h"
#include "library/sidecar_thumbnails.h"
#include "library/thumbnail_checks.h"
#include "media/file_classification.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::int64_t kMaxThumbnailBytes = 32 * 1024 * 1024;
constexpr std::size_t kMaxRememberedFailures = 512;
constexpr const char* kTimeoutText = "library thumbnail repair timed out";
constexpr const char* kImageExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};

Error timeoutError() { return libraryThumbnailRepairTimeoutError(); }

// A creation that failed, with the reason it is counted under.
struct CreationFailure {
  ThumbnailRepairReason reason;
  Error error;
};
using Creation = std::expected<bool, CreationFailure>;

// The text names the stage that failed and the cause's own message follows it, while the reason is
// what the run counts.
std::unexpected<CreationFailure> failed(ThumbnailRepairReason reason, std::string_view text, const Error& cause) {
  return std::unexpected(CreationFailure{reason, wrapFileError(fmt::format("{}: {}", text, cause.message()), cause)});
}
std::unexpected<CreationFailure> failed(ThumbnailRepairReason reason, std::string text) {
  return std::unexpected(CreationFailure{reason, plainFileError(std::move(text))});
}
// The disk's part in a failure, from the error numbers in its chain: a
// full drive, a folder that cannot be written; `otherwise` for the rest.
ThumbnailRepairReason diskReason(const Error& error, ThumbnailRepairReason otherwise) {
  switch (error.systemErrno()) {
    case ENOSPC:
    case EDQUOT:
      return ThumbnailRepairReason::driveFull;
    case EROFS:
    case EACCES:
    case EPERM:
      return ThumbnailRepairReason::folderNotWritable;
    default:
      return otherwise;
  }
}

// Less room than a picture needs on the folder's drive: a tool that failed
// there failed for the drive (ffmpeg says so only in its own words).
bool driveFullAt(const std::string& folder) {
  constexpr unsigned long long kRoomForAPicture = 256 * 1024;
  struct statvfs st{};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  // f_bavail counts the blocks open to ordinary users. With blocks of 4096 bytes, 63 free ones
  // make 258048 bytes and count as full, while 64 make exactly 262144 and do not. A failed query
  // above answers false, so the caller keeps the reason it had.
  return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < kRoomForAPicture;
}

// Whether this process may read the video (a file of another user, or one
// whose read permission was taken away).
bool readable(const std::string& video) {
  // Opening without blocking keeps the test from hanging when the name leads to a FIFO, and a link
  // as the last element is refused.
  UniqueFd fd(::open(video.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  return fd.get() >= 0;
}

std::unexpected<CreationFailure> timedOut() {
  return std::unexpected(CreationFailure{ThumbnailRepairReason::timeout, timeoutError()});
}

struct Failure {
  std::string signature;
  std::chrono::system_clock::time_point at;
};
// Guards the failure memory; deferred, remember and forget each hold it for their whole look-up
// and change.
std::mutex& failuresMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, Failure>& failures() {
  // The map is allocated once and never freed, so no destructor can take it away at exit while
  // another thread still uses it.
  static std::map<std::string, Failure>& memory = *new std::map<std::string, Failure>();
  return memory;
}

// Whether a video that failed lately should be left alone for now. With a deferral of five
// minutes, a failure four minutes old defers the video and one exactly five minutes old does not.
// A changed signature, or a clock set back so that the age is negative, also ends the deferral. An
// entry that no longer holds is erased on the way out.
bool deferred(const std::string& key, const std::string& signature, std::chrono::system_clock::time_point now,
              std::chrono::milliseconds deferral) {
  if (key.empty() || signature.empty()) return false;
  std::lock_guard lock(failuresMu());
  auto it = failures().find(key);
  if (it == failures().end()) return false;
  auto age = now - it->second.at;
  if (it->second.signature == signature && age >= std::chrono::nanoseconds(0) && age < deferral) return true;
  failures().erase(it);
  return false;
}

void remember(const std::string& key, const std::string& signature, std::chrono::system_clock::time_point now) {
  if (key.empty() || signature.empty()) return;
  std::lock_guard lock(failuresMu());
  auto& memory = failures();
  // At 512 entries a new key pushes out the oldest failure. A key already present is just
  // overwritten, so it costs no other entry.
  if (memory.size() >= kMaxRememberedFailures && !memory.contains(key)) {
    auto oldest = std::ranges::min_element(memory, {}, [](const auto& item) { return item.second.at; });
    memory.erase(oldest);
  }
  memory[key] = {signature, now};
}

void forget(const std::string& key) {
  if (key.empty()) return;
  std::lock_guard lock(failuresMu());
  failures().erase(key);
}

// A folder's status, taken through an open handle and checked against the
// name before and after.
FileResult<fileSnapshot> snapshotRegularDirectory(const std::string& path) {
  struct stat before{};
  if (::lstat(path.c_str(), &before) != 0) return std::unexpected(systemFileError("lstat", path, errno));
  if (!S_ISDIR(before.st_mode)) return std::unexpected(plainFileError("es wurde kein regulärer Ordner gefunden"));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemFileError("open", path, errno));
  struct stat handle{};
  if (::fstat(fd.get(), &handle) != 0 || !S_ISDIR(handle.st_mode)) {
    return std::unexpected(plainFileError("Ordner konnte nicht sicher geöffnet werden"));
  }
  struct stat after{};
  if (::lstat(path.c_str(), &after) != 0 || !S_ISDIR(after.st_mode) || after.st_dev != handle.st_dev ||
      after.st_ino != handle.st_ino) {
    return std::unexpected(plainFileError("Ordner wurde während der Prüfung ersetzt"));
  }
  return fileSnapshot::fromStat(handle);
}

FileResult<> revalidateDirectory(const std::string& path, const std::optional<fileSnapshot>& snapshot) {
  if (!snapshot) return std::unexpected(plainFileError("Ordneridentität fehlt"));
  auto fresh = snapshotRegularDirectory(path);
  if (!fresh) return std::unexpected(fresh.error());
  // Identity alone is compared: creating the temporary file changes the folder's modification
  // time, so a comparison that included it would fail on the run's own work.
  if (!fresh->sameIdentity(*snapshot))
    return std::unexpected(plainFileError("Ordner wurde während der Reparatur ersetzt"));
  return {};
}

FileResult<std::string> ensureSafeLibraryThumbnailDirectory(const std::string& folder, const std::string& root) {
  const std::string path = folder + "/_thumbs";
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(systemFileError("lstat", path, errno));
    // Another process may create the folder between the lstat and the mkdir, so EEXIST is no
    // failure. The second lstat then reads whatever is there now, and the type check below judges
    // it.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(systemFileError("mkdir", path, errno));
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(systemFileError("lstat", path, errno));
  }
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    return std::unexpected(plainFileError("_thumbs ist kein regulärer Ordner"));
  auto canonical = canonicalExistingFilesystemPath(path, true, true);
  // The canonical path must equal the one built from the folder. A difference means that the name
  // leads somewhere else, even if that place also lies inside the library.
  if (!canonical || !sameCleanPath(*canonical, path) || !isStrictPathWithinRoot(*canonical, root)) {
    return std::unexpected(plainFileError("_thumbs liegt außerhalb des Bibliotheksordners"));
  }
  (void)hideManagedThumbnailDirectory(*canonical);
  return *canonical;
}

// Copies into a new file that must not exist; removes only its own partial
// copy. The bool is false when nothing was written.
FileResult<> copyRegularFileExclusive(const std::string& source, const std::string& target, std::int64_t limit) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(systemFileError("open", source, errno));
  // O_EXCL makes the check for an existing target and its creation one step. A picture that
  // appeared meanwhile gives EEXIST, which the caller takes as nothing left to do.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return std::unexpected(systemFileError("open", target, errno));
  struct stat mine{};
  if (::fstat(out.get(), &mine) != 0) {
    int err = errno;
    out.close();
    ::unlink(target.c_str());
    return std::unexpected(systemFileError("fstat", target, err));
  }
  // The name may lead to another file by the time a failure is handled. It is unlinked only while
  // it still has the identity taken from the open handle.
  auto removeOwn = [&] {
    auto now = snapshotRegularFile(target);
    if (now && now->sameIdentity(fileSnapshot::fromStat(mine))) ::unlink(target.c_str());
  };
  std::optional<Error> failure;
  CopyOptions options;
  options.limit = limit;
  auto copy = copyFileBytes(in.get(), out.get(), options);
  const std::int64_t copied = copy.value_or(0);
  if (!copy) {
    switch (copy.error().step) {
      case CopyStep::read:
        failure = systemFileError("read", source, copy.error().err);
        break;
      case CopyStep::write:
        failure = systemFileError("write", target, copy.error().err);
        break;
      default:
        failure = plainFileError("thumbnail exceeds size limit");
        break;
    }
  }
  // Data is flushed and the handle closed before success is reported, since a write error may show
  // only then. The first failure is kept: later steps do not overwrite it.
  if (!failure && ::fsync(out.get()) != 0) failure = systemFileError("fsync", target, errno);
  int closeErr = out.close();
  if (!failure && closeErr != 0) failure = systemFileError("close", target, closeErr);
  // An empty source copies without an error, so zero bytes are turned into a failure here and the
  // empty target is removed below.
  if (!failure && copied == 0) failure = plainFileError("thumbnail output is empty");
  if (failure) {
    removeOwn();
    return std::unexpected(*failure);
  }
  return {};
}

// Size and modification time in nanoseconds, the mark by which the failure memory notices a
// changed video. A size of 1000 modified at 5 s and 7 ns gives "1000:5000000007".
std::string signatureOf(const fileSnapshot& s) {
  return fmt::format("{}:{}", s.size, s.modifiedSeconds * 1000000000LL + s.modifiedNanoseconds);
}

// true when written; false when a thumbnail appeared meanwhile.
Creation safelyCreateLibraryVideoThumbnail(const CancelToken& context, const std::string& root,
                                           const std::string& executable, const std::string& video,
                                           const std::optional<fileSnapshot>& snapshot,
                                           const ThumbnailFrameExtractor& extractor) {
  using enum ThumbnailRepairReason;
  if (auto ok = revalidateUnchangedRegularFile(video, snapshot); !ok)
    return failed(unsafePath, "unsafe_media", ok.error());
  const std::string lexicalParent = parentPath(video);
  auto parent = canonicalExistingFilesystemPath(lexicalParent, true, true);
  if (!parent || !isPathWithinOrEqual(*parent, root) || !sameCleanPath(*parent, lexicalParent)) {
    return failed(unsafePath, "unsafe_parent");
  }
  if (!readable(video)) return failed(fileUnreadable, "unreadable_media", systemFileError("open", video, errno));
  auto thumbs = ensureSafeLibraryThumbnailDirectory(*parent, root);
  if (!thumbs) return failed(diskReason(thumbs.error(), unsafePath), "unsafe_thumbnail_directory", thumbs.error());
  auto thumbsSnapshot = snapshotRegularDirectory(*thumbs);
  if (!thumbsSnapshot) return failed(unsafePath, "unsafe_thumbnail_directory", thumbsSnapshot.error());

  std::random_device seed;
  std::mt19937_64 random(seed());
  std::string temporary;
  int raw = -1;
  // Only a name already taken leads to another try, at most 100 in all. Another error, such as a
  // full drive or a read-only folder, would meet the next name as well and ends the loop at once.
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temporary = fmt::format("{}/.kavrin-thumbnail-{}.jpg", *thumbs, random() % 1000000000000ULL);
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    const Error error = systemFileError("open", temporary, errno);
    return failed(diskReason(error, writeFailed), "write_failed", error);
  }
  // The file only reserves the name; the extractor is given the path and writes to it by name, so
  // this handle is not needed any longer.
  if (::close(raw) != 0) {
    const Error error = systemFileError("close", temporary, errno);
    ::unlink(temporary.c_str());
    return failed(diskReason(error, writeFailed), "write_failed", error);
  }
  // Set up once the temporary file exists, so that each return from here on removes it, success
  // included: the final picture is a separate copy.
  struct RemoveTemporary {
    std::string path;
    ~RemoveTemporary() { ::unlink(path.c_str()); }
  } cleanup{temporary};

  auto deadlinePassed = [&] { return context.reason() == CancelReason::DeadlineExceeded; };
  if (auto extracted = extractor(context, executable, video, temporary); !extracted) {
    // The extractor's own time limit says so in its code.
    if (deadlinePassed() || extracted.error().has(std::errc::timed_out)) return timedOut();
    // ffmpeg fails alike for a broken video and for a full drive: the drive
    // is asked.
    if (driveFullAt(*thumbs)) return failed(driveFull, "extract_failed", extracted.error());
    return failed(diskReason(extracted.error(), ffmpegFailed), "extract_failed", extracted.error());
  }
  // An extractor may report success just as the time runs out; the passed deadline still decides.
  if (deadlinePassed()) return timedOut();
  // The extraction can take seconds, in which the video or _thumbs may have been replaced. Both
  // are compared with their earlier snapshots before anything gets the final name.
  if (auto ok = revalidateUnchangedRegularFile(video, snapshot); !ok)
    return failed(unsafePath, "unsafe_media", ok.error());
  if (auto ok = revalidateDirectory(*thumbs, *thumbsSnapshot); !ok) {
    return failed(unsafePath, "unsafe_thumbnail_directory", ok.error());
  }
  auto state = safeLibraryThumbnailState(video, root);
  // Someone else may have added a picture during the extraction. That, or a candidate that cannot
  // be judged, gives false, which the run counts neither as created nor as failed.
  if (state.exists || state.unsafe) return false;
  auto output = snapshotRegularFile(temporary);
  if (!output || output->size <= 0 || output->size > kMaxThumbnailBytes) {
    return failed(invalidOutput, "invalid_thumbnail_output");
  }
  const std::string name(fileNameOf(video));
  // For clip.mp4 the stem is clip. It is only tested for being blank; the picture's name is built
  // from the whole file name.
  const std::string stem = name.substr(0, name.size() - fileExtension(name).size());
  if (trimSpace(stem).empty()) return failed(unsafePath, "unsafe_media_name");
  if (auto copied =
          copyRegularFileExclusive(temporary, *thumbs + "/" + managedThumbnailName(name, ".jpg"), kMaxThumbnailBytes);
      !copied) {
    if (isAlreadyExists(copied.error())) return false;
    if (driveFullAt(*thumbs)) return failed(driveFull, "write_failed", copied.error());
    return failed(diskReason(copied.error(), writeFailed), "write_failed", copied.error());
  }
  return true;
}

// The state of one run, shared by all levels of the recursive walk. Once stop is set, each level
// returns before its next entry. started counts attempts, failed ones included, and is what the
// extraction limit is held against.
struct RepairRun {
  std::string root;
  LibraryThumbnailRepairOptions options;
  std::chrono::steady_clock::time_point deadline;
  LibraryThumbnailRepairResult result;
  int started = 0;
  bool toolLooked = false;
  std::string tool;
  bool stop = false;

  bool pastDeadline() const { return std::chrono::steady_clock::now() > deadline; }

  void visitVideo(const std::string& path, const struct stat& st) {
    ++result.examined;
    if (S_ISLNK(st.st_mode)) {
      ++result.skippedUnsafe;
      return;
    }
    LibraryMediaCandidate candidate = safeLibraryVideoCandidate(path, root);
    if (!candidate.usable) {
      ++result.skippedUnsafe;
      return;
    }
    auto state = safeLibraryThumbnailState(candidate.path, root);
    if (state.exists) return;
    if (state.unsafe) {
      ++result.skippedUnsafe;
      return;
    }
    ++result.missing;
    const std::string key = normalizeLibraryCachePath(candidate.path);
    const std::string signature = candidate.identity ? signatureOf(*candidate.identity) : std::string();
    // Deferred videos leave before the budget is looked at, so they use up none of it. Ignoring
    // the memory skips only this question; a new failure is still remembered.
    if (!options.ignoreFailureMemory && deferred(key, signature, options.failureClock(), options.failureDeferral)) {
      ++result.deferred;
      return;
    }
    // The limit is reported only when one more video needs work. With a limit of 12, twelve
    // missing pictures end without it and the thirteenth sets it and stops the walk.
    if (started >= options.maxExtractions || pastDeadline()) {
      result.limitReached = true;
      stop = true;
      return;
    }
    ++started;
    // The tool is looked up when the first extraction is due, and only once per run, even if it
    // was not found. A library without missing pictures never asks for it.
    if (!toolLooked) {
      toolLooked = true;
      auto found = options.toolResolver("ffmpeg");
      if (found && !trimSpace(*found).empty()) tool = *found;
    }
    // No later video could fare better without the tool, so one failure is counted and the walk
    // ends.
    if (tool.empty()) {
      ++result.failed;
      ++result.failureSummary[ThumbnailRepairReason::componentUnavailable];
      remember(key, signature, options.failureClock());
      stop = true;
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as none. This keeps a zero
    // or negative limit from reaching the cancel source.
    if (left <= std::chrono::milliseconds(0)) {
      result.limitReached = true;
      stop = true;
      return;
    }
    // An extraction gets its own limit or what is left of the run, whichever is shorter: with 12 s
    // allowed and 5 s left it gets 5 s.
    CancelSource context(std::min(left, options.extractionTimeout));
    auto created = safelyCreateLibraryVideoThumbnail(context.token(), root, tool, candidate.path, candidate.identity,
                                                     options.frameExtractor);
    if (created) {
      // An earlier failure is dropped also when the picture came from elsewhere, since the video
      // no longer needs a retry.
      forget(key);
      if (*created) ++result.created;
      return;
    }
    ++result.failed;
    const ThumbnailRepairReason reason = created.error().reason;
    ++result.failureSummary[reason];
    // What the user mends on the disk is tried again at the next refresh.
    const bool disk = reason == ThumbnailRepairReason::driveFull ||
                      reason == ThumbnailRepairReason::folderNotWritable ||
                      reason == ThumbnailRepairReason::fileUnreadable;
    if (!disk) remember(key, signature, options.failureClock());
  }

  // Goes through one folder depth first. A folder that cannot be opened is counted and left out,
  // and the rest of the library is still walked.
  void walk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      ++result.skippedUnsafe;
      ++result.failureSummary[ThumbnailRepairReason::walkError];
      return;
    }
    // The names are read in full and the handle is closed before going deeper, so a deep tree does
    // not hold one open folder per level.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes runs over an unchanged tree take the videos in the
    // same sequence, which matters when the budget ends a run early.
    std::ranges::sort(names);
    for (const auto& name : names) {
      if (stop) return;
      if (pastDeadline()) {
        result.limitReached = true;
        stop = true;
        return;
      }
      const std::string path = folder + "/" + name;
      struct stat st{};
      if (::lstat(path.c_str(), &st) != 0) {
        ++result.skippedUnsafe;
        ++result.failureSummary[ThumbnailRepairReason::walkError];
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        // The picture folder is passed over in any spelling of upper and lower case, such as
        // _THUMBS.
        if (toLowerText(name) == "_thumbs") continue;
        walk(path);
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        struct stat target{};
        // A link to a folder is counted and not entered, which also keeps a link to a parent
        // folder from looping. Links to files and dead links go on, and visitVideo counts them as
        // unsafe if their name is a video's.
        if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
          ++result.skippedUnsafe;
          continue;
        }
      }
      if (classifyLibraryFile(name).type != LibraryFileType::video) continue;
      visitVideo(path, st);
    }
  }
};

}  // namespace

// Zero, negative or empty options get a default. The defaults limit each other: twelve extractions
// of 12 s would take 144 s, so the total of 60 s can end a run first.
LibraryThumbnailRepairOptions normalizeLibraryThumbnailRepairOptions(LibraryThumbnailRepairOptions o) {
  if (o.maxExtractions <= 0) o.maxExtractions = 12;
  if (o.extractionTimeout <= std::chrono::milliseconds(0)) o.extractionTimeout = std::chrono::seconds(12);
  if (o.totalTimeout <= std::chrono::milliseconds(0)) o.totalTimeout = std::chrono::seconds(60);
  if (o.failureDeferral <= std::chrono::milliseconds(0)) o.failureDeferral = std::chrono::minutes(5);
  if (!o.failureClock) o.failureClock = [] { return std::chrono::system_clock::now(); };
  if (!o.toolResolver) o.toolResolver = [](std::string_view tool) { return resolveToolExecutable(nullptr, tool); };
  if (!o.frameExtractor) o.frameExtractor = &extractLibraryVideoThumbnail;
  return o;
}

FileResult<> extractLibraryVideoThumbnail(const CancelToken& context, const std::string& executable,
                                          const std::string& video, const std::string& output) {
  // The first attempt takes the frame at one second, the second the first frame. "-y" is needed
  // because the caller has already created the output file, which ffmpeg would otherwise not
  // overwrite.
  const std::vector<std::vector<std::string>> attempts = {
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-ss", "00:00:01.000", "-i", video, "-frames:v", "1",
       "-update", "1", "-q:v", "2", output},
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", video, "-frames:v", "1", "-update", "1", "-q:v",
       "2", output},
  };
  Error last;
  for (const auto& args : attempts) {
    if (context.reason() != CancelReason::None) return std::unexpected(timeoutError());
    auto ran = runTool({.program = executable,
                        .args = args,
                        .token = context,
                        .env = kavrinToolEnv(),
                        .waitDelay = std::chrono::seconds(1),
                        .out = StreamTarget::null(),
                        .err = StreamTarget::null()});
    if (context.reason() == CancelReason::DeadlineExceeded) return std::unexpected(timeoutError());
    if (!ran) {
      last = ran.error();
      continue;
    }
    // A seek past the end (a video shorter than a second) ends well and
    // writes no frame: then the attempt without a seek runs.
    struct stat written{};
    // Existence alone proves nothing, as the output may be the caller's empty file; only a size
    // above zero shows that a frame was written.
    if (::stat(output.c_str(), &written) == 0 && written.st_size > 0) return {};
    last = plainFileError("ffmpeg hat kein Vorschaubild geschrieben");
  }
  return std::unexpected(last);
}

// Tells whether a video has a picture, or whether that cannot be judged. A regular picture inside
// the root settles it as existing, even if an earlier candidate was unsafe. Only when none is
// found does an unsafe candidate count.
LibraryThumbnailState safeLibraryThumbnailState(const std::string& video, const std::string& root) {
  LibraryThumbnailState state;
  const std::string name(fileNameOf(video));
  const std::string extension(fileExtension(name));
  // For /m/clip.mp4 this is /m/clip, to which the loop below adds .jpg and the other endings.
  const std::string base = video.substr(0, video.size() - extension.size());
  const std::string stem = name.substr(0, name.size() - extension.size());
  const std::string thumbs = parentPath(video) + "/_thumbs";
  bool haveThumbs = false;
  struct stat st{};
  if (::lstat(thumbs.c_str(), &st) == 0) {
    auto canonical = canonicalExistingFilesystemPath(thumbs, true, true);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || !canonical || !sameCleanPath(*canonical, thumbs) ||
        !isStrictPathWithinRoot(*canonical, root)) {
      return {false, true};
    }
    // A missing _thumbs is no fault; only the names beside the video are then tried.
    haveThumbs = true;
  } else if (errno != ENOENT) {
    return {false, true};
  }
  // The file's own picture, else one of the older stem-only names (shown
  // for every media file of that stem), in findSidecarThumbnail's order.
  std::vector<std::string> candidates;
  // The extension is the outer loop, so a .jpg beside the video is tried before a .jpeg in
  // _thumbs.
  for (const char* ext : kImageExtensions) {
    if (haveThumbs) candidates.push_back(thumbs + "/" + managedThumbnailName(name, ext));
    candidates.push_back(parentPath(video) + "/" + managedThumbnailName(name, ext));
  }
  // A name without an extension equals its stem, so this second group is left out for it.
  if (!extension.empty()) {
    for (const char* ext : kImageExtensions) {
      if (haveThumbs) candidates.push_back(thumbs + "/" + stem + ext);
      candidates.push_back(base + ext);
    }
  }
  for (const auto& candidate : candidates) {
    struct stat cs{};
    if (::lstat(candidate.c_str(), &cs) != 0) {
      // Only ENOENT means that no picture is there. Another error, such as a refused look-up,
      // leaves it open, and no picture is made on a guess.
      if (errno != ENOENT) state.unsafe = true;
      continue;
    }
    if (!S_ISREG(cs.st_mode)) {
      state.unsafe = true;
      continue;
    }
    auto canonical = canonicalExistingFilesystemPath(candidate, false, true);
    if (!canonical || !isStrictPathWithinRoot(*canonical, root)) {
      state.unsafe = true;
      continue;
    }
    return {true, false};
  }
  return state;
}

// The code timed_out goes with the text, so that callers recognise a timeout by the code and need
// not compare words.
Error libraryThumbnailRepairTimeoutError() { return Error(kTimeoutText, std::make_error_code(std::errc::timed_out)); }

std::mutex& libraryThumbnailRepairMu() {
  static std::mutex mu;
  return mu;
}

std::expected<LibraryThumbnailRepairResult, std::pair<LibraryThumbnailRepairResult, Error>>
repairMissingLibraryVideoThumbnails(std::string_view rootPath, LibraryThumbnailRepairOptions options) {
  // The root itself may be given through a link, unlike the paths below it. From here on its
  // canonical form is used, which the containment checks need.
  auto root = canonicalExistingFilesystemPath(rootPath, true, false);
  if (!root) {
    return std::unexpected(std::pair{
        LibraryThumbnailRepairResult{},
        wrapFileError(fmt::format("Bibliotheksordner ist ungültig: {}", root.error().message()), root.error())});
  }
  RepairRun run;
  run.root = *root;
  run.options = normalizeLibraryThumbnailRepairOptions(std::move(options));
  // The steady clock keeps the deadline right when the system time is changed during the run.
  run.deadline = std::chrono::steady_clock::now() + run.options.totalTimeout;
  // Trouble with single videos or folders is only counted in the result. The error return is left
  // to a root that cannot be used.
  run.walk(run.root);
  return run.result;
}

std::string libraryThumbnailRepairSummary(const LibraryThumbnailRepairResult& r, bool failed) {
  std::vector<std::string> reasons;
  for (const auto& [reason, count] : r.failureSummary) reasons.push_back(fmt::format("{}:{}", wireWord(reason), count));
  // Sorted by text, not by the map's own order. Without failures the line ends in an empty
  // "reasons=".
  std::ranges::sort(reasons);
  std::string joined;
  for (const auto& item : reasons) joined += (joined.empty() ? "" : ",") + item;
  return fmt::format(
      "library-thumbnail-repair examined={} missing={} created={} failed={} unsafe={} deferred={} limit={} error={} "
      "reasons={}",
      r.examined, r.missing, r.created, r.failed, r.skippedUnsafe, r.deferred, r.limitReached ? "true" : "false",
      failed ? "request_failed" : "none", joined);
}

FileResult<LibraryThumbnailRepairResult> RepairMissingLibraryVideoThumbnails(LibraryLock& library,
                                                                             const ToolLocator& tools,
                                                                             std::string_view root) {
  // Repairs wait for each other here before they ask for the library's lock. Code that needs both
  // must take them in this order, or two threads could each hold one and wait for the other.
  std::lock_guard repairLock(libraryThumbnailRepairMu());
  const auto lock = library.lockMutations();
  LibraryThumbnailRepairOptions options;
  // The lambda keeps a reference to tools, which is sound because the run ends before this
  // function returns.
  options.toolResolver = [&tools](std::string_view tool) { return tools.toolExecutable(tool); };
  auto run = repairMissingLibraryVideoThumbnails(root, std::move(options));
  if (!run) {
    appendDebugAnalysisLog(libraryThumbnailRepairSummary(run.error().first, true));
    return std::unexpected(run.error().second);
  }
  appendDebugAnalysisLog(libraryThumbnailRepairSummary(*run, false));
  return *run;
}

}  // namespace kavrin
