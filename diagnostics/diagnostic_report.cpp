/*
 * Turns what the running program knows about itself into one plain text and saves it to a file the
 * user picks. The save call needs a window shell; it has the text collected first and then opens
 * the dialog. Collecting reads the remembered component checks, running one if there is none, then
 * gathers environment, window, update, probe and event data and hands them to the builder, which
 * appends section after section to one string. The shared state is the session journal, which
 * receives the report's own events, and the last report folder, which is read and written under
 * its mutex.
 */
#include "diagnostics/diagnostic_report.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/runtime_info.h"
#include "base/session_events.h"
#include "base/test_seams.h"
#include "base/unique_fd.h"
#include "base/user_dirs.h"
#include "base/version.h"
#include "diagnostics/privacy_sanitizer.h"
#include "diagnostics/session_events_section.h"
#include "core/component_check.h"
#include "core/window_shell.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using namespace std::chrono;

// Printed in the third line of the report; the test compares that line literally, so a new number
// has to be changed there too.
constexpr int kReportSchema = 5;

// Leaves the byte count unset, since a request has none; the caller fills it in for the "created"
// event.
DiagnosticSessionEvent reportEvent(DiagnosticSessionEventPhase phase, DiagnosticSessionEventOutcome outcome) {
  DiagnosticSessionEvent e;
  e.type = DiagnosticSessionEventType::diagnosticReport;
  e.phase = phase;
  e.outcome = outcome;
  return e;
}

// Each failing step returns its own word and the path, as in "open /x/r.txt: ...". The target is
// emptied by the open, so a write that fails later leaves a shortened file and not the old
// content.
std::expected<void, Error> writeReportFile(const std::string& path, std::string_view text) {
  // The mode 0600 makes a new file private from its first moment, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(Error::fromErrno("open " + path, errno));
  // A file that existed keeps its old mode through the open; the report is
  // private, so it gets 0600 either way.
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(Error::fromErrno("chmod " + path, errno));
  if (int err = writeAllToFd(fd.get(), text); err != 0) return std::unexpected(Error::fromErrno("write " + path, err));
  // Closed by hand because a file system may report a failed write only at the close; left to the
  // destructor, that error could not be returned.
  if (int err = fd.close(); err != 0) return std::unexpected(Error::fromErrno("close " + path, err));
  return {};
}

}  // namespace

std::string diagnosticCollectionNotice(std::string_view os) {
  // Trimmed and lower-cased first, so " Windows " matches as well.
  if (toLowerText(trimView(os)) == "windows") {
    return "Collection: Component probes and Windows Security Center queries are local. Update "
           "information is read from the local cache; no update network request is performed.";
  }
  return "Collection: Component probes are local. Update information is read from the local "
         "cache; no update network request is performed.";
}

std::string diagnosticReportFileName(system_clock::time_point now) {
  // Rounds down, so 09:05:07.999 gives 090507 in the name and the fraction never moves it to the
  // next second.
  const auto secs = floor<seconds>(now);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  // The time since midnight UTC, split into hours, minutes and seconds.
  const hh_mm_ss<seconds> tod{secs - day};
  return fmt::format("KAVRIN-Diagnostic-{:04}{:02}{:02}-{:02}{:02}{:02}.txt", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                     tod.minutes().count(), tod.seconds().count());
}

void writeComponentLine(std::string& out, std::string_view name, const ComponentStatus& status) {
  const std::string state = sanitizeDiagnosticReportToken(wireWord(status.state), "unknown");
  const std::string label = sanitizeDiagnosticReportValue(status.label, 80);
  // The raw version has priority; the display version is a fallback for when nothing of the raw
  // one is left after sanitising.
  std::string version = sanitizeDiagnosticToolVersion(name, status.rawVersion);
  if (version.empty()) version = sanitizeDiagnosticVersionOutput(status.displayVersion);
  // The status's detail can hold a path and is never printed.
  out += fmt::format("{}: state={} label={}", name, state, label);
  // With neither version the whole " version=" part is left out, so the line ends after the label.
  if (!version.empty()) out += " version=" + version;
  out += '\n';
}

