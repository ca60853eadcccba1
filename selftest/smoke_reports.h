#pragma once

// The run folder's reports: "report.json" for programs, "report.txt" for a
// terminal, "report.html" for a browser (one self-contained file, every
// value escaped), and last the completion marker "result.json" that tells a
// waiting script the run is over.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "selftest/smoke_results.h"

namespace kavrin {

// Writes the three reports after checking that the run folder is this
// process's own; the first failure stops the later files.
std::optional<Error> writeSmokeReports(std::string_view runDirectory, std::string_view runRoot,
                                       const SmokeReport& report);
// Writes "result.json.tmp" and renames it to "result.json".
std::optional<Error> writeSmokeCompletionResult(std::string_view runDirectory, std::string_view runRoot,
                                                const SmokeReport& report);

std::string buildSmokeTextReport(const SmokeReport& report);
std::string buildSmokeHTMLReport(const SmokeReport& report);
// One table row of a check (status, name, message and its details).
void writeSmokeHTMLCheck(std::string& out, const SmokeCheck& check);
// A value as one line of the text and HTML reports: line breaks and tabs,
// with the blanks around them, become one blank; every other control
// character (ESC, NUL, the C1 range) is dropped and bytes that are no UTF-8
// become U+FFFD. So no value (a skip reason, a suite name, a title) can start
// a line of its own or reach a terminal as an escape sequence; report.json
// keeps every value exact.
std::string smokeReportLine(std::string_view text);
// & ' < > " escaped; nothing else changes.
std::string smokeHTMLEscape(std::string_view text);

// Creates or truncates a file of the run folder with mode 0600, never
// through a link, and writes the whole text.
std::optional<Error> writeSmokePrivateFile(const std::string& path, std::string_view content);

}  // namespace kavrin
