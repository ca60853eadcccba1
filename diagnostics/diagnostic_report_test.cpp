/*
 * Checks the report on three levels: saved through the bridge as the page does it, collected
 * without a window, and built directly from hand-made inputs. The bridge tests put a fake window
 * shell into an App, call the bridge table and then compare the answer, the dialog options, the
 * file on disk and the session journal. The collecting tests place fake tools ahead of the real
 * ones in the search order and look for names and paths that must not show. The builder tests feed
 * extreme or private values in and inspect the text. Environment changes go through the scoped
 * test environment, which each test that needs them creates first.
 */
#include "diagnostics/diagnostic_report.h"

#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <fmt/format.h>

#include "base/session_events.h"
#include "core/app.h"
#include "core/bridge.h"
#include "core/component_check.h"
#include "core/headless_window_shell.h"
#include "testing/bridge_table.h"
#include "testing/privacy_shapes.h"
#include "testing/test_env.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A window on one screen whose save dialog answers a given path.
class ReportWindow final : public HeadlessWindowShell {
 public:
  // Returned unchanged by the dialog; empty or blank text plays the user who cancels.
  std::string answer;
  // Keeps the options of each dialog, so a test can count the dialogs and read what they asked.
  std::vector<SaveDialogOptions> asked;

  // The whole report test expects this size and the position below word for word in the [WINDOW]
  // section.
  std::expected<WindowSize, Error> windowSize() override { return WindowSize{1248, 736}; }
  std::expected<std::pair<int, int>, Error> windowPosition() override { return std::pair{16, 32}; }
  std::expected<std::vector<ScreenInfo>, Error> screens() override {
    return std::vector<ScreenInfo>{{.width = 1280,
                                    .height = 800,
                                    .isCurrent = true,
                                    .isPrimary = true,
                                    .physicalWidth = 2560,
                                    .physicalHeight = 1600}};
  }
  std::expected<std::string, Error> saveFileDialog(const SaveDialogOptions& options) override {
    asked.push_back(options);
    return answer;
  }
};

