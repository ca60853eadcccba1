#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/component_status.h"

namespace kavrin {

struct AppTestSeams;
class Error;

// While a report is built, each of the four tools runs once more under
// watch: where it was found (told by a token, never by its path), whether it
// started, how long it ran, its exit code, its first output line and
// versions, and for a failed run a classified reason, a classified process
// error and its sanitised error output.
struct DiagnosticComponentProbe {
  std::string name;           // "yt-dlp", "ffmpeg", "ffprobe" or "Deno"
  std::string snapshotState;  // the component check's state, as a token
  std::string source = "not-found";
  std::string location = "not-available";
  bool attempted = false;
  bool started = false;
  std::chrono::nanoseconds duration{0};
  std::optional<int> exitCode;  // -1 when ended by a signal
  bool timedOut = false;
  std::string phase = "locate";
  std::string rawVersionOutput;
  std::string recognizedRawVersion;
  std::string displayVersion;
  std::string failureReason;
  std::string processErrorKind;
  std::string processErrorDetail;
  std::string stderrOnError;
  bool stderrTruncated = false;
};

// An output sink that keeps the first `limit` bytes and only notes that
// more came; it never refuses a write, so the child never sees one fail.
class CappedDiagnosticBuffer {
 public:
  explicit CappedDiagnosticBuffer(std::size_t limit) : limit_(limit) {}
  std::size_t write(std::string_view bytes);
  const std::string& str() const { return data_; }
  bool truncated() const { return truncated_; }

 private:
  std::string data_;
  std::size_t limit_;
  bool truncated_ = false;
};

inline constexpr std::size_t kDiagnosticProbeOutputLimit = 16'384;
inline constexpr std::chrono::seconds kDiagnosticProbeTimeout{10};

// The four checks, run in parallel, in the order yt-dlp, ffmpeg, ffprobe,
// Deno, each guided by its status in the check's result. The caller holds
// componentProbeMu. The tools are searched the way the tool search does it
// with `seams` (nullable: the program's own folders).
std::vector<DiagnosticComponentProbe> collectDiagnosticComponentProbes(const AppTestSeams* seams,
                                                                       const ComponentCheckResult& result);

// One check; never fails.
DiagnosticComponentProbe runDiagnosticComponentProbe(const AppTestSeams* seams, std::string_view name,
                                                     const ComponentStatus& status);

// The executable to check and whether it came from PATH; an empty path when
// nothing usable (existing, no folder, some execute bit) is found.
std::pair<std::string, bool> findDiagnosticComponentPath(const AppTestSeams* seams, std::string_view name,
                                                         const ComponentStatus& status);

// The program's own executable, cleaned; empty when it cannot be told.
std::string executablePathForDiagnostics();

// (source, location) of an executable relative to the program's folder.
std::pair<std::string, std::string> tokenizeDiagnosticComponentPath(std::string_view path,
                                                                    std::string_view appExecutable,
                                                                    bool foundThroughPath);

// (phase, failure reason) of a finished run.
std::pair<std::string, std::string> classifyDiagnosticProbeOutcome(bool deadlineExceeded, const Error* waitError,
                                                                   std::optional<int> exitCode,
                                                                   std::string_view recognizedVersion);

// (kind, detail) of a process error; both empty without an error.
std::pair<std::string, std::string> diagnosticProcessError(const Error* error, std::optional<int> exitCode);

// Fills stderrOnError and stderrTruncated from a failed run's error output.
void captureDiagnosticProbeStderr(DiagnosticComponentProbe& probe, const CappedDiagnosticBuffer& err);

// The first non-empty output line, its version shown in technical form,
// sanitised and cut to 512 bytes.
std::string firstDiagnosticToolOutputLine(std::string_view name, std::string_view output);

// The display version the component check knew.
std::string diagnosticComponentDisplayVersion(std::string_view name, const ComponentStatus& status);

void writeDiagnosticComponentProbes(std::string& out, const std::vector<DiagnosticComponentProbe>& probes);

}  // namespace kavrin
