#include "selftest/smoke_reports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/json.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "selftest/smoke_paths.h"

namespace kavrin {
namespace {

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

constexpr std::string_view kCheckTableHead =
    "<table><tr><th>Status</th><th>Prüfung</th><th>Ergebnis</th></tr>";

void appendIndented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += indent;
    out.append(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
}

void appendTextCheck(std::string& out, const SmokeCheck& check, std::string_view indent,
                     std::string_view labelIndent, std::string_view detailIndent) {
  out += fmt::format("{}[{}] {}", indent, check.status, check.name);
  if (!check.message.empty()) out += ": " + check.message;
  out += '\n';
  if (!check.technicalDetails.empty()) {
    out += std::string(labelIndent) + "Technische Details (bereinigt):\n";
    appendIndented(out, check.technicalDetails, detailIndent);
  }
}

std::string reportPath(std::string_view runDirectory, std::string_view name) {
  return cleanPath(runDirectory) + "/" + std::string(name);
}

}  // namespace

std::string smokeHTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string buildSmokeTextReport(const SmokeReport& report) {
  std::string out;
  out += "KAVRIN SMOKE TEST\n";
  out += "=================\n";
  out += "Status: " + report.status + "\n";
  out += "KAVRIN: " + report.kavrinVersion + "\n";
  out += "Suite: " + report.suite + "\n";
  out += "Plattform: " + report.hostOs + "/" + report.hostArch + "\n";
  out += "Lauf: " + report.runId + "\n\n";
  out += "Preflight\n";
  for (const auto& check : report.preflight) appendTextCheck(out, check, "", "  ", "    ");
  out += "\nTests\n";
  for (const auto& test : report.tests) {
    out += fmt::format("[{}] {} ({}/{}/{})\n", test.status, test.id, test.source, test.kind, test.mode);
    if (!test.message.empty()) out += "  " + test.message + "\n";
    for (const auto& check : test.checks) appendTextCheck(out, check, "  ", "    ", "      ");
    for (const auto& file : test.files) {
      if (file.requestedVideoQuality.empty()) continue;
      out += fmt::format("  Qualität {}: Quelle {} · angefordert {} · erwartet {} · Datei {}\n", file.name,
                         file.sourceVideoQuality, file.requestedVideoQuality, file.expectedVideoQuality,
                         file.actualVideoQuality);
    }
  }
  return out;
}

void writeSmokeHTMLCheck(std::string& out, const SmokeCheck& check) {
  const std::string status = smokeHTMLEscape(check.status);
  out += "<tr><td class=\"" + status + "\">" + status + "</td><td>" + smokeHTMLEscape(check.name) + "</td><td>" +
         smokeHTMLEscape(check.message);
  if (!check.technicalDetails.empty()) {
    out += "<details><summary>Technische Details (bereinigt)</summary>"
           "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere;max-width:75vw\">" +
           smokeHTMLEscape(check.technicalDetails) + "</pre></details>";
  }
  out += "</td></tr>";
}

std::string buildSmokeHTMLReport(const SmokeReport& report) {
  std::string out;
  out += "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<title>KAVRIN Smoke-Test</title><style>";
  out += kStyleSheet;
  out += "</style></head><body><main><h1>KAVRIN Smoke-Test</h1>";

  const std::string status = smokeHTMLEscape(report.status);
  out += "<div class=\"card\"><h2 class=\"" + status + "\">" + status + "</h2>";
  out += "<p>KAVRIN <code>" + smokeHTMLEscape(report.kavrinVersion) + "</code> · " + smokeHTMLEscape(report.hostOs) +
         "/" + smokeHTMLEscape(report.hostArch) + " · Suite " + smokeHTMLEscape(report.suite) + "</p>";
  out += "<small>Run " + smokeHTMLEscape(report.runId) + " · " + smokeHTMLEscape(report.startedAtUtc) +
         "</small></div>";

  out += "<div class=\"card\"><h2>Preflight</h2>";
  out += kCheckTableHead;
  for (const auto& check : report.preflight) writeSmokeHTMLCheck(out, check);
  out += "</table></div>";

  for (const auto& test : report.tests) {
    const std::string testStatus = smokeHTMLEscape(test.status);
    out += "<div class=\"card\"><h2>" + smokeHTMLEscape(test.id) + " <span class=\"" + testStatus + "\">" +
           testStatus + "</span></h2>";
    out += "<p>" + smokeHTMLEscape(test.source) + " · " + smokeHTMLEscape(test.kind) + " · " +
           smokeHTMLEscape(test.mode) + "</p>";
    if (!test.message.empty()) out += "<p>" + smokeHTMLEscape(test.message) + "</p>";
    out += kCheckTableHead;
    for (const auto& check : test.checks) writeSmokeHTMLCheck(out, check);
    out += "</table>";
    bool qualityTable = false;
    for (const auto& file : test.files) {
      if (file.requestedVideoQuality.empty()) continue;
      if (!qualityTable) {
        out += "<h3>Videoqualität je Datei</h3><table><tr><th>Datei</th><th>Quelle</th><th>Angefordert</th>"
               "<th>Erwartet</th><th>Tatsächlich</th></tr>";
        qualityTable = true;
      }
      out += "<tr><td>" + smokeHTMLEscape(file.name) + "</td><td>" + smokeHTMLEscape(file.sourceVideoQuality) +
             "</td><td>" + smokeHTMLEscape(file.requestedVideoQuality) + "</td><td>" +
             smokeHTMLEscape(file.expectedVideoQuality) + "</td><td>" + smokeHTMLEscape(file.actualVideoQuality) +
             "</td></tr>";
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
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Error::fromErrno("open " + path, S_ISLNK(st.st_mode) ? ELOOP : EISDIR);
  }
  auto written = replaceFile(path, content, {.mode = 0600});
  if (!written) return written.error().error;
  return std::nullopt;
}

std::optional<Error> writeSmokeReports(std::string_view runDirectory, std::string_view runRoot,
                                       const SmokeReport& report) {
  if (auto error = validateSmokeOwnedRunDirectory(runDirectory, runRoot)) return error;
  const std::string json = dumpJson(toJson(report), 2) + "\n";
  if (auto error = writeSmokePrivateFile(reportPath(runDirectory, "report.json"), json)) return error;
  if (auto error = writeSmokePrivateFile(reportPath(runDirectory, "report.txt"), buildSmokeTextReport(report))) {
    return error;
  }
  return writeSmokePrivateFile(reportPath(runDirectory, "report.html"), buildSmokeHTMLReport(report));
}

std::optional<Error> writeSmokeCompletionResult(std::string_view runDirectory, std::string_view runRoot,
                                                const SmokeReport& report) {
  if (auto error = validateSmokeOwnedRunDirectory(runDirectory, runRoot)) return error;
  Json marker = Json::object();
  marker["schema"] = "kavrin-smoke-result/v1";
  marker["runId"] = report.runId;
  marker["processId"] = report.processId;
  marker["appVersion"] = report.kavrinVersion;
  marker["manifestSha256"] = report.manifestSha256;
  marker["startedAtUtc"] = report.startedAtUtc;
  marker["completedAtUtc"] = report.finishedAtUtc;
  marker["exitCode"] = report.exitCode;
  marker["reportHtml"] = "report.html";
  return writeSmokePrivateFile(reportPath(runDirectory, "result.json"), dumpJson(marker, 2) + "\n");
}

}  // namespace kavrin
