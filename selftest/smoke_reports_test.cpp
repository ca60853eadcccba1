/*
 * Checks the report builders against one hand-made report and the file writers against a real run
 * folder. The builder tests change single values of sampleReport and compare exact text or search
 * for fragments, so its contents and the order of its checks, tests and files are part of what
 * they expect. The ReportFiles fixture adds a folder with an ownership marker for the current
 * process, which the writers demand before they store anything.
 */
#include "selftest/smoke_reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/json.h"
#include "selftest/smoke_paths.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Shared by all tests here and compared in full by TextRendering, so a changed value has to be
// changed there too. Status and exit code are set by hand and agree with smokeExitCode, which
// gives 1 for fail.
SmokeReport sampleReport() {
  SmokeReport r;
  r.kavrinVersion = "V1.9.24";
  r.suite = "quick";
  r.manifestName = "m.json";
  r.manifestSha256 = std::string(64, 'a');
  r.runId = "20260101-000000-" + std::string(32, 'b');
  r.processId = 42;
  r.hostOs = "linux";
  r.hostArch = "amd64";
  r.status = SmokeStatus::fail;
  r.exitCode = 1;
  r.startedAtUtc = "2026-01-01T00:00:00Z";
  r.finishedAtUtc = "2026-01-01T00:00:05Z";
  r.durationMillis = 5000;
  // One check has a message and no details, the other details and no message. The second shows
  // that an empty message also leaves out the colon after the name.
  r.preflight = {{"KAVRIN-Version", SmokeStatus::pass, "V1.9.24", ""},
                 {"yt-dlp", SmokeStatus::fail, "", "zeile 1\nzeile 2\nzeile 3"}};
  SmokeTestResult test{.id = "yt-1",
                       .source = "youtube",
                       .kind = "single",
                       .mode = "video",
                       .status = SmokeStatus::fail,
                       .message = "Format: <falsch> & 'anders'"};
  test.checks = {{"Name <b>", SmokeStatus::pass, "it's \"fine\"", ""},
                 {"Download", SmokeStatus::fail, "kaputt", "a\nb"}};
  // The second file has no requested video quality and must therefore appear in neither report's
  // quality section.
  test.files = {{.name = "a.mp4",
                 .requestedVideoQuality = "720p",
                 .sourceVideoQuality = "1080p",
                 .expectedVideoQuality = "720p",
                 .actualVideoQuality = "720p"},
                {.name = "b.mp3"}};
  // A test with no message, checks or files: its text form is the status line alone.
  SmokeTestResult skipped{
      .id = "s", .source = "ard", .kind = "collection", .mode = "audio", .status = SmokeStatus::skip};
  // The position matters: later tests reach the failed test as tests[0] and the skipped one as
  // tests[1].
  r.tests = {test, skipped};
  return r;
}

// Compares the whole report, so indents, blank lines and the order of the sections are fixed along
// with the values.
TEST(SmokeReports, TextRendering) {
  EXPECT_EQ(buildSmokeTextReport(sampleReport()),
            "KAVRIN SMOKE TEST\n"
            "=================\n"
            "Status: FAIL\n"
            "KAVRIN: V1.9.24\n"
            "Suite: quick\n"
            "Plattform: linux/amd64\n"
            "Lauf: 20260101-000000-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
            "\n"
            "Preflight\n"
            "[PASS] KAVRIN-Version: V1.9.24\n"
            "[FAIL] yt-dlp\n"
            "  Technische Details (bereinigt):\n"
            "    zeile 1\n"
            "    zeile 2\n"
            "    zeile 3\n"
            "\n"
            "Tests\n"
            "[FAIL] yt-1 (youtube/single/video)\n"
            "  Format: <falsch> & 'anders'\n"
            "  [PASS] Name <b>: it's \"fine\"\n"
            "  [FAIL] Download: kaputt\n"
            "    Technische Details (bereinigt):\n"
            "      a\n"
            "      b\n"
            "  Qualität a.mp4: Quelle 1080p · angefordert 720p · erwartet 720p · Datei 720p\n"
            "[SKIP] s (ard/collection/audio)\n");
}

