#pragma once

// The MP4 compatibility path: every video job whose container is MP4 runs
// the program's own yt-dlp post-processor plug-in, which leaves an MP4 the
// system player plays (writing the metadata and the thumbnail in the same
// pass) and checks it with the program's playback check. Every finished MP4
// is checked by the probe: the plug-in's answer when the file is still the
// one it checked, else the job's own check. A failure anywhere on the path
// becomes the source error QUICKTIME_MP4_FAILED, which the page does not
// retry by itself; a finished file that fails the final check is published
// all the same, and the error says so.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/run_tool.h"
#include "download/quicktime_failure.h"
#include "media/request_records.h"
#include "media/source_errors.h"

namespace kavrin {

struct AppTestSeams;

// A video job whose trimmed video format is empty or "mp4" (any case).
bool takesMP4CompatibilityPath(const DownloadRequest& request);

// The local mode (AV1 allowed) only when the request turned the older-Mac
// compatibility off and AV1 decodes in hardware; else the portable mode.
bool usesLocalCompatibilityMode(const DownloadRequest& request);

// The running executable's path; an error keeps the system's cause.
std::expected<std::string, std::error_code> runningExecutablePath();
// The program a child runs for us: the test seam when set, else the running
// executable.
std::expected<std::string, std::error_code> programExecutablePath(const AppTestSeams& seams);

// "<executable's folder>/../Resources/kavrin-plugins", cleaned.
std::string compatibilityPluginFolder(std::string_view executable);

// The playback check's own small program beside the executable
// (kPlaybackCheckProgram), which starts without the window's libraries; a
// build without it leaves the executable's probe mode.
inline constexpr std::string_view kPlaybackCheckProgram = "kavrin-probe";
std::string playbackCheckProgram(std::string_view executable);

struct MP4CompatibilityArgs {
  std::vector<std::string> args;  // seven for a job on the path, else none
  // KAVRIN_QT_APP, _STAGE, _MODE, _PREFER_AV1_SOURCE, _EMBED, _RECORD
  std::vector<std::string> env;
  // Where the plug-in records the files that passed its playback check: a
  // name in the staging folder that nothing but this job knows.
  std::string record;
};

// The plug-in arguments and environment of a job; the error text is the
// technical detail of the job's failure.
std::expected<MP4CompatibilityArgs, Error> platformMP4DownloadArgs(std::string_view stagingDir,
                                                                   const DownloadRequest& request);
// The same for the application's program (AppTestSeams::programPath, else
// the running executable).
std::expected<MP4CompatibilityArgs, Error> platformMP4DownloadArgs(const AppTestSeams& seams,
                                                                   std::string_view stagingDir,
                                                                   const DownloadRequest& request);
// The same for a given executable path (the plug-in lies beside it).
std::expected<MP4CompatibilityArgs, Error> mp4DownloadArgsForExecutable(std::string_view executable,
                                                                        std::string_view stagingDir,
                                                                        const DownloadRequest& request);

// "<label> – <system text> (errno N)" for a cause with an errno, else the
// label alone.
Error quickTimeSystemError(std::string_view label, const std::error_code& cause = {});

SourceErrorInfo quickTimeSourceError(std::string_view link, std::string_view errorText);
// The same for finished files that failed the final check and were
// published all the same: the message says where the file is, and a retry,
// which would only download it again, is not offered.
inline constexpr std::string_view kMP4PublishedUnverifiedText =
    "Die MP4 konnte nicht für QuickTime vorbereitet werden; die Datei liegt im Zielordner.";
SourceErrorInfo publishedUnverifiedMP4SourceError(std::string_view link, std::string_view errorText);

// Whether the plug-in's record (MP4CompatibilityArgs::record) names this
// very file as passed in the job's probe mode: the same file (device and
// inode), untouched since (size and modification time).
bool recordedAsVerified(std::string_view record, const std::string& path, const DownloadRequest& request);

// Every finished file must have passed the playback check in a verify mode:
// a file the plug-in's record names is taken as checked, any other is
// checked by the probe program (playbackCheckProgram of the executable),
// 30 seconds each. The first failure, its text the user's.
std::expected<void, Error> verifyPlatformMP4Outputs(const CancelToken& ctx, const std::vector<std::string>& paths,
                                                    const DownloadRequest& request, std::string_view record = {});
std::expected<void, Error> verifyPlatformMP4Outputs(const AppTestSeams& seams, const CancelToken& ctx,
                                                    const std::vector<std::string>& paths,
                                                    const DownloadRequest& request, std::string_view record = {});
std::expected<void, Error> verifyPlatformMP4OutputsWith(std::string_view executable, const CancelToken& ctx,
                                                        const std::vector<std::string>& paths,
                                                        const DownloadRequest& request, std::chrono::milliseconds limit,
                                                        std::string_view record = {});

// The verdict on one probe run (run with its status as its answer): a
// cancelled run keeps its error; a timed-out one, one that did not start
// and a failed check get the user's text.
std::expected<void, Error> quickTimeFinalProbeVerdict(const std::expected<ToolOutput, Error>& run);

}  // namespace kavrin
