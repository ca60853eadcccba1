/*
 * Gathers what is known about the application window and writes it as one section of a diagnostic
 * report. collectDiagnosticWindowInfo copies the restore trace, the page's figures, the saved size
 * and the shell's live answers into one plain record, and writeDiagnosticWindow renders that
 * record without asking the shell again. In between, classifyWindowRestoreObservation compares the
 * live size with the trace to say whether the restored size held. A source that gives nothing
 * leaves its flag or status word at a value that the writer turns into an explicit line.
 */
#include "diagnostics/window_section.h"

#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "diagnostics/frontend_metrics.h"
#include "diagnostics/privacy_sanitizer.h"
#include "core/window_shell.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

std::string nowRFC3339() {
  return formatDiagnosticRFC3339(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

std::string size(std::int64_t w, std::int64_t h) { return fmt::format("{}x{}", w, h); }

}  // namespace

DiagnosticWindowInfo collectDiagnosticWindowInfo(WindowRestoreState& restore, const FrontendDiagnostics& figures,
                                                 WindowShell* shell) {
  DiagnosticWindowInfo info;
  {
    // The braces end the lock right after the copy. Without them windowStateMu would stay held
    // through the file read and the shell calls below.
    std::lock_guard lock(restore.windowStateMu);
    info.restore = restore.windowRestoreTrace;
  }
  info.frontend = frontendDiagnosticMetricsSnapshot(figures);
  info.screenQueryStatus = "unavailable";

  // Loaded ahead of the null check below, so the saved size is reported even when there is no
  // shell.
  const SavedWindowSize saved = loadWindowState();
  if (saved.present) {
    info.savedPresent = true;
    info.savedWidth = saved.width;
    info.savedHeight = saved.height;
  }

  if (shell == nullptr) return info;

  if (auto position = shell->windowPosition()) {
    info.positionAvailable = true;
    info.positionSource = "vexel-current-monitor";
    info.x = position->first;
    info.y = position->second;
  }
  if (auto current = shell->windowSize()) {
    info.width = current->width;
    info.height = current->height;
    // A size with a zero or negative side is stored but not counted as available. For 0x800 the
    // writer then prints the window state as unavailable and leaves out position and maximised
    // state, even if the shell gave them.
    info.currentSizeAvailable = current->width > 0 && current->height > 0;
  }
  info.currentCapturedAtUTC = nowRFC3339();
  info.maximised = shell->isMaximised();

  auto screens = shell->screens();
  std::vector<ScreenInfo> list;
  if (screens) {
    list = std::move(*screens);
    // An answer without screens is "empty", while a failed query becomes "partial" below; in both
    // cases the count is 0, so only this word tells them apart.
    info.screenQueryStatus = list.empty() ? "empty" : "complete";
  } else {
    info.screenQueryStatus = "partial";
  }
  // Taken before the list is cut, so that 20 screens give a count of 20 with 16 entries and the
  // status "truncated".
  info.screenCount = list.size();
  if (list.size() > kDiagnosticMaxScreens) {
    info.screenQueryStatus = "truncated";
    list.resize(kDiagnosticMaxScreens);
  }
  for (const auto& s : list) {
    // The values are matched by position, so their order must follow the fields of
    // DiagnosticScreenInfo; swapping the last two would still compile and mix up the primary and
    // the current screen.
    info.screens.push_back({s.width, s.height, s.physicalWidth, s.physicalHeight, s.isPrimary, s.isCurrent});
  }
  return info;
}

WindowRestoreObservation classifyWindowRestoreObservation(std::int64_t currentWidth, std::int64_t currentHeight,
                                                          const WindowRestoreTrace& trace) {
  WindowRestoreObservation o;
  o.matchesTarget = currentWidth == trace.targetWidth && currentHeight == trace.targetHeight;
  // Without a verified applied size there is nothing to compare but the target, so appliedKnown
  // and matchesApplied stay false and the outcome speaks of the target alone.
  if (!trace.appliedVerified) {
    o.outcome = o.matchesTarget ? "target-observed-at-report" : "unverified-current-differs-from-target";
    return o;
  }
  o.appliedKnown = true;
  o.matchesApplied = currentWidth == trace.appliedWidth && currentHeight == trace.appliedHeight;
  const bool appliedMatchesTarget =
      trace.appliedWidth == trace.targetWidth && trace.appliedHeight == trace.targetHeight;
  // Two questions pick the outcome: did the restore get the size it aimed for, and has the size
  // changed since? With a target width of 1248 and equal heights, applied 1200 and current 1200
  // give "platform-adjustment-stable", while current 1300 gives
  // "platform-adjustment-plus-later-change". Applied 1248 and current 1300 give
  // "post-startup-window-change".
  if (appliedMatchesTarget) {
    o.outcome = o.matchesApplied ? "stable-after-restore" : "post-startup-window-change";
  } else {
    o.outcome = o.matchesApplied ? "platform-adjustment-stable" : "platform-adjustment-plus-later-change";
  }
  return o;
}

void writeDiagnosticWindow(std::string& out, const DiagnosticWindowInfo& info) {
  out += "\n[WINDOW]\n";
  out +=
      "Size semantics: requested/target/applied/current use Vexel outer-window logical units; "
      "frontend viewport uses content-area CSS pixels.\n";
  // The size gates the position, capture time and maximised lines as well; without it one line
  // stands for them all.
  if (info.currentSizeAvailable) {
    if (info.positionAvailable) {
      out += fmt::format("Current position: x={} y={} source={}\n", info.x, info.y,
                         sanitizeDiagnosticReportToken(info.positionSource, "unknown"));
    } else {
      out += "Current position: unavailable\n";
    }
    out += "Current logical size: " + size(info.width, info.height) + "\n";
    if (!trimView(info.currentCapturedAtUTC).empty()) {
      out += "Current window captured UTC: " + sanitizedDiagnosticTimestamp(info.currentCapturedAtUTC) + "\n";
    }
    out += fmt::format("Current maximized: {}\n", info.maximised);
  } else {
    out += "Current window state: unavailable\n";
  }
  out += info.savedPresent ? "Saved logical size: " + size(info.savedWidth, info.savedHeight) + "\n"
                           : std::string("Saved logical size: not-found\n");
  out += "Saved position: not-persisted\n";
  out += "Saved maximized: not-persisted\n";

  const WindowRestoreTrace& t = info.restore;
  // The capture time serves as the mark of a recorded trace: when it is blank, the other trace
  // fields are not printed, whatever they hold.
  if (trimView(t.capturedAtUTC).empty()) {
    out += "Startup restore trace: unavailable\n";
  } else {
    const bool appliedMatchesTarget = t.appliedWidth == t.targetWidth && t.appliedHeight == t.targetHeight;
    out += "Startup restore captured UTC: " + sanitizedDiagnosticTimestamp(t.capturedAtUTC) + "\n";
    out += "Startup restore phase: " + sanitizeDiagnosticReportToken(wireWord(t.phase), "unknown") + "\n";
    out += "Startup restore work-area source: " + sanitizeDiagnosticReportToken(t.workAreaSource, "unknown") + "\n";
    // The applied size and platform_adjusted go out as texts because they need a third answer
    // while appliedVerified is false; comparing unverified sizes would report an adjustment nobody
    // observed. A verified 1200x736 against a target of 1248x736 prints platform_adjusted=true.
    out += fmt::format(
        "Startup restore: saved_present={} requested={} target={} applied={} applied_verified={} "
        "minimum={} clamped={} platform_adjusted={} center_requested={}\n",
        t.savedStatePresent, size(t.requestedWidth, t.requestedHeight), size(t.targetWidth, t.targetHeight),
        t.appliedVerified ? size(t.appliedWidth, t.appliedHeight) : std::string("not-verified"), t.appliedVerified,
        size(t.minimumWidth, t.minimumHeight), t.clamped,
        !t.appliedVerified ? "unknown" : (appliedMatchesTarget ? "false" : "true"), t.centerRequested);
    // Depends on its own flag, not on appliedVerified, so a readback can be reported for a restore
    // that was not verified.
    if (t.immediateReadbackAvailable) {
      const bool matches = t.immediateReadbackWidth == t.targetWidth && t.immediateReadbackHeight == t.targetHeight;
      out += fmt::format(
          "Startup restore immediate readback: captured_utc={} phase=immediate-after-request size={} "
          "matches_target={}\n",
          sanitizedDiagnosticTimestamp(t.immediateReadbackAtUTC),
          size(t.immediateReadbackWidth, t.immediateReadbackHeight), matches);
    }
    if (t.appliedVerified) {
      out += fmt::format("Startup restore applied observation: captured_utc={} phase={} size={} matches_target={}\n",
                         sanitizedDiagnosticTimestamp(t.appliedAtUTC),
                         sanitizeDiagnosticReportToken(wireWord(t.appliedPhase), "unknown"),
                         size(t.appliedWidth, t.appliedHeight), appliedMatchesTarget);
    }
    // Needs both the trace and a live size, hence its place inside the trace branch with a test of
    // its own.
    if (info.currentSizeAvailable) {
      const auto o = classifyWindowRestoreObservation(info.width, info.height, t);
      out += fmt::format(
          "Post-startup window observation: captured_utc={} phase=report-collection current={} "
          "matches_target={} matches_applied={} outcome={}\n",
          sanitizedDiagnosticTimestamp(info.currentCapturedAtUTC), size(info.width, info.height), o.matchesTarget,
          o.appliedKnown ? (o.matchesApplied ? "true" : "false") : "unknown",
          sanitizeDiagnosticReportToken(o.outcome, "unknown"));
    }
  }
  out += "Current monitor native work-area query: unavailable\n";
  out += fmt::format("Screen count: {}\n", info.screenCount);
  out += "Screen query status: " + sanitizeDiagnosticReportToken(info.screenQueryStatus, "unknown") + "\n";
  // Runs over the kept entries, not over screenCount, which may be larger. Numbers in the report
  // start at 1, so index 0 prints as "Screen 1".
  for (std::size_t i = 0; i < info.screens.size(); ++i) {
    const auto& s = info.screens[i];
    out += fmt::format("Screen {}: logical={} physical={} primary={} current={}\n", i + 1,
                       size(s.logicalWidth, s.logicalHeight), size(s.physicalWidth, s.physicalHeight), s.primary,
                       s.current);
  }
  if (info.frontend.available) {
    out += fmt::format("Frontend viewport: innerWidth={} innerHeight={} devicePixelRatio={:.3f} captured_utc={}\n",
                       info.frontend.innerWidth, info.frontend.innerHeight, info.frontend.devicePixelRatio,
                       sanitizedDiagnosticTimestamp(info.frontend.capturedAtUTC));
  } else {
    out += "Frontend viewport: unavailable\n";
  }
}

}  // namespace kavrin