// Matches a complete line, so "OS: linux" is not satisfied by a longer line that merely contains
// it. The first alternative covers the very first line, which has no line feed before it.
bool hasLine(const std::string& text, const std::string& line) {
  return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The whole report on a temporary profile, saved through the bridge as the
// page does it: the real tools, a saved window size, an update cache with a
// private message, the page's metrics and the session's events.
TEST(DiagnosticReport, SavesTheWholeReportThroughTheBridge) {
  testing::ScopedTestEnv env;
  // One variable is unset and one is empty; both must be passed over, so that LANG decides and the
  // report says "de_DE" without the encoding.
  env.set("LC_ALL", std::nullopt);
  env.set("LC_MESSAGES", "");
  env.set("LANG", "de_DE.UTF-8");
  const fs::path state = env.root() / "config/Tarnwick/KAVRIN";
  // Differs from the window's current 1248x736, so a mix-up of saved and current size would show.
  testing::writeFile(state / "window_state.json", "{\n  \"width\": 1600,\n  \"height\": 1000\n}");
  // The message holds a path below the test's home and a link. The values around it must reach the
  // report while these two must not.
  testing::writeFile(state / "update_meta.json",
                     R"({"lastCheckUtc":"2031-03-01T09:00:00Z","lastResult":"update-available",)"
                     R"("lastVersionSeen":"V1.9.25","lastVersionCode":10925,"lastCritical":true,)"
                     R"("lastMessage":"see )" +
                         env.home().string() + R"( and https://example.org"})");

  // The real tools are searched, so the versions below come from programs that actually ran.
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()}});
  ReportWindow shell;
  // The folder is created on the next line because saving does not create folders; the open would
  // fail without it.
  shell.answer = (env.home() / "Berichte" / "report.txt").string();
  fs::create_directories(env.home() / "Berichte");
  app.setContext(&shell);
  // Puts one event into the journal ahead of the report, which makes the report's request event 2
  // and its component check event 3.
  DiagnosticSessionEvent started;
  started.type = DiagnosticSessionEventType::app;
  started.phase = DiagnosticSessionEventPhase::startup;
  started.outcome = DiagnosticSessionEventOutcome::started;
  appendDiagnosticSessionEvent(app, started);
  {
    // The trace is filled under the mutex of the window state, and the block releases it before
    // the bridge calls begin.
    std::lock_guard lock(app.windowStateMu);
    app.windowRestoreTrace.capturedAtUTC = "2031-03-01T08:59:00.5Z";
    app.windowRestoreTrace.phase = WindowRestorePhase::startup;
    app.windowRestoreTrace.targetWidth = 1248;
    app.windowRestoreTrace.targetHeight = 736;
  }

  const auto& table = bridgeTable();
  // A width of 0 and a scale of 8.0001 are refused, each with its own message. The report later
  // has to show the one accepted set, 1232 by 690 at 1.5.
  auto refused = table.call(app, "SetFrontendDiagnosticMetrics", Json::array({0, 600, 1}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Frontend-Abmessungen sind ungültig");
  refused = table.call(app, "SetFrontendDiagnosticMetrics", Json::array({800, 600, 8.0001}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Frontend-Skalierung ist ungültig");
  ASSERT_TRUE(table.call(app, "SetFrontendDiagnosticMetrics", Json::array({1232, 690, 1.5})));

  // Cut to whole seconds, as the file name is; otherwise a save within the same second could seem
  // to lie before this instant.
  const auto before = floor<seconds>(system_clock::now());
  auto answer = table.call(app, "CreateDiagnosticReport", Json::array());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"path", shell.answer}}));

  // One call opens exactly one dialog.
  ASSERT_EQ(shell.asked.size(), 1u);
  const auto& asked = shell.asked[0];
  EXPECT_EQ(asked.title, "KAVRIN-Diagnosebericht speichern");
  EXPECT_EQ(asked.defaultDirectory, "");
  EXPECT_TRUE(std::regex_match(asked.defaultFilename, std::regex(R"(KAVRIN-Diagnostic-\d{8}-\d{6}\.txt)")))
      << asked.defaultFilename;
  EXPECT_EQ(asked.filters, (std::vector<std::pair<std::string, std::string>>{{"Textdatei (*.txt)", "*.txt"}}));

  struct stat st{};
  ASSERT_EQ(::stat(shell.answer.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string report = testing::readFile(shell.answer);

  EXPECT_TRUE(report.starts_with("KAVRIN DIAGNOSTIC REPORT\n========================\nReport schema: 5\n"));
  EXPECT_TRUE(isValidUtf8(report));
  // The temporary root is the start of the path in the update message, so a single unmasked path
  // below it would be found here.
  EXPECT_EQ(report.find(env.root().string()), std::string::npos) << report;
  EXPECT_EQ(report.find("example.org"), std::string::npos);
  // The file name's time and the header's are the same instant.
  const std::string stamp = asked.defaultFilename.substr(18, 15);  // yyyyMMdd-HHmmss
  // Rebuilds the header line from the stamp: "20310301-090507" becomes "2031-03-01T09:05:07Z". The
  // time starts at offset 9 because offset 8 is the dash.
  const std::string created =
      fmt::format("Created UTC: {}-{}-{}T{}:{}:{}Z", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
                  stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2));
  EXPECT_TRUE(hasLine(report, created)) << created;
  // The digits have a fixed width and run from year to second, so comparing the names as text
  // compares the times.
  EXPECT_GE(asked.defaultFilename, diagnosticReportFileName(before));

  // Whole lines, in part fixed words of the report and in part the values set up above. The
  // version and its code are written out here and again in the build identity below, so a new
  // program version has to be entered in both places.
  for (const char* line :
       {"App version: V1.9.24",
        "Base version: V1.9.24",
        "Build stage: release",
        "Test revision: none",
        "Version code: 10924",
        "Channel: stable",
        "Collection: Component probes are local. Update information is read from the local cache; no "
        "update network request is performed.",
        "[ENVIRONMENT]",
        "OS: linux",
        "Process elevated: not-applicable",
        "User locale: de_DE",
        "WebView2 runtime: not-applicable",
        "[WINDOW]",
        "Current position: x=16 y=32 source=vexel-current-monitor",
        "Current logical size: 1248x736",
        "Saved logical size: 1600x1000",
        "Startup restore captured UTC: 2031-03-01T08:59:00.5Z",
        "Screen count: 1",
        "Screen query status: complete",
        "Screen 1: logical=1280x800 physical=2560x1600 primary=true current=true",
        "[INITIAL COMPONENT CHECK]",
        "[TECHNICAL COMPONENT PROBES]",
        "[RELEVANT SESSION EVENTS]",
        "Source: session-ring",
        "[UPDATE CACHE]",
        "Cache state: loaded",
        "Last check UTC: 2031-03-01T09:00:00Z",
        "Last check result: update-available",
        "Latest version seen: V1.9.25",
        "Latest version code: 10925",
        "Critical update: true",
        "Network request performed for this section: false"}) {
    EXPECT_TRUE(hasLine(report, line)) << "missing: " << line;
  }
  // Stops after "linux-", because the architecture depends on the machine that runs the test.
  EXPECT_NE(report.find("Build identity: V1.9.24/10924 stable linux-"), std::string::npos);
  EXPECT_NE(report.find("\nPrivacy: This report intentionally excludes customer-provided content, URLs, media "
                        "names and literal local file paths"),
            std::string::npos);
  // The scale 1.5 is printed with three decimals. The capture time differs from run to run, so the
  // match ends before it.
  EXPECT_NE(report.find("Frontend viewport: innerWidth=1232 innerHeight=690 devicePixelRatio=1.500 captured_utc="),
            std::string::npos);
  // The check the report ran is both first and latest: listed once.
  EXPECT_EQ(report.find("[LATEST COMPONENT CHECK]"), std::string::npos);
  EXPECT_EQ(report.find("[WINDOWS SECURITY CENTER REGISTRATIONS]"), std::string::npos);
  // Only the beginnings are compared, since the versions depend on the installed tools. "Gefunden"
  // is the label as the component check gives it, in German.
  for (const char* tool : {"yt-dlp: state=found label=Gefunden version=", "ffmpeg: state=found", "ffprobe: state=found",
                           "Deno: state=found", "Download backend: state=ready"}) {
    EXPECT_NE(report.find(tool), std::string::npos) << tool;
  }
  // Four probes of the real tools, each with its version.
  EXPECT_EQ(countOf(report, "  phase: complete\n"), 4u) << report;
  // Where the tools lie decides which of the two sources a probe names, so the test asks just that
  // the two together make four.
  EXPECT_EQ(countOf(report, "  source: bundled-tools\n") + countOf(report, "  source: external-or-custom\n"), 4u);
  // A tool that ran but whose version could not be read would be counted here or on the next line.
  EXPECT_EQ(countOf(report, "  recognized_raw_version: unknown\n"), 0u);
  EXPECT_EQ(countOf(report, "  display_version: unknown\n"), 0u);
  EXPECT_EQ(report.find("failure_reason"), std::string::npos);

  // The sections in their order.
  std::size_t last = 0;
  for (const char* heading : {"[ENVIRONMENT]", "[WINDOW]", "[INITIAL COMPONENT CHECK]", "[TECHNICAL COMPONENT PROBES]",
                              "[RELEVANT SESSION EVENTS]", "[UPDATE CACHE]"}) {
    // The two line feeds require an empty line before each heading. Each position must lie behind
    // the previous one, which proves the order as well as the presence.
    const auto at = report.find(std::string("\n\n") + heading + "\n");
    ASSERT_NE(at, std::string::npos) << heading;
    EXPECT_GT(at, last) << heading;
    last = at;
  }

  // The report lists its own request, then the check it ran; its creation
  // with the byte count follows in the ring.
  EXPECT_TRUE(hasLine(report, "Recorded privacy-safe events: 3 (maximum 50)"));
  // The text runs from the end of one event into the number of the next, so it also proves that
  // nothing was recorded between them.
  EXPECT_NE(report.find("type=app phase=startup outcome=started\nEvent 2: "), std::string::npos);
  EXPECT_NE(report.find("type=diagnostic-report phase=requested outcome=requested\nEvent 3: "), std::string::npos);
  EXPECT_NE(report.find("type=component-check phase=result outcome=succeeded components_ready=true "
                        "missing_count=0 invalid_count=0\n"),
            std::string::npos);
  // Read after the call, the journal holds one event more than the report lists: the creation,
  // which is recorded when the text is finished.
  auto events = diagnosticSessionEventsSnapshot(app);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].type, DiagnosticSessionEventType::diagnosticReport);
  EXPECT_EQ(events[1].phase, DiagnosticSessionEventPhase::requested);
  EXPECT_EQ(events[2].type, DiagnosticSessionEventType::componentCheck);
  EXPECT_EQ(events[3].phase, DiagnosticSessionEventPhase::created);
  EXPECT_TRUE(events[3].hasDiagnosticByteCount);
  // The file has as many bytes as the event says, so the text went to disk without being converted
  // or shortened.
  EXPECT_EQ(events[3].diagnosticByteCount, static_cast<std::int64_t>(report.size()));
  // The shell was declared after the app and is destroyed before it, so the app must let go of the
  // pointer first.
  app.setContext(nullptr);
}

