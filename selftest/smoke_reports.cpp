/*
 * Renders a finished smoke report as JSON, text and HTML and stores the results in the run folder.
 * Values for the text and HTML forms pass through smokeReportLine, and for HTML then through
 * smokeHTMLEscape, while JSON takes them as they are. Both public writers first check that the run
 * folder belongs to this run, then send their output through writeSmokePrivateFile. The completion
 * result is a separate call, to be made after the reports, because a reader may take it as the
 * sign that the run is over.
 */
#include "selftest/smoke_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "selftest/smoke_paths.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The class names .PASS, .FAIL and so on must match the words wireWord yields for a status, since
// the HTML builder uses that word as the class. The pieces join without line feeds, which keeps
// the document on one line.
constexpr std::string_view kStyleSheet =
    "body{font-family:Segoe UI,Arial,sans-serif;background:#0d0f12;color:#eef2f7;margin:0;padding:32px}"
    "main{max-width:1100px;margin:auto}"
    ".card{background:#15191f;border:1px solid #29313a;border-radius:14px;padding:20px;margin:16px 0}"
    ".PASS{color:#35d399}"
    ".FAIL,.ERROR{color:#ff6b6b}"
    ".BLOCKED{color:#f6b94a}"
    ".SKIP{color:#9aa7b5}"
    "table{border-collapse:collapse;width:100%}"
    "td,th{padding:9px;border-bottom:1px solid #29313a;text-align:left}"
    "code{color:#ff8a2a}"
    "small{color:#9aa7b5}";

// Leaves the table open: the caller appends the rows and then the closing tag.
constexpr std::string_view kCheckTableHead = "<table><tr><th>Status</th><th>Prüfung</th><th>Ergebnis</th></tr>";

// These runes separate words, so smokeReportLine turns them into a blank instead of dropping them.
// U+2028 and U+2029 must be listed here because isControl does not cover them.
bool breaksLine(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == '\t' || cp == '\v' || cp == '\f' || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

// Overlaps with breaksLine for characters such as line feed and tab, so a caller that treats
// breaks differently has to ask breaksLine first.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

// Splits at line feeds; each piece is one line of the report.
std::vector<std::string_view> detailLines(std::string_view text) {
  // The pieces are views into the text and are valid only as long as it is.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The comparison includes the end, so "a\n" gives "a" and an empty line, and an empty text gives
  // one empty line. After the last piece, start is size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Splitting comes before cleaning, because smokeReportLine would fold the line feeds into blanks
// and merge the details into one line.
void appendIndented(std::string& out, std::string_view text, std::string_view indent) {
  for (std::string_view line : detailLines(text)) {
    out += indent;
    out += smokeReportLine(line);
    out += '\n';
  }
}

// The three indents belong to the status line, the details label and the detail lines. Preflight
// checks use 0, 2 and 4 blanks; checks of a test use 2, 4 and 6, so they sit below their test's
// line.
void appendTextCheck(std::string& out, const SmokeCheck& check, std::string_view indent, std::string_view labelIndent,
                     std::string_view detailIndent) {
  out += fmt::format("{}[{}] {}", indent, smokeReportLine(wireWord(check.status)), smokeReportLine(check.name));
  if (!check.message.empty()) out += ": " + smokeReportLine(check.message);
  out += '\n';
  if (!check.technicalDetails.empty()) {
    out += std::string(labelIndent) + "Technische Details (bereinigt):\n";
    appendIndented(out, check.technicalDetails, detailIndent);
  }
}

// A value of the HTML report: one line, escaped.
std::string html(std::string_view text) { return smokeHTMLEscape(smokeReportLine(text)); }

std::string reportPath(std::string_view runDirectory, std::string_view name) {
  return cleanPath(runDirectory) + "/" + std::string(name);
}

}  // namespace

std::string smokeReportLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Marks a blank that is owed but not yet written. It is paid only before the next kept
  // character, so breaks at the start or end of a value leave nothing behind: "x \n y" becomes "x
  // y", and "\nx\n" becomes "x".
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = decodeRuneAt(text, pos);
    // Must be tested before isControl, which also matches line feed and tab and would drop them,
    // joining the words on either side.
    if (rune.valid && breaksLine(rune.cp)) {
      // A break and the blanks around it become one blank.
      while (!out.empty() && out.back() == ' ') out.pop_back();
      gap = true;
    } else if (gap && rune.cp == ' ') {
    } else if (!rune.valid || !isControl(rune.cp)) {
      // A dropped control character does not reach this point, so the gap stays open across it:
      // line feed, ESC, blank, "x" still yields a single blank before the "x".
      if (gap && !out.empty()) out += ' ';
      gap = false;
      if (rune.valid) {
        out.append(text.substr(pos, rune.length));
      } else {
        appendRune(out, 0xFFFD);
      }
    }
    pos += rune.length;
  }
  return out;
}