TEST(SmokeReports, HtmlIsSelfContainedAndEscapesEveryValue) {
  SmokeReport report = sampleReport();
  report.suite = "<script>alert(1)</script>";
  // Removes the preflight details so that the failed download check is left with the only details
  // block, which the count further down depends on.
  report.preflight[1].technicalDetails.clear();
  report.tests[0].checks[1].technicalDetails = "x<y";
  const std::string html = buildSmokeHTMLReport(report);
  EXPECT_TRUE(html.starts_with("<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\">"))
      << html.substr(0, 80);
  EXPECT_TRUE(html.ends_with("</main></body></html>"));
  EXPECT_EQ(html.find('\n'), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  // With the next two, makes sure that the page loads nothing from outside: no scripts or images
  // by src, no linked files and no imported styles.
  EXPECT_EQ(html.find("src="), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"PASS\">PASS</td><td>Name &lt;b&gt;</td><td>it&#39;s &#34;fine&#34;</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>Format: &lt;falsch&gt; &amp; &#39;anders&#39;</p>"), std::string::npos);
  EXPECT_NE(
      html.find("<details><summary>Technische Details (bereinigt)</summary>"
                "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere;max-width:75vw\">x&lt;y</pre></details>"),
      std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"FAIL\">FAIL</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2>yt-1 <span class=\"FAIL\">FAIL</span></h2>"), std::string::npos);
  // Only the check with details has a details block.
  EXPECT_EQ(html.find("<details>"), html.rfind("<details>"));
  // The quality table appears for the video test only.
  EXPECT_EQ(html.find("Videoqualität je Datei"), html.rfind("Videoqualität je Datei"));
  EXPECT_NE(html.find("<tr><td>a.mp4</td><td>1080p</td><td>720p</td><td>720p</td><td>720p</td></tr>"),
            std::string::npos);
  // The line feed at the end stays, because folding breaks is the work of smokeReportLine and not
  // of the escaping.
  EXPECT_EQ(smokeHTMLEscape("a&b'c<d>e\"f\n"), "a&amp;b&#39;c&lt;d&gt;e&#34;f\n");
}