TEST(DiagnosticReport, CancelledOrFailedSavesAndAMissingWindow) {
  testing::ScopedTestEnv env;
  // An empty folder in place of the tools folder; this test is about the save and does not depend
  // on tool versions.
  fs::path empty = env.root() / "no-tools";
  fs::create_directories(empty);
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{empty}});
  auto noWindow = bridgeTable().call(app, "CreateDiagnosticReport", Json::array());
  ASSERT_FALSE(noWindow);
  EXPECT_EQ(noWindow.error(), "App-Kontext fehlt");
  // The missing window is noticed before collecting starts, so not even the request is in the
  // journal.
  EXPECT_TRUE(diagnosticSessionEventsSnapshot(app).empty());

  ReportWindow shell;
  app.setContext(&shell);
  // Spaces instead of an empty answer show that the path is trimmed for the cancel check. The
  // result is an object without a path, and no file named after the spaces may appear.
  shell.answer = "   ";
  auto cancelled = bridgeTable().call(app, "CreateDiagnosticReport", Json::array());
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, Json::object());
  EXPECT_FALSE(fs::exists(env.home() / "   "));

  // The parent folder does not exist, so the save fails at its first step. The message names that
  // step, the path and the system's text for the error.
  shell.answer = (env.root() / "missing-folder" / "r.txt").string();
  auto failed = bridgeTable().call(app, "CreateDiagnosticReport", Json::array());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "open " + shell.answer + ": No such file or directory");

  // Each attempt counted as a created report, also the cancelled one.
  std::size_t created = 0;
  for (const auto& e : diagnosticSessionEventsSnapshot(app)) {
    if (e.phase == DiagnosticSessionEventPhase::created) ++created;
  }
  // One for the cancelled and one for the failed save; the call without a window adds none.
  EXPECT_EQ(created, 2u);
  app.setContext(nullptr);
}

