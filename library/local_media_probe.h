#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/run_tool.h"
#include "media/ffprobe_payload.h"
#include "media/local_media_probe_info.h"

namespace kavrin {

class ToolLocator;

// Failure codes of a probe; empty means success.
inline constexpr std::string_view kProbeToolUnavailable = "tool_unavailable";
inline constexpr std::string_view kProbeTimeout = "timeout";
inline constexpr std::string_view kProbeProcessFailed = "process_failed";
inline constexpr std::string_view kProbeEmptyOutput = "empty_output";
inline constexpr std::string_view kProbeInvalidJSON = "invalid_json";
inline constexpr std::string_view kProbeNoMediaStream = "no_media_stream";

using localMediaProbeFailure = std::string;

struct localMediaProbeResult {
  localMediaProbeInfo Info;
  localMediaProbeFailure Failure;
};

// Maps a tool name to its executable, or a failure text.
using LocalMediaToolResolver = std::function<std::expected<std::string, Error>(std::string_view tool)>;

// One tool run: its standard output, or its failure (start failure,
// non-zero exit, kill; ErrorKind::timedOut when its time limit ended it).
using LocalMediaProbeRunner = std::function<std::expected<ToolOutput, Error>(
    const CancelToken& deadline, const std::string& executable, const std::vector<std::string>& args)>;

// The default runner: the tool in its own process group with the program's
// environment unchanged and standard output captured; at the deadline its
// process group is killed and its output waited for at most 1 s.
std::expected<ToolOutput, Error> runLocalMediaProbe(const CancelToken& deadline, const std::string& executable,
                                                    const std::vector<std::string>& args);

// The -show_entries list of the probe.
const std::string& localMediaProbeEntries();

// The probe: never fails as a call; a failure code comes back beside what
// was known by then (the name-based quality and provider "local"). The run
// ends at its time limit or when `cancel` ends.
localMediaProbeResult probeLocalMediaFileResultWith(std::string_view path, const LocalMediaToolResolver& resolver,
                                                    const LocalMediaProbeRunner& runner,
                                                    std::chrono::milliseconds limit, const CancelToken& cancel = {});
// The library's probe: ffprobe as `tools` find it, the default runner and
// 20 s.
localMediaProbeResult probeLocalMediaFileResult(const ToolLocator& tools, std::string_view path,
                                                const CancelToken& cancel = {});

// Quality helpers.
std::string inferQualityFromName(std::string_view path);       // "1080p", "720p60"
std::string inferAudioQualityFromName(std::string_view path);  // "320K"
std::string inferLocalMediaQualityFromName(std::string_view path);
std::string inferLocalMediaQuality(std::string_view path, std::int64_t height, double frameRate,
                                   std::int64_t audioBitRate);
std::int64_t parseBitRate(std::string_view text);
double parseFrameRate(std::string_view text);

}  // namespace kavrin
