#pragma once

// Clearing a job's remainders from its target folder: partial, temporary
// and fragment files, thumbnails written beside the media and, for audio
// jobs, the downloaded source container beside the extracted audio. They go
// to the trash, never unlinked; only an empty "_thumbs" folder is removed
// directly. Nothing here fails: what cannot be listed, inspected or moved
// is skipped.
//
// Several jobs may share a target folder and run at once. A pass therefore
// touches only names that belong to this job: its expected base names and
// the names the tool's output gave its files, each exactly, followed by the
// tool's own suffixes. A file of another job, even one whose title starts
// the same way, is left alone.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download/job_files.h"
#include "download/request_records.h"
#include "shell/error.h"

namespace kavrin {

class App;

inline constexpr std::chrono::minutes kFailedRunWindow{15};
inline constexpr int kFailedRunPasses = 4;
inline constexpr std::chrono::milliseconds kFailedRunPause{250};

// True when the file is one of the base names' remainders: the base name
// exactly, then the tool's suffixes: an optional ".f<format>" or ".temp",
// a media or image extension, and remainder suffixes (".part", ".ytdl",
// ".tmp", ".part-Frag<n>"); or a thumbnail "<base><image extension>".
// "<base>.temp<ext>" counts as well. The finished "<base><ext>" never does.
bool isJobRemainderForBaseName(std::string_view name, const JobNameSet& names);

// Trashes the recent remainders of the names in the folder, then removes an
// empty "_thumbs" subfolder.
void cleanupRecentDownloadRemaindersInternal(std::string_view folder, JobTimeLimit since, const JobNameSet& names);

// The extensions a job's finished files have: the audio format ("mp3" by
// default) for audio, the video containers for video; none otherwise or
// for an audio format that is no media extension.
std::optional<std::set<std::string>> protectedFinalMediaExtensions(const DownloadRequest& request);

// Audio jobs: trashes the downloaded source container ("Song.webm") beside
// the job's extracted audio ("Song.mp3").
void cleanupRecentAudioSourceContainersForRequest(std::string_view output, std::string_view folder,
                                                  JobTimeLimit since, const std::vector<std::string>& expected,
                                                  const DownloadRequest& request);

// Lower-cased letters and digits, every other run one blank.
std::string normalizeJobCompareKey(std::string_view text);
// The text and its parts after " - ", " – ", " — " whose keys hold at least 8 bytes.
std::vector<std::string> comparableJobNameVariants(std::string_view text);
// Whether a base name looks like the title's or an expected name's.
bool jobBaseLooksRelated(std::string_view base, std::string_view title, const std::vector<std::string>& expected);

// A failed or cancelled job: four passes 250 ms apart over the job's
// remainders and source containers, counting files of the last 15 minutes
// (or since the start, when that is earlier) as recent.
void cleanupFailedDownloadRemainders(std::string_view output, std::string_view folder, JobTimeLimit startTime,
                                     const std::vector<std::string>& expected, const DownloadRequest& request);

// The page's method: checks the folder only and always answers 0; fails
// only for an existing path that cannot be inspected.
std::expected<std::int64_t, Error> CleanupIncompleteDownloads(App& app, std::string folder);

}  // namespace kavrin