// Damaged bytes from a tool and from the locale end up as U+FFFD; the
// report is still made, for the support request too (no window needed).
TEST(DiagnosticReport, InvalidUTF8NeverStopsTheReport) {
  testing::ScopedTestEnv env;
  const fs::path fakes = env.root() / "fakes";
  // The bytes 377 and 376 in octal can occur nowhere in UTF-8. One follows the version on standard
  // output, the other goes to standard error, so both streams carry damage.
  testing::writeFile(fakes / "yt-dlp", "#!/bin/sh\nprintf '2025.01.15\\377\\n'\nprintf 'warn \\376\\n' >&2\n");
  fs::permissions(fakes / "yt-dlp", fs::perms::owner_all);
  // The underscore is no hexadecimal digit and so ends the \xff escape; a letter from a to f in
  // its place would be read as part of it.
  env.set("LC_ALL", "de\xff_DE.UTF-8");
  // The fake folder comes first, so its yt-dlp is taken, while the other tools come from the real
  // folder.
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{fakes, testing::toolsDir()}});

  // The app itself serves as journal, component memory, window state and figures. No shell is
  // given, so this covers the path without a window, and the callback supplies the component check
  // that has not been made yet.
  const std::string report =
      collectReleaseDiagnosticReport(DiagnosticReportSources{.journal = app,
                                                             .components = app,
                                                             .checkComponents = [&app] { CheckComponents(&app); },
                                                             .seams = app.seams(),
                                                             .window = app,
                                                             .figures = app},
                                     system_clock::now());
  EXPECT_TRUE(report.starts_with("KAVRIN DIAGNOSTIC REPORT\n"));
  EXPECT_TRUE(isValidUtf8(report));
  // The three bytes ef bf bd are U+FFFD, one for the one damaged byte; the text on both sides of
  // it is kept.
  EXPECT_TRUE(hasLine(report, "User locale: de\xef\xbf\xbd_DE"));
  EXPECT_TRUE(hasLine(report, "  version_output: 2025.01.15\xef\xbf\xbd"));
  EXPECT_TRUE(hasLine(report, "  recognized_raw_version: 2025.01.15\xef\xbf\xbd"));
  EXPECT_NE(report.find("yt-dlp: state=found label=Gefunden version=2025.01.15\xef\xbf\xbd\n"), std::string::npos);
  EXPECT_EQ(report.find(env.root().string()), std::string::npos);
  // The report also survives the bridge's JSON.
  EXPECT_NO_THROW((void)dumpJson(Json(report)));
}