void writeComponentSnapshot(std::string& out, std::string_view title,
                            const std::optional<ComponentCheckSnapshot>& snapshot) {
  out += fmt::format("\n[{}]\n", title);
  // The heading is already written here, so a reader sees that the check is absent and not that
  // the section was forgotten.
  if (!snapshot) {
    out += "Not available\n";
    return;
  }
  out += "Checked UTC: " + sanitizedDiagnosticTimestamp(snapshot->checkedAtUTC) + "\n";
  const auto& r = snapshot->result;
  writeComponentLine(out, "yt-dlp", r.ytDlp);
  writeComponentLine(out, "ffmpeg", r.ffmpeg);
  writeComponentLine(out, "ffprobe", r.ffprobe);
  writeComponentLine(out, "Deno", r.deno);
  writeComponentLine(out, "Download backend", r.backend);
}

std::string buildReleaseDiagnosticReportWithDetails(
    system_clock::time_point now, const DiagnosticEnvironmentInfo& environment, const DiagnosticWindowInfo& window,
    const std::optional<ComponentCheckSnapshot>& first, const std::optional<ComponentCheckSnapshot>& latest,
    const std::vector<DiagnosticComponentProbe>& probes, const std::vector<DiagnosticSessionEvent>& events,
    const DiagnosticUpdateInfo& update) {
  const std::string display = formatAppDisplayVersion(kAppVersion, kAppTestRevision);
  std::string out;
  out.reserve(16 * 1024);
  out += "KAVRIN DIAGNOSTIC REPORT\n";
  // As many signs as the title has characters: 6 + 1 + 10 + 1 + 6 = 24.
  out.append(24, '=').append("\n");
  out += fmt::format("Report schema: {}\n", kReportSchema);
  out += "Created UTC: " + formatDiagnosticRFC3339Seconds(floor<seconds>(now)) + "\n";
  out += "App version: " + display + "\n";
  out += fmt::format("Base version: {}\n", kAppVersion);
  out += "Build stage: release\n";
  out += "Test revision: " + formatAppTestRevisionLabel(kAppTestRevision) + "\n";
  out += fmt::format("Version code: {}\n", kAppVersionCode);
  out += "Channel: stable\n";
  out += fmt::format("Build identity: {}/{} stable {}-{}\n", display, kAppVersionCode, kHostOs, kHostArch);
  out +=
      "\nPrivacy: This report intentionally excludes customer-provided content, URLs, media names "
      "and literal local file paths, support messages, e-mail addresses and anything else the user "
      "typed.\n";
  out += diagnosticCollectionNotice(kHostOs) + "\n";

  writeDiagnosticEnvironment(out, environment);
  writeDiagnosticWindow(out, window);
  // The security-product section belongs to a platform with a security
  // centre to ask; there is none here, so it is never written.
  writeComponentSnapshot(out, "INITIAL COMPONENT CHECK", first);
  // The check time tells two snapshots apart. After a single check both hold the same one and it
  // is listed once; a latest without a first is still written.
  if (latest && (!first || first->checkedAtUTC != latest->checkedAtUTC)) {
    writeComponentSnapshot(out, "LATEST COMPONENT CHECK", latest);
  }
  writeDiagnosticComponentProbes(out, probes);
  writeRelevantDiagnosticEvents(out, events, first, latest);
  writeDiagnosticUpdate(out, update);

  // Every value above passed a sanitiser; this keeps the promise of
  // well-formed text even for one that was missed.
  if (!isValidUtf8(out)) out = toValidUTF8(out);
  // Measured after the repair above, because replacing a bad byte by U+FFFD puts three bytes in
  // the place of one and can push the text over the limit.
  if (out.size() > kDiagnosticReportLimit) {
    out = truncateDiagnosticUTF8(out, kDiagnosticReportLimit, kDiagnosticReportTruncationMarker);
  }
  return out;
}

