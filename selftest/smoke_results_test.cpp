#include "selftest/smoke_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selftest/smoke_messages.h"

namespace kavrin {
namespace {

std::vector<SmokeCheck> checks(std::initializer_list<std::pair<const char*, const char*>> statusAndMessage) {
  std::vector<SmokeCheck> out;
  int n = 0;
  for (const auto& [status, message] : statusAndMessage) {
    out.push_back({"Check " + std::to_string(++n), status, message, ""});
  }
  return out;
}

TEST(SmokeStatus, WorstOfChecksAndTests) {
  struct Case {
    std::vector<std::string> statuses;
    std::string worst;
  };
  const Case cases[] = {
      {{}, "PASS"},
      {{"SKIP", "SKIP"}, "PASS"},
      {{"PASS", "BLOCKED", "PASS"}, "BLOCKED"},
      {{"BLOCKED", "FAIL", "BLOCKED"}, "FAIL"},
      {{"FAIL", "ERROR"}, "ERROR"},
      {{"PASS", "weird"}, "PASS"},  // unknown words rank like SKIP
  };
  for (const auto& c : cases) {
    std::vector<SmokeCheck> cs;
    std::vector<SmokeTestResult> ts;
    for (const auto& s : c.statuses) {
      cs.push_back({"n", s, "", ""});
      ts.push_back({.id = "t", .status = s});
    }
    EXPECT_EQ(smokeStatusFromChecks(cs), c.worst) << ::testing::PrintToString(c.statuses);
    EXPECT_EQ(smokeStatusFromTests(ts), c.worst) << ::testing::PrintToString(c.statuses);
  }
  EXPECT_EQ(smokeExitCode("PASS"), 0);
  EXPECT_EQ(smokeExitCode("FAIL"), 1);
  EXPECT_EQ(smokeExitCode("BLOCKED"), 2);
  EXPECT_EQ(smokeExitCode("ERROR"), 64);
  EXPECT_EQ(smokeExitCode("SKIP"), 64);
  EXPECT_EQ(worseSmokeStatus("FAIL", "FAIL"), "FAIL");
  EXPECT_EQ(worseSmokeStatus("PASS", "SKIP"), "PASS");
}

TEST(SmokeStatus, FirstProblemMessageNamesTheFirstWorstCheck) {
  EXPECT_EQ(firstSmokeProblemMessage(checks({{"PASS", "ok"}, {"BLOCKED", "b"}, {"FAIL", " kaputt "}, {"FAIL", "x"}})),
            "Check 3: kaputt");
  EXPECT_EQ(firstSmokeProblemMessage(checks({{"BLOCKED", "  "}})), "Check 1");
  EXPECT_EQ(firstSmokeProblemMessage({{" ", "FAIL", "nur Text", ""}}), "nur Text");
  EXPECT_EQ(firstSmokeProblemMessage(checks({{"PASS", "ok"}, {"SKIP", "s"}})),
            "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.");
  EXPECT_EQ(firstSmokeProblemMessage({}), "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.");
}

TEST(SmokeStatus, ProviderErrorMarkers) {
  struct Case {
    const char* text;
    const char* status;
  };
  const Case cases[] = {
      {"ERROR: HTTP Error 429: Too Many Requests", "BLOCKED"},
      {"  Sign in to confirm you're not a bot ", "BLOCKED"},
      {"The uploader has not made this video available in your COUNTRY", "BLOCKED"},
      {"Dieses Video ist nicht verfügbar", "BLOCKED"},
      {"DIESES VIDEO IST NICHT VERFÜGBAR", "BLOCKED"},  // lower-cased beyond ASCII
      {"download-timeout nach geo-Sperre", "FAIL"},      // FAIL markers win
      {"Requested format is not available", "FAIL"},
      {"Postprocessing: ffmpeg exited with code 1", "FAIL"},
      {"", "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(smokeStatusForProviderError(c.text), c.status) << c.text;
}

TEST(SmokeMessages, SummaryAndCleanMessage) {
  EXPECT_EQ(smokeSafeSummary(" \t "), "Medieninformationen erkannt.");
  EXPECT_EQ(smokeSafeSummary("  Titel "), "Titel");
  std::string longTitle;
  for (int i = 0; i < 200; ++i) longTitle += "ä";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "ä";
  EXPECT_EQ(smokeSafeSummary(longTitle), cut + "…");
  EXPECT_EQ(smokeSafeSummary(cut), cut);  // exactly 160 code points stay whole

  EXPECT_EQ(smokeCleanMessage(""), "Keine technische Meldung verfügbar.");
  EXPECT_EQ(smokeCleanMessage("  "), "Keine technische Meldung verfügbar.");
  // The report stays on the machine: it names the path, link or host to
  // fix, as one line of valid UTF-8.
  EXPECT_EQ(smokeCleanMessage(" Fehler in /home/anna/Videos/x.mp4\n\tvon https://nas-keller:8080/a \xff "),
            "Fehler in /home/anna/Videos/x.mp4 von https://nas-keller:8080/a \xef\xbf\xbd");
}

TEST(SmokeMessages, TechnicalDetailsCleaning) {
  struct Case {
    std::string raw;
    std::string cleaned;
  };
  const Case cases[] = {
      {"Authorization: Bearer abc.def\nok line", "<credentials-redacted>\nok line"},
      {"header bearer  xyz", "<credentials-redacted>"},
      {"token=deadbeef", "<credentials-redacted>"},
      {"\"access_token\": \"x\"", "<credentials-redacted>"},
      {"Set-Cookie: a=b", "<credentials-redacted>"},
      {"API-KEY = 1", "<credentials-redacted>"},
      {"\x1b[0;31mERROR:\x1b[0m kaputt", "ERROR: kaputt"},
      {"[download]  10%\r[download]  20%\r\n\n  \nfertig", "[download] 10%\n[download] 20%\nfertig"},
      // The same rule as the texts that leave the machine: any header whose
      // name ends in key or token, any pair whose name says pass.
      {"X-Auth-Token: 123\nproxy-authorization: Basic dXNlcjpzZWNyZXQ=",
       "<credentials-redacted>\n<credentials-redacted>"},
      {"db_pass=hunter2", "<credentials-redacted>"},
      {"Use --cookies-from-browser for authentication.", "Use --cookies-from-browser for authentication."},
      {"x264 keyint=250 tokenizer ok", "x264 keyint=250 tokenizer ok"},
      {"the bearer", "the bearer"},  // no value after the word
      {"tokens are fine", "tokens are fine"},
      // What the user must fix stays named.
      {"ERROR: cannot write /home/anna/Filme/x.mp4\nCould not resolve host: nas-keller",
       "ERROR: cannot write /home/anna/Filme/x.mp4\nCould not resolve host: nas-keller"},
  };
  for (const auto& c : cases) EXPECT_EQ(smokeTechnicalDetails(c.raw), c.cleaned) << c.raw;
}

TEST(SmokeMessages, SourceErrorCheck) {
  SmokeCheck none = smokeCheckForSourceError("Analyse", std::nullopt);
  EXPECT_EQ(none.name, "Analyse");
  EXPECT_EQ(none.status, "FAIL");
  EXPECT_EQ(none.message, "UNKNOWN_SOURCE_ERROR: Unbekannter Quellenfehler.");

  struct Case {
    const char* code;
    const char* status;
  };
  const Case cases[] = {
      {"GEO_BLOCKED", "BLOCKED"},       {"DRM_PROTECTED", "BLOCKED"},      {"AGE_RESTRICTED", "BLOCKED"},
      {"CONTENT_PRIVATE", "BLOCKED"},   {"CONTENT_REMOVED", "BLOCKED"},    {"YOUTUBE_BOT_CHECK", "BLOCKED"},
      {"UNKNOWN_SOURCE_ERROR", "FAIL"}, {"COMPONENT_UNAVAILABLE", "FAIL"}, {"COLLECTION_INCOMPLETE", "FAIL"},
  };
  for (const auto& c : cases) {
    SourceErrorInfo error{.Code = *wireChoiceFromWord<SourceErrorCode>(c.code),
                          .Source = "youtube",
                          .Message = " Gesperrt. ",
                          .TechnicalDetails = "ERROR: \x1b[1mx\x1b[0m\ncookie: secret"};
    SmokeCheck check = smokeCheckForSourceError("Folge", error);
    EXPECT_EQ(check.status, c.status) << c.code;
    EXPECT_EQ(check.message, std::string(c.code) + ": Gesperrt.");
    EXPECT_EQ(check.technicalDetails, "ERROR: x\n<credentials-redacted>");
  }
  SourceErrorInfo empty{.Code = kErrGeoBlocked, .Source = "ard"};
  EXPECT_EQ(smokeCheckForSourceError("x", empty).message, "GEO_BLOCKED: Quelle konnte nicht verarbeitet werden.");
}

TEST(SmokeResults, JsonLeavesOutOnlyWhatMayBeEmpty) {
  SmokeTestResult skipped{.id = "a", .source = "ard", .kind = "single", .mode = "video", .status = "SKIP"};
  EXPECT_EQ(dumpJson(toJson(skipped)),
            R"({"id":"a","source":"ard","kind":"single","mode":"video","status":"SKIP","startedAtUtc":"",)"
            R"("durationMillis":0,"checks":[]})");

  SmokeTestResult ran = skipped;
  ran.message = "m";
  ran.detectedCollectionEntries = 3;
  ran.checks = {{"c", "PASS", "", "d"}};
  ran.files = {{.name = "f.mp4", .type = "Video", .container = "MP4", .sizeBytes = 0, .height = 360}};
  EXPECT_EQ(
      dumpJson(toJson(ran)),
      R"({"id":"a","source":"ard","kind":"single","mode":"video","status":"SKIP","message":"m",)"
      R"("detectedCollectionEntries":3,"startedAtUtc":"","durationMillis":0,)"
      R"("checks":[{"name":"c","status":"PASS","technicalDetails":"d"}],)"
      R"("files":[{"name":"f.mp4","type":"Video","container":"MP4","sizeBytes":0,"height":360,"thumbnail":false}]})");

  SmokeReport report;
  Json json = toJson(report);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "runnerVersion", "kavrinVersion", "suite", "manifestName",
                                            "manifestSha256", "runId", "processId", "hostOs", "hostArch", "status",
                                            "exitCode", "startedAtUtc", "finishedAtUtc", "durationMillis", "preflight",
                                            "tests"}));
  EXPECT_TRUE(json["tests"].is_array());
  EXPECT_TRUE(json["preflight"].is_array());
}

}  // namespace
}  // namespace kavrin