// Every value of the text and HTML reports is one line without control
// characters: a manifest's skip reason cannot forge a passing test, and no
// escape sequence or NUL reaches the files.
TEST(SmokeReports, EveryValueIsOneLineWithoutControlCharacters) {
  // If its line feeds survived, the second line would read like the status line of a passed test.
  const std::string forged = "wartet\n[PASS] zdf-live (zdf/single/video)\n  Smoke-Test erfolgreich.";
  // Each case changes a fresh sample report through set and names what must then be found in both
  // outputs.
  struct Case {
    const char* label;
    std::function<void(SmokeReport&)> set;
    std::string textLine;  // the line the value stands on in report.txt
    std::string htmlPart;  // its form in report.html
  };
  // Removing ESC takes away only that one character, so the rest of a colour sequence stays as
  // plain text, as in "[31mrot!". The explicit length of 10 is needed there because the string
  // would otherwise end at the NUL.
  const Case cases[] = {
      {"skip reason", [&](SmokeReport& r) { r.tests[1].message = forged; },
       "  wartet [PASS] zdf-live (zdf/single/video) Smoke-Test erfolgreich.",
       "<p>wartet [PASS] zdf-live (zdf/single/video) Smoke-Test erfolgreich.</p>"},
      {"suite with a colour and a NUL", [](SmokeReport& r) { r.suite = std::string("\x1b[31mrot\0!", 10); },
       "Suite: [31mrot!", " · Suite [31mrot!</p>"},
      {"source, kind and mode of a skipped test",
       [](SmokeReport& r) {
         // Carriage return and line feed are two breaks in a row but yield one blank.
         r.tests[1].source = "ard\r\n[PASS] x";
         // The literal is split because a hex escape takes every hex digit that follows: "\x07b"
         // would be the single character 0x7b.
         r.tests[1].kind =
             "a\x07"
             "b";
         // Split for the same reason, as the 2 would be read as part of the escape. U+009B is
         // dropped while U+2028 becomes a blank, which leaves "2J z".
         r.tests[1].mode =
             "\xc2\x9b"
             "2J\xe2\x80\xa8"
             "z";  // C1 CSI, line separator
       },
       "[SKIP] s (ard [PASS] x/ab/2J z)", "<p>ard [PASS] x · ab · 2J z</p>"},
      {"check name, message and a technical detail line",
       [](SmokeReport& r) {
         // Only line feeds split details into lines, so the carriage return is folded and "x\ry"
         // stays on one line as "x y". The two tabs shrink to one blank.
         r.tests[0].checks[1] = {"Down\vload", SmokeStatus::fail, "kaputt\t\tganz", "x\ry\x1b[0m"};
       },
       "  [FAIL] Down load: kaputt ganz\n    Technische Details (bereinigt):\n      x y[0m",
       "<td>Down load</td><td>kaputt ganz<details><summary>Technische Details (bereinigt)</summary>"
       "<pre style=\"white-space:pre-wrap;overflow-wrap:anywhere;max-width:75vw\">x y[0m</pre>"},
      {"a file name and bytes that are no UTF-8", [](SmokeReport& r) { r.tests[0].files[0].name = "a\nb\xff.mp4"; },
       "  Qualität a b\xef\xbf\xbd.mp4: Quelle 1080p", "<tr><td>a b\xef\xbf\xbd.mp4</td>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SmokeReport report = sampleReport();
    c.set(report);
    const std::string text = buildSmokeTextReport(report);
    const std::string html = buildSmokeHTMLReport(report);
    // The leading line feed requires the value's line to begin exactly there. What follows
    // textLine is not compared, so a case may give only the start of its line.
    EXPECT_NE(text.find("\n" + c.textLine), std::string::npos) << text;
    EXPECT_NE(html.find(c.htmlPart), std::string::npos) << html;
    // Line feeds are the text report's own line ends and the only control bytes allowed; the HTML
    // report has none at all.
    for (unsigned char ch : text) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << int(ch);
    for (unsigned char ch : html) EXPECT_GE(ch, 0x20) << int(ch);
    // Needs its own search: in UTF-8 this control is made of two bytes above 0x20, which the byte
    // loops let through.
    EXPECT_EQ(html.find("\xc2\x9b"), std::string::npos);
    // Each test still starts exactly one line with its status.
    std::size_t testLines = 0;
    // Counts lines that start with a bracket after the Tests heading. Preflight lines come before
    // the heading and checks of a test are indented, so neither is counted and the result must be
    // 2.
    for (std::size_t at = 0; (at = text.find("\n[", at)) != std::string::npos; ++at) {
      if (at > text.find("\nTests\n")) ++testLines;
    }
    EXPECT_EQ(testLines, report.tests.size());
  }
  // Lines of the details stay lines, in both reports.
  SmokeReport report = sampleReport();
  const std::string html = buildSmokeHTMLReport(report);
  EXPECT_NE(html.find("75vw\">a&#10;b</pre>"), std::string::npos);
  EXPECT_EQ(html.find('\n'), std::string::npos);
}

// Gives each test a run folder that the writers accept: the folder's name, the report and the
// marker all carry the same run id.
class ReportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = env.root() / "w" / "RunnerBibliothek";
    report = sampleReport();
    // Replaces the fixed id of the sample with a newly made one before the folder path is derived
    // from it.
    report.runId = makeSmokeRunId(SmokeClock::now(), {});
    run = root / report.runId;
    fs::create_directories(run);
    // The marker names this process. A test that needs a folder of another owner overwrites it.
    testing::writeFile(run / ".kavrin-smoke-owned.json",
                       smokeOwnerMarkerText(report.runId, ::getpid(), SmokeClock::now(), "V1.9.24"));
  }
  testing::ScopedTestEnv env;
  fs::path root;
  fs::path run;
  SmokeReport report;
};

