/*
 * Runs each component tool once for the diagnostic report and turns the outcome into sanitised
 * text. A probe starts by locating the executable, swaps its real folder for a placeholder, runs
 * it under a time limit into two capped buffers, then derives versions, phase, failure reason and
 * process error from that one result. The probes run in parallel, each filling its own record, and
 * the writer prints the records afterwards. Within a probe the order matters: the exit code and
 * the recognised version must be known before the outcome is classified, and the phase decides
 * whether error output is kept.
 */
#include "diagnostics/report_tool_checks.h"

#include <array>
#include <climits>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/cancel_token.h"
#include "base/clean_path.h"
#include "base/process.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "diagnostics/privacy_sanitizer.h"
#include "core/component_check.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using Clock = std::chrono::steady_clock;

// A diagnostic run is killed outright; its output gets this long to drain.
constexpr std::chrono::milliseconds kCheckWaitDelay{250};
constexpr std::size_t kFirstLineLimit = 512;

// Exists (links followed), is no folder and has some execute bit.
bool usableExecutable(const std::string& path) {
  // The mask 0111 accepts an execute bit of owner, group or others, so passing says nothing about
  // whether this user may run the file. Such a tool can still fail to start, which the probe then
  // reports as phase "start".
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Expects a cleaned path: "/opt/x/ffmpeg" gives "ffmpeg" and a name without a slash is returned
// whole, but a trailing slash would give an empty name. The root is its own last element.
std::string lastElement(std::string_view cleaned) {
  if (cleaned == "/") return "/";
  auto slash = cleaned.rfind('/');
  return std::string(slash == std::string_view::npos ? cleaned : cleaned.substr(slash + 1));
}

// Covers the C0 range with tab and line breaks, DEL, and the C1 range 0x80 to 0x9F.
bool isControl(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

// Walks decoded characters, not bytes, because bytes inside a longer UTF-8 sequence can fall in
// the C1 range: "ß" is C3 9F, and dropping 9F would break it. Bytes that do not decode are kept as
// they are.
std::string withoutControls(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t pos = 0; pos < line.size();) {
    const DecodedRune r = decodeRuneAt(line, pos);
    if (!(r.valid && isControl(r.cp))) out.append(line.substr(pos, r.length));
    pos += r.length;
  }
  return out;
}

// The version a tool's output names, by the rule the component check
// applies; empty when the field in its place is no version.
std::string recognizedToolVersion(std::string_view name, std::string_view output) {
  std::string version = parseToolVersion(name, output);
  return looksLikeToolVersion(name, version) ? version : std::string();
}

// Keeps a report line from ending in nothing after its label when the value is blank.
std::string orUnknown(std::string_view value) {
  std::string t = trimSpace(value);
  return t.empty() ? std::string("unknown") : t;
}

// The status of a run that started: what it answered, -1 when a signal
// ended it (the kill at the deadline too), else 0 (a failure of its output
// is only told after a clean exit). Unknown only for a tool that exited
// with a failure status just as its deadline passed.
std::optional<int> exitCodeOfRun(const std::expected<ToolOutput, Error>& ran, const Error* waitError) {
  if (ran) return ran->exitCode;
  // A timed-out run whose error carries no cause also arrives here and reads as 0; the outcome is
  // still "timeout", since the classification looks at the deadline first.
  if (waitError == nullptr) return 0;
  switch (commandErrorKind(*waitError)) {
    case CommandErrorKind::Signaled:
      return -1;
    case CommandErrorKind::ExitStatus:
      return std::nullopt;
    default:
      return 0;
  }
}

}  // namespace

// Reports the full size even when bytes are dropped. With a limit of 10 and 8 bytes held, a write
// of 5 keeps 2, sets the truncated mark and returns 5; a write of exactly 2 fills the buffer
// without setting it. The cut is by bytes, so it can fall inside a UTF-8 character.
std::size_t CappedDiagnosticBuffer::write(std::string_view bytes) {
  const std::size_t room = limit_ > data_.size() ? limit_ - data_.size() : 0;
  if (bytes.size() > room) {
    data_.append(bytes.substr(0, room));
    truncated_ = true;
  } else {
    data_.append(bytes);
  }
  return bytes.size();
}

