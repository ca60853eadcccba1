#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/error.h"

namespace kavrin {

struct AppTestSeams;

// Discovery and health checks of the external tools ("yt-dlp", "ffmpeg",
// "ffprobe", "deno"). The tools are searched beside the executable and in its
// "tools" folder; with KAVRIN_ALLOW_PATH_TOOLS also in the working folder and
// PATH. A tool counts only when its health check passes (it prints its
// version within 10 s); the result is kept in a process-wide probe cache that
// stays valid while the file (size, modification time, mode) is unchanged.
//
// Every function takes the test seams (nullable): a test may replace the
// searched folders (AppTestSeams::toolSearchDirs); its probe results are
// kept apart from the program's.

// The environment of tool runs: the program's own less the user's Python
// module folders (PYTHONPATH, PYTHONHOME), then PYTHONNOUSERSITE=1 (no user
// site-packages), PYTHONIOENCODING=utf-8 and PYTHONUTF8=1, and while a self-test runs XDG_CACHE_HOME and DENO_DIR in
// its tool cache folder. A later entry replaces an earlier one of its name.
std::vector<std::string> kavrinToolEnv();

// The executable to run for a tool, or "executable file not found in $PATH".
// A caller whose token ends stops waiting for a version check at once (and
// gets the token's error); the check goes on for any other caller of it.
std::expected<std::string, Error> resolveToolExecutable(const AppTestSeams* seams, std::string_view tool,
                                                        const CancelToken& token = {});

// The file a tool's own run may try without a version check first, for a
// run that tells a working tool from a broken one by itself: the checked
// executable when one is known, else the first candidate in the search
// order. Nothing when there is no candidate at all.
std::optional<std::string> toolCandidateExecutable(const AppTestSeams* seams, std::string_view tool);

// Starts the version checks of the tools not yet checked, side by side,
// each on a thread of its own, without waiting: the callers that then ask
// for them take their answers, so a fresh process pays for the slowest
// check instead of all of them one after another. Once `owner` ends and no
// caller waits for a check, nothing will ask for it and it is ended; a
// default `owner` keeps it running to its answer.
void startToolChecks(const AppTestSeams* seams, std::span<const std::string_view> tools, const CancelToken& owner = {});

// The script-runtime arguments of every yt-dlp run: "--js-runtimes",
// "deno:<path>"; nothing when deno is not available.
struct JSRuntimeArgs {
  std::string denoPath;
  std::vector<std::string> args;
};
JSRuntimeArgs ytDlpJSRuntimeArgs(const ToolLocator& tools, const CancelToken& token = {});

// KAVRIN_ALLOW_PATH_TOOLS trimmed is "1", or "true"/"yes" in any case.
// Read at every call.
bool allowPathToolFallback();
std::vector<std::string> localToolSearchDirsForMode(const AppTestSeams* seams, bool allowPath);
std::vector<std::string> localToolSearchDirs(const AppTestSeams* seams);
std::vector<std::string> toolExecutableNames(std::string_view tool);
std::vector<std::string> toolHealthcheckArgs(std::string_view tool);
// Trimmed and lower-cased; empty means no tool.
std::string toolCacheKey(std::string_view tool);
// The first hit of a bare name in PATH (absolute entries only) that is an
// executable file, cleaned.
std::optional<std::string> lookPath(std::string_view name);

struct ToolProbe {
  bool runs = false;
  std::string version;  // empty when it does not run
};
// A check answers "does not run" when `token` ends before it does.
ToolProbe probeToolExecutableWithCache(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                                       bool useCache, const CancelToken& token = {});
ToolProbe probeToolExecutable(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                              const CancelToken& token = {});
ToolProbe probeToolExecutableFresh(const AppTestSeams* seams, std::string_view tool, std::string_view path);
bool canExecuteTool(const AppTestSeams* seams, std::string_view tool, std::string_view path,
                    const CancelToken& token = {});

// The version token of a health check's output: that of the first line
// that carries one ("" when none), so a warning printed before the version
// is passed over.
std::string parseToolVersion(std::string_view tool, std::string_view output);
// Whether a version token looks like one: yt-dlp's a date "YYYY.MM.DD" with
// an optional suffix, the others' a version number (for ffmpeg and ffprobe
// also the "UNKNOWN" of a build without version data). A tool that answers
// its version call with anything else (a usage line, an error) does not
// count as runnable.
bool looksLikeToolVersion(std::string_view tool, std::string_view version);

// The probe cache.
struct ToolProbeCacheEntry {
  std::string path;
  std::string version;
  std::int64_t size = 0;
  std::int64_t modifiedUnixNano = 0;
  std::uint32_t mode = 0;
};
struct ToolFileInfo {
  std::int64_t size = 0;
  std::int64_t modifiedUnixNano = 0;
  std::uint32_t mode = 0;  // type and permission bits (st_mode)
};
// The file's information, following symbolic links.
std::optional<ToolFileInfo> statToolFile(std::string_view path);
std::optional<ToolProbeCacheEntry> getCachedToolProbe(const AppTestSeams* seams, std::string_view tool);
bool toolProbeSignatureMatches(const ToolProbeCacheEntry& entry, const ToolFileInfo& info);

}  // namespace kavrin