TEST_F(ReportFiles, WritesPrivateFilesAndTheMarkerLast) {
  // A report left from before with a wide mode ends up private too.
  testing::writeFile(run / "report.txt", "old old old old old old old old");
  fs::permissions(run / "report.txt", fs::perms(0644));
  ASSERT_FALSE(writeSmokeReports(run.string(), root.string(), report));
  ASSERT_FALSE(writeSmokeCompletionResult(run.string(), root.string(), report));
  for (const char* name : {"report.json", "report.txt", "report.html", "result.json"}) {
    struct stat st{};
    ASSERT_EQ(::stat((run / name).c_str(), &st), 0) << name;
    // The mask keeps the permission, set-id and sticky bits and removes the file type, so the mode
    // must be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  EXPECT_FALSE(fs::exists(run / "result.json.tmp"));
  EXPECT_EQ(testing::readFile(run / "report.txt"), buildSmokeTextReport(report));
  const std::string json = testing::readFile(run / "report.json");
  // Exactly one line feed ends the file: the one added after dumpJson.
  EXPECT_TRUE(json.ends_with("}\n") && !json.ends_with("\n\n"));
  EXPECT_EQ(parseJsonText(json), toJson(report));
  EXPECT_NE(json.find("\n  \"schemaVersion\": 1,"), std::string::npos);  // two-space indentation

  const std::string result = testing::readFile(run / "result.json");
  EXPECT_TRUE(result.ends_with("}\n") && !result.ends_with("\n\n"));
  // Fixes the order of the keys as well as the values. The process id is the sample's 42 and not
  // the id of the running test, which shows that it is taken from the report.
  EXPECT_EQ(result,
            "{\n"
            "  \"schema\": \"kavrin-smoke-result/v1\",\n"
            "  \"runId\": \"" +
                report.runId +
                "\",\n"
                "  \"processId\": 42,\n"
                "  \"appVersion\": \"V1.9.24\",\n"
                "  \"manifestSha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"startedAtUtc\": \"2026-01-01T00:00:00Z\",\n"
                "  \"completedAtUtc\": \"2026-01-01T00:00:05Z\",\n"
                "  \"exitCode\": 1,\n"
                "  \"reportHtml\": \"report.html\"\n"
                "}\n");
}

TEST_F(ReportFiles, NothingIsWrittenIntoAFolderThatIsNotThisRunsOwn) {
  // Same run id but a different process id, so the marker no longer matches this process.
  testing::writeFile(run / ".kavrin-smoke-owned.json",
                     smokeOwnerMarkerText(report.runId, ::getpid() + 1, SmokeClock::now(), "V1.9.24"));
  auto error = writeSmokeReports(run.string(), root.string(), report);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "Smoke-Test-Besitzmarker passt nicht zum Laufordner");
  EXPECT_TRUE(writeSmokeCompletionResult(run.string(), root.string(), report));
  // The folder still holds the marker alone, so neither writer left a report or a temporary file.
  EXPECT_EQ(testing::namesIn(run), std::set<std::string>{".kavrin-smoke-owned.json"});
}

TEST_F(ReportFiles, AReportPathTakenByALinkIsNotFollowed) {
  const fs::path target = env.root() / "victim.txt";
  testing::writeFile(target, "keep");
  // The link takes the name of the second report, which lets the test see both sides of the
  // failure: the JSON file stored before it and the HTML file never started.
  fs::create_symlink(target, run / "report.txt");
  auto error = writeSmokeReports(run.string(), root.string(), report);
  ASSERT_TRUE(error);
  EXPECT_EQ(testing::readFile(target), "keep");
  EXPECT_TRUE(fs::exists(run / "report.json"));   // written before
  EXPECT_FALSE(fs::exists(run / "report.html"));  // skipped after the failure
}

}  // namespace
}  // namespace kavrin