std::string smokeHTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working byte by byte is sound for UTF-8, since the bytes of a multi-byte character are all
  // 0x80 or above and cannot equal one of the five escaped characters. Each input byte is handled
  // once, so the & of a written reference is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string buildSmokeTextReport(const SmokeReport& report) {
  // Every value taken from the report goes through this. A raw line feed in one of them could
  // otherwise add a line that looks like a test result.
  const auto line = smokeReportLine;
  std::string out;
  out += "KAVRIN SMOKE TEST\n";
  out += "=================\n";
  out += "Status: " + line(wireWord(report.status)) + "\n";
  out += "KAVRIN: " + line(report.kavrinVersion) + "\n";
  out += "Suite: " + line(report.suite) + "\n";
  out += "Plattform: " + line(report.hostOs) + "/" + line(report.hostArch) + "\n";
  out += "Lauf: " + line(report.runId) + "\n\n";
  out += "Preflight\n";
  for (const auto& check : report.preflight) appendTextCheck(out, check, "", "  ", "    ");
  out += "\nTests\n";
  for (const auto& test : report.tests) {
    out += fmt::format("[{}] {} ({}/{}/{})\n", line(wireWord(test.status)), line(test.id), line(test.source),
                       line(test.kind), line(test.mode));
    if (!test.message.empty()) out += "  " + line(test.message) + "\n";
    for (const auto& check : test.checks) appendTextCheck(out, check, "  ", "    ", "      ");
    for (const auto& file : test.files) {
      // Files without a requested video quality, such as audio files, get no quality line.
      if (file.requestedVideoQuality.empty()) continue;
      out += fmt::format("  Qualität {}: Quelle {} · angefordert {} · erwartet {} · Datei {}\n", line(file.name),
                         line(file.sourceVideoQuality), line(file.requestedVideoQuality),
                         line(file.expectedVideoQuality), line(file.actualVideoQuality));
    }
  }
  return out;
}

void writeSmokeHTMLCheck(std::string& out, const SmokeCheck& check) {
  // The same escaped word serves as the CSS class and as the visible text.
  const std::string status = html(wireWord(check.status));
  // The last cell stays open here so that the details block can follow the message inside it; the
  // final append closes cell and row.
  out +=
      "<tr><td class=\"" + status + "\">" + status + "</td><td>" + html(check.name) + "</td><td>" + html(check.message);
  if (!check.technicalDetails.empty()) {
    out +=
        "<details><summary>Technische Details (bereinigt)</summary>"
        "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere;max-width:75vw\">";
    // The details keep their lines, written as character references so the
    // document itself stays one line.
    bool first = true;
    for (std::string_view detail : detailLines(check.technicalDetails)) {
      // The separator goes between lines only, so "a\nb" becomes a&#10;b with none at the end.
      if (!first) out += "&#10;";
      first = false;
      out += html(detail);
    }
    out += "</pre></details>";
  }
  out += "</td></tr>";
}

std::string buildSmokeHTMLReport(const SmokeReport& report) {
  std::string out;
  out +=
      "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>KAVRIN Smoke-Test</title><style>";
  out += kStyleSheet;
  out += "</style></head><body><main><h1>KAVRIN Smoke-Test</h1>";

  const std::string status = html(wireWord(report.status));
  out += "<div class=\"card\"><h2 class=\"" + status + "\">" + status + "</h2>";
  out += "<p>KAVRIN <code>" + html(report.kavrinVersion) + "</code> · " + html(report.hostOs) + "/" +
         html(report.hostArch) + " · Suite " + html(report.suite) + "</p>";
  out += "<small>Run " + html(report.runId) + " · " + html(report.startedAtUtc) + "</small></div>";

  out += "<div class=\"card\"><h2>Preflight</h2>";
  out += kCheckTableHead;
  for (const auto& check : report.preflight) writeSmokeHTMLCheck(out, check);
  out += "</table></div>";

  for (const auto& test : report.tests) {
    const std::string testStatus = html(wireWord(test.status));
    out += "<div class=\"card\"><h2>" + html(test.id) + " <span class=\"" + testStatus + "\">" + testStatus +
           "</span></h2>";
    out += "<p>" + html(test.source) + " · " + html(test.kind) + " · " + html(test.mode) + "</p>";
    if (!test.message.empty()) out += "<p>" + html(test.message) + "</p>";
    out += kCheckTableHead;
    for (const auto& check : test.checks) writeSmokeHTMLCheck(out, check);
    out += "</table>";
    // The quality table is opened by the first file that has a requested quality and closed only
    // if it was opened, so a test without such files shows no empty table.
    bool qualityTable = false;
    for (const auto& file : test.files) {
      if (file.requestedVideoQuality.empty()) continue;
      if (!qualityTable) {
        out +=
            "<h3>Videoqualität je Datei</h3><table><tr><th>Datei</th><th>Quelle</th><th>Angefordert</th>"
            "<th>Erwartet</th><th>Tatsächlich</th></tr>";
        qualityTable = true;
      }
      out += "<tr><td>" + html(file.name) + "</td><td>" + html(file.sourceVideoQuality) + "</td><td>" +
             html(file.requestedVideoQuality) + "</td><td>" + html(file.expectedVideoQuality) + "</td><td>" +
             html(file.actualVideoQuality) + "</td></tr>";
    }
    if (qualityTable) out += "</table>";
    out += "</div>";
  }
  out += "</main></body></html>";
  return out;
}