std::string collectReleaseDiagnosticReport(const DiagnosticReportSources& sources, system_clock::time_point now) {
  using Phase = DiagnosticSessionEventPhase;
  using Outcome = DiagnosticSessionEventOutcome;
  // Recorded before the events are copied below, so the report lists its own request.
  appendDiagnosticSessionEvent(sources.journal, reportEvent(Phase::requested, Outcome::requested));
  // A host one text names as a host goes in every text of the report.
  PrivacyHostLearning learning;

  auto [first, latest] = sources.components.rememberedComponentChecks();
  // No check has been remembered yet. The callback returns nothing and records its result in the
  // components, which is why they are read a second time. Without a callback `latest` stays empty,
  // the probes are skipped and the section says "Not available".
  if (!latest) {
    if (sources.checkComponents) sources.checkComponents();
    std::tie(first, latest) = sources.components.rememberedComponentChecks();
  }
  const DiagnosticEnvironmentInfo environment = collectDiagnosticEnvironmentInfo();
  const DiagnosticUpdateInfo update = readDiagnosticUpdateInfo();
  const DiagnosticWindowInfo window = collectDiagnosticWindowInfo(sources.window, sources.figures, sources.shell);

  std::vector<DiagnosticComponentProbe> probes;
  if (latest) {
    // Never while a component check runs, and one report's probes at a time.
    std::lock_guard lock(sources.components.componentProbeMu);
    probes = collectDiagnosticComponentProbes(&sources.seams, latest->result);
  }
  // Copied after the component check, so that its event is included, and once, so that both builds
  // below see the same list.
  const auto events = diagnosticSessionEventsSnapshot(sources.journal);

  // Made twice: the first learns every host the texts name, the second
  // hides them wherever they stand, whichever section named them first.
  (void)buildReleaseDiagnosticReportWithDetails(now, environment, window, first, latest, probes, events, update);
  std::string text =
      buildReleaseDiagnosticReportWithDetails(now, environment, window, first, latest, probes, events, update);
  // The size is known only once the final text exists, so this event cannot appear in the report
  // it describes. It says that the text was made, not that it was saved.
  auto created = reportEvent(Phase::created, Outcome::succeeded);
  created.hasDiagnosticByteCount = true;
  created.diagnosticByteCount = static_cast<std::int64_t>(text.size());
  appendDiagnosticSessionEvent(sources.journal, created);
  return text;
}

namespace {

// Where the save dialog starts: the last report's folder while it is still
// a folder, else the home folder; without either, the dialog's own choice.
std::string reportStartFolder(FrontendDiagnostics& figures) {
  // Copied under the lock, so the folder is looked up on disk without holding it.
  std::string last;
  {
    std::lock_guard lock(figures.frontendDiagnosticMu);
    last = figures.lastReportFolder;
  }
  // With an error code the lookup does not throw; a folder that is gone or unreadable counts as no
  // folder and the home folder is used.
  std::error_code ec;
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
  const auto home = userHomeDir();
  return home ? home->string() : std::string();
}

}  // namespace

std::expected<DiagnosticReportResult, Error> CreateDiagnosticReport(
    const DiagnosticReportSources& sources, const std::optional<DiagnosticReportOptions>& options) {
  // Checked before anything is collected, so a call without a window leaves no event and starts no
  // component check.
  WindowShell* shell = sources.shell;
  if (shell == nullptr) return std::unexpected(Error("App-Kontext fehlt"));
  // One instant serves both the header and the suggested file name, so the two agree to the
  // second.
  const auto now = system_clock::now();
  const std::string text = collectReleaseDiagnosticReport(sources, now);

  // The save dialog speaks the page's language.
  const bool english = options && options->language == "en";
  SaveDialogOptions ask;
  ask.title = english ? "Save KAVRIN diagnostic report" : "KAVRIN-Diagnosebericht speichern";
  ask.defaultFilename = diagnosticReportFileName(now);
  ask.filters = {{english ? "Text file (*.txt)" : "Textdatei (*.txt)", "*.txt"}};
  // In GTK labels the underscore marks the next letter as the keyboard mnemonic.
  ask.acceptLabel = english ? "_Save" : "_Speichern";
  ask.cancelLabel = english ? "_Cancel" : "_Abbrechen";
  ask.defaultDirectory = reportStartFolder(sources.figures);
  auto chosen = shell->saveFileDialog(ask);
  if (!chosen) return std::unexpected(chosen.error());
  // A blank answer means the user cancelled. That is a success with an empty path, which the wire
  // record omits, and the remembered folder stays as it was.
  if (trimView(*chosen).empty()) return DiagnosticReportResult{};
  // The path exactly as the dialog gave it.
  if (auto written = writeReportFile(*chosen, text); !written) return std::unexpected(written.error());
  {
    // Reached only after a complete write, so a failed save does not change where the next dialog
    // starts.
    std::lock_guard lock(sources.figures.frontendDiagnosticMu);
    sources.figures.lastReportFolder = std::filesystem::path(*chosen).parent_path().string();
  }
  return DiagnosticReportResult{*chosen};
}

}  // namespace kavrin
