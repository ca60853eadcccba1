#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/session_event.h"
#include "base/session_events.h"
#include "base/wire_record.h"
#include "diagnostics/report_tool_checks.h"
#include "diagnostics/report_environment.h"
#include "diagnostics/update_cache_section.h"
#include "diagnostics/window_section.h"
#include "core/component_check_memory.h"
#include "core/component_status.h"
#include "core/frontend_diagnostics.h"
#include "core/window_restore_state.h"

namespace kavrin {

struct AppTestSeams;
class WindowShell;

// The diagnostic report: plain UTF-8 text with line feeds, at most 131,072
// bytes, that describes the running program for support without any
// customer content, link, media name, literal local path or typed text.

inline constexpr std::size_t kDiagnosticReportLimit = 131'072;
inline constexpr std::string_view kDiagnosticReportTruncationMarker = "\n\n[REPORT TRUNCATED AT 128 KIB]\n";

// The page's answer: the file written, or no path when the user cancelled.
struct DiagnosticReportResult {
  std::string path;
};
template <>
struct WireRecord<DiagnosticReportResult> {
  static constexpr std::string_view name = "DiagnosticReportAnswer";
  static constexpr std::string_view about = "The written report; no path when none was written.";
  static constexpr WireErrors errors{"Ungültiges Diagnoseergebnis"};
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("path", &DiagnosticReportResult::path),
  };
};
inline Json toJson(const DiagnosticReportResult& result) { return recordToJson(result); }

// The page's optional argument: its language ("en" asks in English).
struct DiagnosticReportOptions {
  std::string language;
};
template <>
struct WireRecord<DiagnosticReportOptions> {
  static constexpr std::string_view name = "DiagnosticReportOptions";
  static constexpr WireErrors errors{"Ungültige Diagnoseoptionen", WireLanguage::german, nullptr, true};
  static constexpr auto fields = std::tuple{
      wire::omitEmpty("language", &DiagnosticReportOptions::language),
  };
};

// What a report reads of the application: the session journal (it records
// its own events there), the component checks and a way to run one, the
// test seams the tool probes search with, the window's restore trace and
// the page's figures, and the window shell (read at the call; null without
// a window).
struct DiagnosticReportSources {
  SessionJournal& journal;
  ComponentCheckMemory& components;
  // Runs a component check, which records itself in `components`.
  std::function<void()> checkComponents;
  const AppTestSeams& seams;
  WindowRestoreState& window;
  FrontendDiagnostics& figures;
  WindowShell* shell = nullptr;
};

// Builds the report and lets the user save it through the save dialog
// (mode 0600), which starts in the folder the last report went to, else in
// the home folder (never in the folder the program was started from).
// Needs the window shell: "App-Kontext fehlt" without it.
// `options` may carry the page's `language`: "en" asks in English, anything
// else (or no options) in German.
std::expected<DiagnosticReportResult, Error> CreateDiagnosticReport(
    const DiagnosticReportSources& sources, const std::optional<DiagnosticReportOptions>& options = std::nullopt);

// Gathers every input, builds the text and records the report's two session
// events ("requested" before the events are copied, "created" with the byte
// count). Runs a component check first when none was made yet. Used by the
// save call and by the support request.
std::string collectReleaseDiagnosticReport(const DiagnosticReportSources& sources,
                                           std::chrono::system_clock::time_point now);

// The text from gathered inputs; reads nothing else.
std::string buildReleaseDiagnosticReportWithDetails(
    std::chrono::system_clock::time_point now, const DiagnosticEnvironmentInfo& environment,
    const DiagnosticWindowInfo& window, const std::optional<ComponentCheckSnapshot>& first,
    const std::optional<ComponentCheckSnapshot>& latest, const std::vector<DiagnosticComponentProbe>& probes,
    const std::vector<DiagnosticSessionEvent>& events, const DiagnosticUpdateInfo& update);

// The header's collection line for an operating-system word.
std::string diagnosticCollectionNotice(std::string_view os);

// "KAVRIN-Diagnostic-yyyyMMdd-HHmmss.txt" for a time in UTC.
std::string diagnosticReportFileName(std::chrono::system_clock::time_point now);

void writeComponentSnapshot(std::string& out, std::string_view title,
                            const std::optional<ComponentCheckSnapshot>& snapshot);
void writeComponentLine(std::string& out, std::string_view name, const ComponentStatus& status);

}  // namespace kavrin