TEST(DiagnosticReport, CapsTheTextWithTheMarkerWithoutSplittingACharacter) {
  // Each of the 80 probes holds 700 units of three bytes, which makes about 168,000 bytes in all,
  // well over the limit of 131,072.
  auto oversized = [](const std::string& unit) {
    std::vector<DiagnosticComponentProbe> probes(80);
    for (auto& p : probes) {
      p.name = "yt-dlp";
      p.phase = "wait";
      p.stderrOnError = "x";
      for (int i = 0; i < 700; ++i) p.stderrOnError += unit;
    }
    return buildReleaseDiagnosticReportWithDetails(system_clock::now(), {}, {}, std::nullopt, std::nullopt, probes, {},
                                                   {});
  };
  const std::string marker(kDiagnosticReportTruncationMarker);
  // Plain text is cut at exactly 131,040 bytes, the marker fills the rest.
  const auto ascii = oversized("abc");
  // The marker has 32 bytes, so 131,072 - 32 = 131,040 bytes of text remain in front of it.
  ASSERT_EQ(ascii.size(), kDiagnosticReportLimit);
  EXPECT_TRUE(ascii.ends_with("\n\n[REPORT TRUNCATED AT 128 KIB]\n"));
  // The cut may fall behind any of the three letters, depending on the length of the text before
  // it, so one ending is allowed for each.
  EXPECT_TRUE(ascii.substr(0, 131'040).ends_with("abc") || ascii.substr(0, 131'040).ends_with("ab") ||
              ascii.substr(0, 131'040).ends_with("bca"));
  EXPECT_TRUE(ascii.starts_with("KAVRIN DIAGNOSTIC REPORT\n"));

  // Where the cut would split a character, the whole character stays out.
  const auto euros = oversized("\xe2\x82\xac");
  EXPECT_LE(euros.size(), kDiagnosticReportLimit);
  // A euro sign has three bytes. If the cut falls inside one, its first one or two bytes are
  // dropped, so the result may be up to two bytes short of the limit.
  EXPECT_GE(euros.size(), kDiagnosticReportLimit - 2);
  EXPECT_TRUE(euros.ends_with(marker));
  EXPECT_TRUE(isValidUtf8(euros));
  // Without the marker the text has to end in a complete euro sign, which also shows that the cut
  // fell into the long run.
  const std::string body = euros.substr(0, euros.size() - marker.size());
  EXPECT_TRUE(body.ends_with("\xe2\x82\xac")) << "cut inside the euro signs";

  // Without inputs every section reads as missing.
  const auto bare =
      buildReleaseDiagnosticReportWithDetails(system_clock::now(), {}, {}, std::nullopt, std::nullopt, {}, {}, {});
  EXPECT_LT(bare.size(), kDiagnosticReportLimit);
  // The words each section uses when it has no data. "Not available" comes from the initial check;
  // with both snapshots missing, no latest section is written.
  for (const char* line : {"OS: unknown", "Current window state: unavailable", "Saved logical size: not-found",
                           "Startup restore trace: unavailable", "Screen query status: unavailable",
                           "Frontend viewport: unavailable", "Not available", "Not collected in this report context",
                           "Source: component-snapshot-fallback", "Cache state: not-found"}) {
    EXPECT_TRUE(hasLine(bare, line)) << line;
  }
}

TEST(DiagnosticReport, HeaderPiecesAndComponentLines) {
  // The 999 milliseconds are dropped and not rounded, so the name ends in 07 and not in 08.
  EXPECT_EQ(diagnosticReportFileName(sys_days(2031y / 3 / 1) + 9h + 5min + 7s + 999ms),
            "KAVRIN-Diagnostic-20310301-090507.txt");
  // Capitals and surrounding spaces do not matter, and for another system the notice does not
  // mention Windows at all.
  EXPECT_NE(diagnosticCollectionNotice(" Windows ").find("Windows Security Center"), std::string::npos);
  EXPECT_EQ(diagnosticCollectionNotice("linux").find("Windows"), std::string::npos);

  std::string out;
  // This status and the next carry their version in different fields, and both lines show 7.1. The
  // path must not be printed, and the link attached to the version is cut off.
  writeComponentLine(out, "ffmpeg",
                     {ComponentState::found, "Gefunden", "/home/anna/ffmpeg", "7.1-https://b.example/x", ""});
  writeComponentLine(out, "Deno", {ComponentState::found, "Gefunden", "", "", "7.1"});
  // The tab in the label becomes a space, so a value cannot upset the layout of the line. Without
  // a version the line ends after the label.
  writeComponentLine(out, "yt-dlp", {ComponentState::missing, "Fehlt\tjetzt", "", "", ""});
  EXPECT_EQ(out,
            "ffmpeg: state=found label=Gefunden version=7.1\n"
            "Deno: state=found label=Gefunden version=7.1\n"
            "yt-dlp: state=missing label=Fehlt jetzt\n");

  // The check times differ, so both sections are written. The second time also shows that nine
  // decimals are kept as they are.
  ComponentCheckSnapshot first{"2031-03-01T09:00:00Z", 0, {}};
  ComponentCheckSnapshot latest{"2031-03-01T09:10:00.000000001Z", 0, {}};
  const auto both = buildReleaseDiagnosticReportWithDetails(system_clock::now(), {}, {}, first, latest, {}, {}, {});
  EXPECT_NE(both.find("[INITIAL COMPONENT CHECK]\nChecked UTC: 2031-03-01T09:00:00Z\n"), std::string::npos);
  EXPECT_NE(both.find("[LATEST COMPONENT CHECK]\nChecked UTC: 2031-03-01T09:10:00.000000001Z\n"), std::string::npos);
}

TEST(DiagnosticReport, LocaleComesFromTheFirstVariableThatIsSet) {
  testing::ScopedTestEnv env;
  // An empty optional stands for a variable that is not set, in the order in which the variables
  // are asked.
  struct Row {
    std::optional<std::string> all, messages, lang;
    const char* locale;
  };
  // In the first row LC_ALL is set and wins, although nothing is left before its dot; the result
  // is empty and LANG is not asked. In the second row LC_ALL is blank and counts as not set.
  const std::vector<Row> rows = {
      {".UTF-8", std::nullopt, "de_DE.UTF-8", ""},
      {"  ", "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
      {std::nullopt, std::nullopt, "de_AT", "de_AT"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      // Whatever the variable holds passes the privacy sanitiser.
      {"/home/alice/x", std::nullopt, std::nullopt, "<path-redacted>"},
      {std::nullopt, "alice@example.org", std::nullopt, "<email-redacted>"},
      // The machine's own name, in any case.
      {"Bjoerns-Laptop", std::nullopt, std::nullopt, "<host-redacted>"},
      {"bjoerns-laptop.UTF-8", std::nullopt, std::nullopt, "<host-redacted>"},
  };
  // Set before the rows run, so that the last two find the machine's name; one of them writes it
  // in small letters and is masked all the same.
  env.set("HOSTNAME", "Bjoerns-Laptop");
  for (const auto& r : rows) {
    // Each round sets or clears all three variables, so nothing of the row before remains.
    env.set("LC_ALL", r.all);
    env.set("LC_MESSAGES", r.messages);
    env.set("LANG", r.lang);
    EXPECT_EQ(diagnosticUserLocale(), r.locale);
  }
}

// A broken tool in a home named after the user: the report names nothing
// of the user, their folders or their machine, and still shows each tool's
// state and the version of each that works.
TEST(DiagnosticReport, ABrokenToolInTheUsersHomeStillShowsEveryToolsStateAndVersion) {
  testing::ScopedTestEnv env;
  const fs::path home = env.root() / testing::kShapeUserRealName;
  const fs::path apps = home / "Apps";
  // The shell puts the script's own path into $0, so the tool's error message carries the user's
  // home folder, and the script then ends with code 127.
  testing::writeFile(apps / "yt-dlp", "#!/bin/sh\necho \"$0: line 2: python3: command not found\" >&2\nexit 127\n");
  fs::permissions(apps / "yt-dlp", fs::perms::owner_all);
  env.set("HOME", home.string());
  // The login name is given by USER; LOGNAME is removed so that it cannot name a different
  // account.
  env.set("USER", testing::kShapeUserLogin);
  env.set("LOGNAME", std::nullopt);
  // The broken yt-dlp is found first, while the other tools still come from the real folder.
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{apps, testing::toolsDir()}});

  const std::string report =
      collectReleaseDiagnosticReport(DiagnosticReportSources{.journal = app,
                                                             .components = app,
                                                             .checkComponents = [&app] { CheckComponents(&app); },
                                                             .seams = app.seams(),
                                                             .window = app,
                                                             .figures = app},
                                     system_clock::now());
  // The name in several spellings, with umlauts and with "ue", then the folder of the tools and
  // the temporary root.
  for (const std::string& secret :
       std::vector<std::string>{"Jürgen", "Müller", "Juergen", "Mueller", "jürgen", "Apps", env.root().string()}) {
    EXPECT_EQ(report.find(secret), std::string::npos) << secret << "\n" << report;
  }
  // The path is masked and the rest of the message stays, so support can still read that python3
  // is missing.
  EXPECT_TRUE(hasLine(report, "  stderr_on_error: <path-redacted>: line 2: python3: command not found")) << report;
  // Asks for the line but not for a particular state, which this test leaves open.
  EXPECT_NE(report.find("yt-dlp: state="), std::string::npos) << report;
  for (const char* tool :
       {"ffmpeg: state=found label=Gefunden version=", "ffprobe: state=found label=Gefunden version=",
        "Deno: state=found label=Gefunden version="}) {
    const std::size_t at = report.find(tool);
    ASSERT_NE(at, std::string::npos) << tool << "\n" << report;
    // Takes what stands between the prefix and the end of the line; it must not be empty and has
    // to begin with a digit.
    const std::string version = report.substr(at + std::strlen(tool), report.find('\n', at) - at - std::strlen(tool));
    EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version[0]))) << tool << version;
  }
  // The three working tools complete their probes, and the broken one is the single tool without a
  // version.
  EXPECT_EQ(countOf(report, "  phase: complete\n"), 3u) << report;
  EXPECT_EQ(countOf(report, "  display_version: unknown\n"), 1u) << report;
}

