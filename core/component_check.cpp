/*
 * Finds the four external tools, runs each to learn its version, and sums up whether the program
 * can work with them. CheckComponents inspects the tools in parallel, derives the backend state
 * from their results, then stores a timed snapshot in the App and adds a session event. Each
 * inspection searches the local tool folders before PATH, and normalizeComponentVersion turns the
 * reported version into a short display form. The App's componentProbeMu makes whole checks run
 * one after another, while componentCheckMu guards just the stored snapshots.
 */
#include "core/component_check.h"

#include <chrono>
#include <re2/re2.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/session_events.h"
#include "base/tools.h"
#include "base/ytdlp_modules.h"
#include "core/app.h"
#include "text/ascii_text.h"
#include "text/rfc3339.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The order must match the tools array in CheckComponents, which is read with the same index;
// index 0 also selects the Python module check.
const char* const kToolOrder[] = {"yt-dlp", "ffmpeg", "ffprobe", "deno"};

bool isFFTool(std::string_view tool) {
  std::string key = toolCacheKey(tool);
  return key == "ffmpeg" || key == "ffprobe";
}

// n7.1-12-g0a1b2c3-20240930 matches and captures 7.1; a third number, as in 7.1.1, is kept too.
const RE2& releaseBuildPattern() {
  static const RE2& re = *new RE2(R"(^n(\d+\.\d+(?:\.\d+)?)-\d+-g[0-9a-f]+-\d{8}$)");
  return re;
}

// Never destroyed, like every pattern of the program: the check runs on
// worker threads that can still be matching when the process exits.
const RE2& buildDatePattern() {
  // Eight digits count only between separators or the ends of the text, so part of a longer number
  // or of a commit hash is not taken for a date.
  static const RE2& re = *new RE2(R"((?:^|[-_])(\d{8})(?:$|[-_+]))");
  return re;
}

// The month is checked first because it indexes kDays. February 29 passes for 2024 and 2000, but
// not for 2023 or 1900.
bool validDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = kDays[month - 1];
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) limit = 29;
  return day <= limit;
}