std::string executablePathForDiagnostics() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the length has to come from its return value. The
  // empty result on failure makes tokenizeDiagnosticComponentPath skip its comparison with the
  // program's folder.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return cleanPath(std::string_view(buf, static_cast<std::size_t>(n)));
}

// Tries the place named in the component's status, then the local tool folders, then PATH; the
// first usable file wins. The flag is true just for a PATH hit, and it later selects the "%PATH%/"
// placeholder.
std::pair<std::string, bool> findDiagnosticComponentPath(const AppTestSeams* seams, std::string_view name,
                                                         const ComponentStatus& status) {
  // The report calls the runtime "Deno"; its file is "deno", and Linux
  // file systems tell the two apart.
  const auto names = toolExecutableNames(toolCacheKey(name));
  const std::string detail = trimSpace(status.detail);
  if (!detail.empty()) {
    // The detail is free text as far as this code knows, so it counts as a path only if its last
    // element matches one of the tool's file names and the file is usable. Otherwise the search
    // goes on.
    const std::string cleaned = cleanPath(detail);
    if (cleaned != ".") {
      const std::string file = lastElement(cleaned);
      for (const auto& candidate : names) {
        if (equalFoldText(file, candidate) && usableExecutable(cleaned)) return {cleaned, false};
      }
    }
  }
  // Folders form the outer loop, so an earlier folder wins over a later one whichever of the
  // candidate names it holds.
  for (const auto& dir : localToolSearchDirs(seams)) {
    for (const auto& candidate : names) {
      std::string path = cleanPath(dir + "/" + candidate);
      if (usableExecutable(path)) return {path, false};
    }
  }
  if (allowPathToolFallback()) {
    for (const auto& candidate : names) {
      if (auto found = lookPath(candidate); found && usableExecutable(*found)) {
        return {cleanPath(*found), true};
      }
    }
  }
  return {};
}

// Keeps the file name and replaces the folder by a placeholder. With the program at
// "/opt/app/kavrin", "/opt/app/tools/ffmpeg" becomes "bundled-tools" and
// "%KAVRIN_INSTALL%/tools/ffmpeg". The program's own folders are compared before the PATH flag is
// looked at, so a bundled tool that was found through PATH still counts as bundled.
std::pair<std::string, std::string> tokenizeDiagnosticComponentPath(std::string_view path,
                                                                    std::string_view appExecutable,
                                                                    bool foundThroughPath) {
  const std::string cleaned = cleanPath(path);
  const std::string file = lastElement(cleaned);
  if (file == "." || file == "/" || trimView(file).empty()) return {"unknown", "not-available"};
  if (!trimView(appExecutable).empty()) {
    const std::string toolDir = parentPath(cleaned);
    const std::string appDir = parentPath(cleanPath(appExecutable));
    if (sameCleanPath(toolDir, appDir)) return {"bundled-app", "%KAVRIN_INSTALL%/" + file};
    if (sameCleanPath(toolDir, appDir + "/tools")) {
      return {"bundled-tools", "%KAVRIN_INSTALL%/tools/" + file};
    }
  }
  if (foundThroughPath) return {"system-path", "%PATH%/" + file};
  return {"external-or-custom", "%EXTERNAL_COMPONENT%/" + file};
}

// The order of the tests is the rule: a deadline outranks the exit status, and a wait error
// outranks the version. A tool that prints a good version but exits with 1 gives
// "process_exit_nonzero"; a wait error with code 0 or no code gives "process_wait_failed". A run
// ended by a signal has code -1 and so falls under the nonzero case.
std::pair<std::string, std::string> classifyDiagnosticProbeOutcome(bool deadlineExceeded, const Error* waitError,
                                                                   std::optional<int> exitCode,
                                                                   std::string_view recognizedVersion) {
  if (deadlineExceeded) return {"timeout", "process_timeout"};
  if (waitError != nullptr && exitCode && *exitCode != 0) return {"wait", "process_exit_nonzero"};
  if (waitError != nullptr) return {"wait", "process_wait_failed"};
  if (trimView(recognizedVersion).empty()) return {"parse", "version_not_recognized"};
  return {"complete", ""};
}