// A report made in the home of a user whose names have letters beyond
// ASCII, with a tool that prints a media name in quotes, her name as one
// word and a machine without a dot: none of that shows, every tool's
// version does, and so do the web engine's and GTK's.
TEST(DiagnosticReport, AReportHidesTheUsersWordsAndStillNamesEveryVersion) {
  testing::ScopedTestEnv env;
  const fs::path home = testing::actAsShapeUser(env, testing::kShapeIngrid);
  const fs::path apps = home / "Apps";
  // The version is given to the tool here and has to come back unchanged further down, from among
  // the other things it prints.
  testing::writeNoisyTool(apps / "yt-dlp", "2026.12.06");
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{apps, testing::toolsDir()}});

  const std::string report =
      collectReleaseDiagnosticReport(DiagnosticReportSources{.journal = app,
                                                             .components = app,
                                                             .checkComponents = [&app] { CheckComponents(&app); },
                                                             .seams = app.seams(),
                                                             .window = app,
                                                             .figures = app},
                                     system_clock::now());
  // The words the noisy tool prints, plus the two parts of its path.
  std::vector<std::string> secrets = testing::kNoisyToolSecrets;
  secrets.insert(secrets.end(), {"Apps", env.root().string()});
  for (const std::string& secret : secrets) {
    EXPECT_EQ(report.find(secret), std::string::npos) << secret << "\n" << report;
  }
  // What the tool printed is there, masked, for support to read.
  EXPECT_NE(report.find("Merging formats into \"<path-redacted>\""), std::string::npos) << report;
  // Each form of the user's name is masked on its own, so the sentence around them stays readable.
  EXPECT_NE(report.find("Keine Schreibrechte für <user-redacted> (<user-redacted>, <user-redacted>)"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Could not resolve host: <host-redacted>"), std::string::npos) << report;
  EXPECT_TRUE(hasLine(report, "  recognized_raw_version: 2026.12.06")) << report;
  for (const char* tool :
       {"ffmpeg: state=found label=Gefunden version=", "ffprobe: state=found label=Gefunden version=",
        "Deno: state=found label=Gefunden version="}) {
    const std::size_t at = report.find(tool);
    ASSERT_NE(at, std::string::npos) << tool << "\n" << report;
    // The prefix ends right before the version, so the character behind it has to be a digit and
    // not a mask.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(report[at + std::strlen(tool)]))) << tool << "\n" << report;
  }
  // "webkit2gtk-4.1/2.46.5 gtk+-3.0/3.24.38": each library with its version.
  const std::size_t shell = report.find("\nVexel runtime: webkit2gtk-4.1/");
  ASSERT_NE(shell, std::string::npos) << report;
  const std::string line = report.substr(shell + 1, report.find('\n', shell + 1) - shell - 1);
  const std::size_t gtk = line.find(" gtk+-3.0/");
  ASSERT_NE(gtk, std::string::npos) << line;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[std::strlen("Vexel runtime: webkit2gtk-4.1/")]))) << line;
  // " gtk+-3.0/" has ten characters, so the version begins at gtk + 10. The length is checked
  // first, because the line could end there.
  EXPECT_TRUE(gtk + 10 < line.size() && std::isdigit(static_cast<unsigned char>(line[gtk + 10]))) << line;
  // The library names and numbers with their dots and slashes must not be taken for a host or a
  // path.
  EXPECT_EQ(line.find("redacted"), std::string::npos) << line;
}