// The path goes into detail whether or not the tool runs; CheckComponents later reads it from
// there to look for yt-dlp's modules.
ComponentStatus foundOrInvalid(const App* app, std::string_view tool, const std::string& path, bool useCache) {
  ToolProbe probe = useCache ? probeToolExecutable(app != nullptr ? &app->seams() : nullptr, tool, path)
                             : probeToolExecutableFresh(app != nullptr ? &app->seams() : nullptr, tool, path);
  ComponentStatus status;
  status.detail = path;
  if (!probe.runs) {
    status.state = ComponentState::invalid;
    status.label = "Nicht lauffähig";
    return status;
  }
  status.state = ComponentState::found;
  status.label = "Gefunden";
  auto [raw, display] = normalizeComponentVersion(tool, probe.version);
  status.rawVersion = std::move(raw);
  status.displayVersion = std::move(display);
  return status;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace

// The first existing non-directory decides, even when it does not run: a broken local copy is
// reported as invalid and is not passed over for a working one further on or in PATH.
ComponentStatus inspectBinaryWithCache(const App* app, std::string_view tool, bool useCache) {
  const auto names = toolExecutableNames(tool);
  for (const auto& dir : localToolSearchDirs(app != nullptr ? &app->seams() : nullptr)) {
    for (const auto& name : names) {
      std::string candidate = cleanPath(dir + "/" + name);
      struct stat st{};
      if (::stat(candidate.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      return foundOrInvalid(app, tool, candidate, useCache);
    }
  }
  if (allowPathToolFallback()) {
    for (const auto& name : names) {
      if (auto found = lookPath(name)) return foundOrInvalid(app, tool, *found, useCache);
    }
  }
  return {ComponentState::missing, "Fehlt", "", "", ""};
}

ComponentCheckResult CheckComponents(App* app) {
  // Held until return, so the snapshot and event of one check are finished before the next check
  // probes. rememberComponentCheck takes componentCheckMu under it; code holding that mutex must
  // not wait for this one.
  std::unique_lock<std::mutex> probeLock;
  if (app != nullptr) probeLock = std::unique_lock(app->componentProbeMu);

  ComponentCheckResult result;
  // The pointers lead into result, which outlives the tasks because the block below joins them
  // first.
  ComponentStatus* tools[] = {&result.ytDlp, &result.ffmpeg, &result.ffprobe, &result.deno};
  std::vector<std::string> missingModules;
  {
    // The four health checks run at once: the page waits for the slowest
    // (yt-dlp's interpreter start), not for their sum. Each task writes only
    // its own slot; leaving the block joins them.
    std::vector<std::jthread> tasks;
    tasks.reserve(4);
    for (std::size_t i = 0; i < 4; ++i) {
      // The index is copied because the loop moves on while the task runs. Only the task with
      // index 0 writes missingModules, and it is read after the join, so it needs no lock.
      auto inspect = [app, i, &tools, &missingModules] {
        *tools[i] = inspectBinaryWithCache(app, kToolOrder[i], false);
        // A yt-dlp that runs can still lack a module a download needs.
        if (i == 0 && tools[i]->state == ComponentState::found) {
          missingModules = missingYtDlpModules(tools[i]->detail, kYtDlpNeededModules);
        }
      };
      try {
        // Passes a copy, so inspect can still be called when the thread cannot start.
        tasks.emplace_back(inspect);
      } catch (const std::system_error&) {
        inspect();  // no thread to be had: check this one here
      }
    }
  }

  result.backend = {ComponentState::ready, "Bereit", "", "", ""};
  // Without an App the tool results still stand, but the backend is invalid and nothing is stored
  // or recorded.
  if (app == nullptr) {
    result.backend = {ComponentState::invalid, "Nicht bereit", "App-Kontext fehlt", "", ""};
    return result;
  }
  std::vector<std::string> invalid, missing;
  for (std::size_t i = 0; i < 4; ++i) {
    if (tools[i]->state == ComponentState::invalid) invalid.emplace_back(kToolOrder[i]);
    if (tools[i]->state == ComponentState::missing) missing.emplace_back(kToolOrder[i]);
  }
  // yt-dlp itself stays found; a missing module shows only in the backend state and its detail.
  for (const auto& module : missingModules) {
    missing.push_back(fmt::format("Python-Modul {} ({})", module, pythonModulePackage(module)));
  }
  // Invalid outranks missing: with ffmpeg broken and deno absent, the text names ffmpeg alone.
  if (!invalid.empty()) {
    result.backend = {ComponentState::invalid, "Nicht bereit", "Ungültige Komponente: " + joinNames(invalid), "", ""};
  } else if (!missing.empty()) {
    result.backend = {ComponentState::missing, "Nicht bereit", "Fehlende Komponente: " + joinNames(missing), "", ""};
  }
  rememberComponentCheck(*app, result);
  recordComponentCheckResult(*app, result);
  return result;
}

void rememberComponentCheck(App& app, const ComponentCheckResult& result) {
  std::lock_guard lock(app.componentCheckMu);
  std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Snapshot times of a session strictly increase, also within one clock tick.
  if (app.latestComponentCheck && now <= app.latestComponentCheck->checkedAtUnixNano) {
    // Also covers a clock set back: with a last time of 500 and a clock at 480, the new snapshot
    // gets 501.
    now = app.latestComponentCheck->checkedAtUnixNano + 1;
  }
  ComponentCheckSnapshot snapshot{formatRFC3339NanoUTC(now), now, result};
  // Set once and then kept, while the latest is replaced each time. The copy has to be made before
  // the move below empties snapshot.
  if (!app.firstComponentCheck) app.firstComponentCheck = snapshot;
  app.latestComponentCheck = std::move(snapshot);
}

// Passes on the states alone as wire words; paths and versions stay out of the event.
void recordComponentCheckResult(App& app, const ComponentCheckResult& result) {
  appendDiagnosticSessionEvent(
      app, componentCheckSessionEvent(wireWord(result.backend.state),
                                      {wireWord(result.ytDlp.state), wireWord(result.ffmpeg.state),
                                       wireWord(result.ffprobe.state), wireWord(result.deno.state)}));
}

std::string componentTechnicalVersion(std::string_view tool, std::string_view version) {
  std::string trimmed = trimSpace(version);
  if (trimmed.empty() || !isFFTool(tool)) return trimmed;
  // The lowered copy serves only for searching. Lowering ASCII keeps the length, so the position
  // found also fits the text that is cut.
  const std::string lower = asciiLower(trimmed);
  for (std::string_view marker : {"-https://", "-http://", "-ftp://"}) {
    auto at = lower.find(marker);
    if (at != std::string::npos && at > 0) return trimSpace(std::string_view(trimmed).substr(0, at));
  }
  return trimmed;
}

// Returns the trimmed raw text and the display form. N-117000-g0a1b2c3-20240930 shows as "Snapshot
// 2024.09.30"; without a release number or usable date, the technical version is shown.
std::pair<std::string, std::string> normalizeComponentVersion(std::string_view tool, std::string_view version) {
  std::string raw = trimSpace(version);
  if (raw.empty()) return {};
  if (!isFFTool(tool)) return {raw, raw};
  const std::string technical = componentTechnicalVersion(tool, raw);
  std::string release;
  if (RE2::FullMatch(technical, releaseBuildPattern(), &release)) return {raw, release};

  // The last build date in the string; matches do not overlap and "^" holds
  // only at the very start (so the text is matched in place, not consumed).
  const re2::StringPiece text(technical);
  re2::StringPiece groups[2];
  std::string lastDate;
  std::size_t pos = 0;
  while (pos <= text.size() && buildDatePattern().Match(text, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    lastDate = std::string(groups[1]);
    // Continues behind the whole match, closing separator included; each later hit overwrites
    // lastDate, so the last one wins.
    pos = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    if (groups[0].empty()) ++pos;
  }
  if (lastDate.empty()) return {raw, technical};
  // stoi cannot throw here, as the pattern captured exactly eight ASCII digits.
  const int year = std::stoi(lastDate.substr(0, 4));
  const int month = std::stoi(lastDate.substr(4, 2));
  const int day = std::stoi(lastDate.substr(6, 2));
  // Eight digits need not be a date: 20241301 has month 13 and falls back to the technical
  // version. An earlier date in the text is not tried.
  if (!validDate(year, month, day) || year < 2000 || year > 2099) return {raw, technical};
  std::string date = fmt::format("{:04}.{:02}.{:02}", year, month, day);
  std::string upper = technical;
  // toupper is undefined for negative values, hence the cast for bytes above 127. Upper case lets
  // "n-" count as a snapshot too.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.starts_with("N-")) return {raw, "Snapshot " + date};
  return {raw, date};
}

std::string formatRFC3339NanoUTC(std::int64_t unixNano) {
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  std::int64_t seconds = unixNano / kNanosPerSecond;
  // Division rounds toward zero, but the nanoseconds must not be negative: -1 becomes second -1
  // with 999999999 nanoseconds.
  if (unixNano % kNanosPerSecond < 0) --seconds;
  return formatRfc3339(seconds, static_cast<std::int32_t>(unixNano - seconds * kNanosPerSecond), TimeFraction::trimmed);
}

}  // namespace kavrin