std::pair<std::string, std::string> diagnosticProcessError(const Error* error, std::optional<int> exitCode) {
  if (error == nullptr) return {};
  // A system error number is the most exact fact, so it is reported ahead of cancellation and of
  // the command's own error kind.
  if (error->systemErrno() != 0) {
    return {"syscall", fmt::format("code={} message={}", error->systemErrno(),
                                   sanitizeDiagnosticError(std::generic_category().message(error->systemErrno())))};
  }
  if (error->has(ErrorKind::canceled) || error->has(ErrorKind::timedOut)) {
    // An error that is marked both canceled and timed out is told as the deadline.
    return {"rt-context", error->has(ErrorKind::timedOut) ? "deadline exceeded" : "context canceled"};
  }
  switch (commandErrorKind(*error)) {
    case CommandErrorKind::ExitStatus:
    case CommandErrorKind::Signaled:
      return {"process-exit",
              exitCode ? fmt::format("exit_code={}", *exitCode) : std::string("exit_code=not-available")};
    case CommandErrorKind::NotStarted:
      return {"rt-exec", sanitizeDiagnosticError(error->message())};
    default:
      return {"rt-error", sanitizeDiagnosticError(error->message())};
  }
}

// Blank error output leaves both fields at their defaults, and the writer then omits both lines.
void captureDiagnosticProbeStderr(DiagnosticComponentProbe& probe, const CappedDiagnosticBuffer& err) {
  if (trimView(err.str()).empty()) return;
  probe.stderrOnError = sanitizeDiagnosticError(err.str());
  // Either limit marks the text as cut: the buffer dropped bytes, or the sanitised text is 2048
  // bytes or longer.
  probe.stderrTruncated = err.truncated() || probe.stderrOnError.size() >= 2048;
}