// Every shape of a private value, put into every text the report prints
// (whether the environment, the window shell, the component check, a probe
// or the update cache handed it in), leaves nothing of itself in the
// report.
TEST(DiagnosticReport, NoFieldCarriesAPrivateValue) {
  testing::ScopedTestEnv env;

  // The build's own values (web engine, GTK, compiler) are the program's.
  const DiagnosticEnvironmentInfo build = collectDiagnosticEnvironmentInfo();
  // Puts one value into the text fields of every input at once, so a single report shows whether
  // any section lets it through.
  auto reportWith = [&build](const std::string& v) {
    const DiagnosticEnvironmentInfo environment{
        v, v, v, v, v, v, build.windowShellVersion, build.languageRuntimeVersion};
    DiagnosticWindowInfo window;
    // These flags and the ones below mark the data as present; otherwise a section could report it
    // as unavailable and the value would not be tested.
    window.currentSizeAvailable = window.positionAvailable = true;
    window.width = window.height = 640;
    window.positionSource = window.currentCapturedAtUTC = window.screenQueryStatus = v;
    window.restore.capturedAtUTC = "2031-03-01T09:00:00Z";
    window.restore.workAreaSource = v;
    window.restore.appliedAtUTC = window.restore.immediateReadbackAtUTC = v;
    window.restore.appliedVerified = window.restore.immediateReadbackAvailable = true;
    window.frontend.available = true;
    window.frontend.capturedAtUTC = v;
    const ComponentStatus status{ComponentState::invalid, v, v, v, v};
    const ComponentCheckResult result{status, status, status, status, status};
    // The two check times differ, so the builder writes both component sections with the value in
    // them.
    const ComponentCheckSnapshot first{"2031-03-01T09:00:00Z", 0, result};
    const ComponentCheckSnapshot latest{"2031-03-01T09:10:00Z", 0, result};
    DiagnosticComponentProbe probe;
    probe.name = probe.snapshotState = probe.source = probe.location = probe.phase = v;
    probe.rawVersionOutput = probe.recognizedRawVersion = probe.displayVersion = v;
    probe.failureReason = probe.processErrorKind = probe.processErrorDetail = probe.stderrOnError = v;
    DiagnosticUpdateInfo update;
    update.cacheState = update.lastCheckUTC = update.lastResult = update.latestVersionSeen = v;
    return buildReleaseDiagnosticReportWithDetails(system_clock::now(), environment, window, first, latest, {probe}, {},
                                                   update);
  };
  // The report's own words ("media names" in its privacy line) are no leak.
  const std::string plain = reportWith("x");
  for (const auto& c : testing::privacyShapeCases()) {
    // The user of the shape: their login name and a home named after them.
    testing::actAsShapeUser(env, c.user);
    const std::string report = reportWith(c.input);
    for (const std::string& secret : c.secrets) {
      // Compares counts instead of asking for none: a word that stands once in the fixed text may
      // stand there once here too, but not twice.
      EXPECT_EQ(countOf(report, secret), countOf(plain, secret)) << c.shape << ": " << secret << "\n" << report;
    }
  }
}