std::optional<Error> writeSmokePrivateFile(const std::string& path, std::string_view content) {
  // A name taken by a link or anything else than a file is refused, as an
  // open that follows no link would; the file itself is replaced whole, never
  // truncated in place, so a run stopped mid-write leaves the earlier one.
  struct stat st{};
  // A failing lstat, as for a name that does not exist yet, is not an error here; the code goes on
  // to replaceFile, whose own result decides.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // ELOOP stands for a symbolic link; everything else that is no regular file, directories and
    // pipes alike, is reported as EISDIR.
    return Error::fromErrno("open " + path, S_ISLNK(st.st_mode) ? ELOOP : EISDIR);
  }
  auto written = replaceFile(path, content, {.mode = 0600});
  if (!written) return written.error().error;
  return std::nullopt;
}

std::optional<Error> writeSmokeReports(std::string_view runDirectory, std::string_view runRoot,
                                       const SmokeReport& report) {
  // Comes before anything is built or written, so a folder that fails the check is left untouched.
  if (auto error = validateSmokeOwnedRunDirectory(runDirectory, runRoot)) return error;
  const std::string json = dumpJson(toJson(report), 2) + "\n";
  if (auto error = writeSmokePrivateFile(reportPath(runDirectory, "report.json"), json)) return error;
  // The text is built only after the JSON file has been stored, and the HTML only after the text
  // file.
  if (auto error = writeSmokePrivateFile(reportPath(runDirectory, "report.txt"), buildSmokeTextReport(report))) {
    return error;
  }
  return writeSmokePrivateFile(reportPath(runDirectory, "report.html"), buildSmokeHTMLReport(report));
}

namespace {

// "result.json": the run's outcome where a caller waiting for the run finds it.
struct SmokeCompletionMarker {
  // This default and the one of reportHtml are what ends up in the file; the code that fills the
  // marker does not set them.
  std::string schema = "kavrin-smoke-result/v1";
  std::string runId;
  std::int64_t processId = 0;
  std::string appVersion;
  std::string manifestSha256;
  std::string startedAtUtc;
  std::string completedAtUtc;
  int exitCode = 0;
  std::string reportHtml = "report.html";
};

}  // namespace

// The specialization has to stand outside the unnamed namespace, because a template can only be
// specialized in a namespace that encloses it, and above the documentJson call that uses it. The
// order of the fields is the order of the keys in the file.
template <>
struct WireRecord<SmokeCompletionMarker> {
  static constexpr std::string_view name = "SmokeCompletionMarker";
  static constexpr auto fields = std::tuple{
      wire::field("schema", &SmokeCompletionMarker::schema),
      wire::field("runId", &SmokeCompletionMarker::runId),
      wire::field("processId", &SmokeCompletionMarker::processId),
      wire::field("appVersion", &SmokeCompletionMarker::appVersion),
      wire::field("manifestSha256", &SmokeCompletionMarker::manifestSha256),
      wire::field("startedAtUtc", &SmokeCompletionMarker::startedAtUtc),
      wire::field("completedAtUtc", &SmokeCompletionMarker::completedAtUtc),
      wire::field("exitCode", &SmokeCompletionMarker::exitCode),
      wire::field("reportHtml", &SmokeCompletionMarker::reportHtml),
  };
};

std::optional<Error> writeSmokeCompletionResult(std::string_view runDirectory, std::string_view runRoot,
                                                const SmokeReport& report) {
  // Checked again because this is a separate call that does not rely on writeSmokeReports having
  // run.
  if (auto error = validateSmokeOwnedRunDirectory(runDirectory, runRoot)) return error;
  // Designated initializers must follow the order in which the members are declared. The process
  // id and both times come from the report, not from the moment of writing.
  const SmokeCompletionMarker marker{
      .runId = report.runId,
      .processId = report.processId,
      .appVersion = report.kavrinVersion,
      .manifestSha256 = report.manifestSha256,
      .startedAtUtc = report.startedAtUtc,
      .completedAtUtc = report.finishedAtUtc,
      .exitCode = report.exitCode,
  };
  return writeSmokePrivateFile(reportPath(runDirectory, "result.json"), dumpJson(documentJson(marker), 2) + "\n");
}

}  // namespace kavrin