std::string firstDiagnosticToolOutputLine(std::string_view name, std::string_view output) {
  // Done before splitting because the output cap may have cut the last character in half.
  const std::string text = toValidUTF8(output);
  std::size_t start = 0;
  while (start < text.size()) {
    // "\r\n" and a lone "\r" end a line as "\n" does.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    // Controls go before the trim, so blanks that stood next to them are trimmed too and a line
    // made of controls alone counts as empty.
    std::string line = trimSpace(withoutControls(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    // Takes a "\r\n" pair as one line end: in "a\r\nb" the end is 1, start becomes 2, and this
    // step moves it to 3.
    if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    if (line.empty()) continue;
    // Only a version is shown in its technical form. A field that is none
    // (the start of a path in a shell's "…/yt-dlp: line 2: …") stays in the
    // line, which is sanitised as a whole: sanitised on its own, such a
    // field would leave the rest of its path in the line.
    const std::string raw = recognizedToolVersion(name, line);
    const std::string technical = sanitizeDiagnosticToolVersion(name, raw);
    // The line is touched only when a version was recognised and its technical form is non-empty
    // and different.
    if (!raw.empty() && !technical.empty() && raw != technical) {
      if (auto at = line.find(raw); at != std::string::npos) line.replace(at, raw.size(), technical);
    }
    // Sanitising comes before the cut, since a cut could leave part of a path or name in a shape
    // the filter no longer recognises.
    return truncateDiagnosticUTF8(sanitizeDiagnosticError(line), kFirstLineLimit, "...");
  }
  return {};
}

// Prefers the raw version, normalised anew, and falls back to the stored display text when the raw
// one is blank.
std::string diagnosticComponentDisplayVersion(std::string_view name, const ComponentStatus& status) {
  if (!trimView(status.rawVersion).empty()) {
    return sanitizeDiagnosticVersionOutput(normalizeComponentVersion(name, status.rawVersion).second);
  }
  return sanitizeDiagnosticVersionOutput(status.displayVersion);
}

DiagnosticComponentProbe runDiagnosticComponentProbe(const AppTestSeams* seams, std::string_view name,
                                                     const ComponentStatus& status) {
  DiagnosticComponentProbe probe;
  probe.name = std::string(name);
  probe.snapshotState = sanitizeDiagnosticToken(wireWord(status.state), "unknown");

  const auto [path, viaPath] = findDiagnosticComponentPath(seams, name, status);
  // Nothing to run: the record keeps its defaults, phase "locate" and not attempted, and shows the
  // version known from the component check.
  if (path.empty()) {
    probe.displayVersion = diagnosticComponentDisplayVersion(name, status);
    probe.failureReason = "component_not_found";
    return probe;
  }
  std::tie(probe.source, probe.location) =
      tokenizeDiagnosticComponentPath(path, executablePathForDiagnostics(), viaPath);
  probe.attempted = true;

  // Both buffers are captured by reference in the writers below, so they must outlive the run.
  CappedDiagnosticBuffer out(kDiagnosticProbeOutputLimit);
  CappedDiagnosticBuffer err(kDiagnosticProbeOutputLimit);
  auto capped = [](CappedDiagnosticBuffer& buffer) {
    return StreamTarget::writer([&buffer](std::string_view bytes) -> std::optional<std::string> {
      buffer.write(bytes);
      // Reports success whether or not the buffer is full, so a talkative tool runs on to its end.
      return std::nullopt;
    });
  };
  // A limit of its own: the check ends within 10 s whatever else happens.
  // The tool's status is part of what the check reports, so a run that
  // ended by itself answers it.
  const auto startedAt = Clock::now();
  const auto ran = runTool(ToolRun{.program = path,
                                   .args = toolHealthcheckArgs(name),
                                   .limit = kDiagnosticProbeTimeout,
                                   .env = kavrinToolEnv(),
                                   .waitDelay = kCheckWaitDelay,
                                   .out = capped(out),
                                   .err = capped(err),
                                   .statusIsAnswer = true});
  probe.duration = Clock::now() - startedAt;

  const bool deadline = !ran && ran.error().has(ErrorKind::timedOut);
  // The deadline is ruled out first, so a timed-out run is not taken for a failed start. Returning
  // here leaves "started" false and the exit code unset.
  if (!ran && !deadline && commandErrorKind(ran.error()) == CommandErrorKind::NotStarted) {
    probe.phase = "start";
    probe.failureReason = "process_start_failed";
    std::tie(probe.processErrorKind, probe.processErrorDetail) = diagnosticProcessError(&ran.error(), std::nullopt);
    captureDiagnosticProbeStderr(probe, err);
    return probe;
  }
  probe.started = true;
  // The process runtime's own failure of the run: its status, the kill at
  // the deadline, or what went wrong with its output after a clean exit.
  const Error* waitError = ran        ? (ran->statusError ? &*ran->statusError : nullptr)
                           : deadline ? ran.error().cause()
                                      : &ran.error();
  probe.exitCode = exitCodeOfRun(ran, waitError);

  std::string text = out.str();
  // Standard output comes first, so its first line is preferred. The added line break keeps its
  // last line from running into the error output of tools that end without one.
  if (text.empty()) {
    text = err.str();
  } else if (!err.str().empty()) {
    text += '\n';
    text += err.str();
  }
  probe.rawVersionOutput = firstDiagnosticToolOutputLine(name, text);
  // The version is sought in the whole text, not just the line kept above.
  const auto [raw, display] = normalizeComponentVersion(name, recognizedToolVersion(name, text));
  probe.recognizedRawVersion = sanitizeDiagnosticToolVersion(name, raw);
  probe.displayVersion = sanitizeDiagnosticVersionOutput(display);
  if (probe.displayVersion.empty()) probe.displayVersion = diagnosticComponentDisplayVersion(name, status);

  // The sanitised version is what gets judged, so one that sanitising empties gives
  // "version_not_recognized" even after a clean exit.
  std::tie(probe.phase, probe.failureReason) =
      classifyDiagnosticProbeOutcome(deadline, waitError, probe.exitCode, probe.recognizedRawVersion);
  probe.timedOut = probe.phase == "timeout";
  if (waitError != nullptr) {
    std::tie(probe.processErrorKind, probe.processErrorDetail) = diagnosticProcessError(waitError, probe.exitCode);
  }
  // Also keeps the error output of a run that exited cleanly but named no recognisable version.
  if (probe.phase != "complete") captureDiagnosticProbeStderr(probe, err);
  return probe;
}

std::vector<DiagnosticComponentProbe> collectDiagnosticComponentProbes(const AppTestSeams* seams,
                                                                       const ComponentCheckResult& result) {
  const std::array<std::pair<const char*, const ComponentStatus*>, 4> tools = {{
      {"yt-dlp", &result.ytDlp},
      {"ffmpeg", &result.ffmpeg},
      {"ffprobe", &result.ffprobe},
      {"Deno", &result.deno},
  }};
  // Sized before the threads start, so no slot moves while a task writes to it.
  std::vector<DiagnosticComponentProbe> probes(tools.size());
  {
    // Each task writes only its own slot; leaving the block joins all four.
    std::vector<std::jthread> tasks;
    tasks.reserve(tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
      // The index is copied because the loop changes it while tasks run; the other captures are
      // references that stay valid until the block joins the threads.
      tasks.emplace_back([&, i] { probes[i] = runDiagnosticComponentProbe(seams, tools[i].first, *tools[i].second); });
    }
  }
  return probes;
}

void writeDiagnosticComponentProbes(std::string& out, const std::vector<DiagnosticComponentProbe>& probes) {
  out += "\n[TECHNICAL COMPONENT PROBES]\n";
  if (probes.empty()) {
    out += "Not collected in this report context\n";
    return;
  }
  out +=
      "Probe policy: local executables only; four probes run in parallel with a 10 second "
      "per-process timeout.\n";
  for (const auto& p : probes) {
    out += "\n" + sanitizeDiagnosticReportValue(p.name, 40) + ":\n";
    out += "  snapshot_state: " + sanitizeDiagnosticReportToken(p.snapshotState, "unknown") + "\n";
    out += "  source: " + sanitizeDiagnosticReportToken(p.source, "unknown") + "\n";
    out += "  location: " + sanitizeDiagnosticReportValue(p.location, 256) + "\n";
    out += fmt::format("  attempted: {}\n", p.attempted);
    out += fmt::format("  process_started: {}\n", p.started);
    // The cast drops the fraction, so a run of 1.9 ms prints 1.
    out +=
        fmt::format("  duration_ms: {}\n", std::chrono::duration_cast<std::chrono::milliseconds>(p.duration).count());
    out += p.exitCode ? fmt::format("  exit_code: {}\n", *p.exitCode) : std::string("  exit_code: not-available\n");
    out += fmt::format("  timeout: {}\n", p.timedOut);
    out += "  phase: " + sanitizeDiagnosticReportToken(p.phase, "unknown") + "\n";
    // The check stores these sanitised; they pass once more here, so that
    // no field reaches the report unsanitised whoever filled it (a second
    // pass changes nothing).
    out += "  version_output: " + orUnknown(sanitizeDiagnosticError(p.rawVersionOutput)) + "\n";
    out += "  recognized_raw_version: " + orUnknown(sanitizeDiagnosticError(p.recognizedRawVersion)) + "\n";
    out += "  display_version: " + orUnknown(sanitizeDiagnosticError(p.displayVersion)) + "\n";
    // A complete probe ends here; the failure lines below belong to every other phase, "locate"
    // included.
    if (p.phase == "complete") continue;
    out += "  failure_reason: " + sanitizeDiagnosticReportToken(p.failureReason, "unspecified") + "\n";
    out += "  process_error_kind: " + sanitizeDiagnosticReportToken(p.processErrorKind, "none") + "\n";
    out += "  process_error_detail: " + orUnknown(sanitizeDiagnosticError(p.processErrorDetail)) + "\n";
    if (!trimView(p.stderrOnError).empty()) {
      out += "  stderr_on_error: " + sanitizeDiagnosticError(p.stderrOnError) + "\n";
      out += fmt::format("  stderr_truncated: {}\n", p.stderrTruncated);
    }
  }
}

}  // namespace kavrin
