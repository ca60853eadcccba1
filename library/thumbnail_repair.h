#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_token.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "library/file_identity.h"
#include "platform/files/file_error.h"

namespace kavrin {

class LibraryLock;
class ToolLocator;

// Why a thumbnail was not made: set where the failure happens, never read
// from an error's text.
enum class ThumbnailRepairReason {
  ffmpegFailed,
  walkError,
  componentUnavailable,
  timeout,
  unsafePath,
  invalidOutput,
  writeFailed,
  driveFull,          // no room left on the drive for the picture
  folderNotWritable,  // the video's folder (or its _thumbs) cannot be written
  fileUnreadable,     // the video cannot be read (permissions)
};
template <>
struct WireChoice<ThumbnailRepairReason> {
  static constexpr std::string_view name = "ThumbnailRepairReason";
  static constexpr std::string_view about = "Why the thumbnail repair left a video without a thumbnail.";
  static constexpr WireWord<ThumbnailRepairReason> words[] = {
      {ThumbnailRepairReason::walkError, "walk_error"},
      {ThumbnailRepairReason::componentUnavailable, "component_unavailable"},
      {ThumbnailRepairReason::timeout, "timeout"},
      {ThumbnailRepairReason::unsafePath, "unsafe_path"},
      {ThumbnailRepairReason::invalidOutput, "invalid_output"},
      {ThumbnailRepairReason::writeFailed, "write_failed"},
      {ThumbnailRepairReason::ffmpegFailed, "ffmpeg_failed"},
      {ThumbnailRepairReason::driveFull, "drive_full"},
      {ThumbnailRepairReason::folderNotWritable, "folder_not_writable"},
      {ThumbnailRepairReason::fileUnreadable, "file_unreadable"},
  };
};

struct LibraryThumbnailRepairResult {
  int examined = 0, missing = 0, created = 0, failed = 0, skippedUnsafe = 0, deferred = 0;
  bool limitReached = false;
  std::map<ThumbnailRepairReason, int> failureSummary;
};
template <>
struct WireRecord<LibraryThumbnailRepairResult> {
  static constexpr std::string_view name = "LibraryThumbnailRepairResult";
  static constexpr std::string_view about =
      "Counts of one thumbnail repair run; `failureSummary` maps reason words to counts.";
  static constexpr WireErrors errors{"Ungültiges Reparaturergebnis"};
  static constexpr auto fields = std::tuple{
      wire::field("examined", &LibraryThumbnailRepairResult::examined),
      wire::field("missing", &LibraryThumbnailRepairResult::missing),
      wire::field("created", &LibraryThumbnailRepairResult::created),
      wire::field("failed", &LibraryThumbnailRepairResult::failed),
      wire::field("skippedUnsafe", &LibraryThumbnailRepairResult::skippedUnsafe),
      wire::field("deferred", &LibraryThumbnailRepairResult::deferred),
      wire::field("limitReached", &LibraryThumbnailRepairResult::limitReached),
      wire::omitEmpty("failureSummary", &LibraryThumbnailRepairResult::failureSummary),
  };
};
inline Json toJson(const LibraryThumbnailRepairResult& result) { return recordToJson(result); }

using ThumbnailFrameExtractor = std::function<FileResult<>(const CancelToken& context, const std::string& executable,
                                                           const std::string& video, const std::string& output)>;

struct LibraryThumbnailRepairOptions {
  int maxExtractions = 0;
  std::chrono::milliseconds extractionTimeout{0};
  std::chrono::milliseconds totalTimeout{0};
  std::chrono::milliseconds failureDeferral{0};
  std::function<std::chrono::system_clock::time_point()> failureClock;
  std::function<std::expected<std::string, Error>(std::string_view tool)> toolResolver;
  ThumbnailFrameExtractor frameExtractor;
  bool ignoreFailureMemory = false;
};
LibraryThumbnailRepairOptions normalizeLibraryThumbnailRepairOptions(LibraryThumbnailRepairOptions options);

// ffmpeg writes one frame at 1 s into the output, then from the start when
// the seek fails. "-update 1" keeps a "%d" in the path from being read as a
// frame-number pattern.
FileResult<> extractLibraryVideoThumbnail(const CancelToken& context, const std::string& executable,
                                          const std::string& video, const std::string& output);
// The failure of a run out of time: its code says so (std::errc::timed_out).
Error libraryThumbnailRepairTimeoutError();

// Whether a thumbnail exists for the video, and whether an unsafe candidate
// was met.
struct LibraryThumbnailState {
  bool exists = false;
  bool unsafe = false;
};
LibraryThumbnailState safeLibraryThumbnailState(const std::string& video, const std::string& libraryRoot);

std::expected<LibraryThumbnailRepairResult, std::pair<LibraryThumbnailRepairResult, Error>>
repairMissingLibraryVideoThumbnails(std::string_view root, LibraryThumbnailRepairOptions options);
std::string libraryThumbnailRepairSummary(const LibraryThumbnailRepairResult& result, bool failed);

std::mutex& libraryThumbnailRepairMu();

// The page's repair: under the library's lock, with ffmpeg as `tools` finds it.
FileResult<LibraryThumbnailRepairResult> RepairMissingLibraryVideoThumbnails(LibraryLock& library,
                                                                             const ToolLocator& tools,
                                                                             std::string_view root);

}  // namespace kavrin