// The save dialog speaks the page's language; without one it asks in
// German. A cancelled dialog writes nothing and is no failure.
TEST(DiagnosticReport, SaveDialogSpeaksThePagesLanguage) {
  testing::ScopedTestEnv env;
  App app(AppTestSeams{.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()}});
  ReportWindow shell;
  // An empty answer cancels each dialog, so the cases write no file and the answer is an empty
  // object.
  shell.answer = "";
  app.setContext(&shell);
  struct Case {
    Json args;
    const char* title;
    const char* filter;
    const char* accept;
    const char* cancel;
  };
  // English on request, German on request, and German when the page passes no argument at all.
  const Case cases[] = {
      {Json::array({Json{{"language", "en"}}}), "Save KAVRIN diagnostic report", "Text file (*.txt)", "_Save",
       "_Cancel"},
      {Json::array({Json{{"language", "de"}}}), "KAVRIN-Diagnosebericht speichern", "Textdatei (*.txt)", "_Speichern",
       "_Abbrechen"},
      {Json::array(), "KAVRIN-Diagnosebericht speichern", "Textdatei (*.txt)", "_Speichern", "_Abbrechen"},
  };
  for (const auto& c : cases) {
    // Emptied in each round, so the count of one below belongs to this case. The component check
    // is made in the first round and remembered for the following ones.
    shell.asked.clear();
    auto answer = bridgeTable().call(app, "CreateDiagnosticReport", c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, Json::object()) << c.args;
    ASSERT_EQ(shell.asked.size(), 1u);
    const auto& asked = shell.asked[0];
    EXPECT_EQ(asked.title, c.title);
    EXPECT_EQ(asked.filters, (std::vector<std::pair<std::string, std::string>>{{c.filter, "*.txt"}}));
    EXPECT_EQ(asked.acceptLabel, c.accept);
    EXPECT_EQ(asked.cancelLabel, c.cancel);
  }
}

}  // namespace
}  // namespace kavrin
