/*
 * Pins how self-test results are rated, worded and written as JSON, so that a change to a status
 * word, a fixed sentence or a key shows up as a failing test. The first tests cover the ranking:
 * the worst status of a list, its exit code, the message that explains it and the rating of a
 * provider's failure text. The next ones cover the text cleaning, and how a source error becomes a
 * check whose details pass through that same cleaning. The last one compares whole JSON texts, so
 * the order of keys counts as much as their values.
 */
#include "selftest/smoke_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selftest/smoke_messages.h"

namespace kavrin {
namespace {

// Names the checks "Check 1", "Check 2" and so on in list order, so an expected "Check 3" below
// means the third entry. Technical details stay empty.
std::vector<SmokeCheck> checks(std::initializer_list<std::pair<SmokeStatus, const char*>> statusAndMessage) {
  std::vector<SmokeCheck> out;
  int n = 0;
  for (const auto& [status, message] : statusAndMessage) {
    out.push_back({"Check " + std::to_string(++n), status, message, ""});
  }
  return out;
}

TEST(SmokeStatus, WorstOfChecksAndTests) {
  struct Case {
    std::vector<SmokeStatus> statuses;
    SmokeStatus worst;
  };
  // The empty list and the all-SKIP list both give PASS, although SKIP ranks below it: PASS is the
  // floor of the result. In BLOCKED, FAIL, BLOCKED the worst stands in the middle, so taking the
  // first or the last status would fail here.
  const Case cases[] = {
      {{}, SmokeStatus::pass},
      {{SmokeStatus::skip, SmokeStatus::skip}, SmokeStatus::pass},
      {{SmokeStatus::pass, SmokeStatus::blocked, SmokeStatus::pass}, SmokeStatus::blocked},
      {{SmokeStatus::blocked, SmokeStatus::fail, SmokeStatus::blocked}, SmokeStatus::fail},
      {{SmokeStatus::fail, SmokeStatus::error}, SmokeStatus::error},
  };
  // The same statuses go through both functions, once as checks and once as tests, so the two
  // ratings can't drift apart.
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
  // Exit codes don't follow the rank: FAIL ranks above BLOCKED but exits with 1 against 2, and
  // SKIP, the lowest rank, shares 64 with ERROR.
  EXPECT_EQ(smokeExitCode(SmokeStatus::pass), 0);
  EXPECT_EQ(smokeExitCode(SmokeStatus::fail), 1);
  EXPECT_EQ(smokeExitCode(SmokeStatus::blocked), 2);
  EXPECT_EQ(smokeExitCode(SmokeStatus::error), 64);
  EXPECT_EQ(smokeExitCode(SmokeStatus::skip), 64);
  EXPECT_EQ(worseSmokeStatus(SmokeStatus::fail, SmokeStatus::fail), SmokeStatus::fail);
  // SKIP has rank 0 and PASS rank 1, so a skipped item does not pull a passed one down.
  EXPECT_EQ(worseSmokeStatus(SmokeStatus::pass, SmokeStatus::skip), SmokeStatus::pass);
  // Each status has its word and rank.
  const std::pair<SmokeStatus, std::string_view> words[] = {{SmokeStatus::skip, "SKIP"},
                                                            {SmokeStatus::pass, "PASS"},
                                                            {SmokeStatus::blocked, "BLOCKED"},
                                                            {SmokeStatus::fail, "FAIL"},
                                                            {SmokeStatus::error, "ERROR"}};
  // The index doubles as the expected rank, so the table above must stay in rank order.
  for (std::size_t rank = 0; rank < std::size(words); ++rank) {
    EXPECT_EQ(smokeStatusWord(words[rank].first), words[rank].second);
    EXPECT_EQ(smokeStatusRank(words[rank].first), static_cast<int>(rank));
  }
}

TEST(SmokeStatus, FirstProblemMessageNamesTheFirstWorstCheck) {
  // The BLOCKED check comes earlier but ranks lower, and of the two FAIL checks the first wins:
  // "Check 3", with the blanks around its message trimmed.
  EXPECT_EQ(firstSmokeProblemMessage(checks({{SmokeStatus::pass, "ok"},
                                             {SmokeStatus::blocked, "b"},
                                             {SmokeStatus::fail, " kaputt "},
                                             {SmokeStatus::fail, "x"}})),
            "Check 3: kaputt");
  // A blank message leaves the bare name, with no colon after it.
  EXPECT_EQ(firstSmokeProblemMessage(checks({{SmokeStatus::blocked, "  "}})), "Check 1");
  // Built by hand, since the helper can't give a check a blank name.
  EXPECT_EQ(firstSmokeProblemMessage({{" ", SmokeStatus::fail, "nur Text", ""}}), "nur Text");
  // PASS and SKIP are no problems, so neither "ok" nor "s" may show up in the result.
  EXPECT_EQ(firstSmokeProblemMessage(checks({{SmokeStatus::pass, "ok"}, {SmokeStatus::skip, "s"}})),
            "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.");
  EXPECT_EQ(firstSmokeProblemMessage({}), "Smoke-Test konnte nicht erfolgreich abgeschlossen werden.");
}

TEST(SmokeStatus, ProviderErrorMarkers) {
  struct Case {
    const char* text;
    SmokeStatus status;
  };
  // Case and surrounding blanks don't matter, and a marker may stand anywhere in the text. The
  // empty text rates FAIL: a failure is BLOCKED only when its text points to an outside cause.
  const Case cases[] = {
      {"ERROR: HTTP Error 429: Too Many Requests", SmokeStatus::blocked},
      {"  Sign in to confirm you're not a bot ", SmokeStatus::blocked},
      {"The uploader has not made this video available in your COUNTRY", SmokeStatus::blocked},
      {"Dieses Video ist nicht verfügbar", SmokeStatus::blocked},
      {"DIESES VIDEO IST NICHT VERFÜGBAR", SmokeStatus::blocked},  // lower-cased beyond ASCII
      {"download-timeout nach geo-Sperre", SmokeStatus::fail},      // FAIL markers win
      {"Requested format is not available", SmokeStatus::fail},
      {"Postprocessing: ffmpeg exited with code 1", SmokeStatus::fail},
      {"", SmokeStatus::fail},
  };
  for (const auto& c : cases) EXPECT_EQ(smokeStatusForProviderError(c.text), c.status) << c.text;
}

TEST(SmokeMessages, SummaryAndCleanMessage) {
  EXPECT_EQ(smokeSafeSummary(" \t "), "Medieninformationen erkannt.");
  EXPECT_EQ(smokeSafeSummary("  Titel "), "Titel");
  // "ä" takes two bytes in UTF-8, so this title has 200 code points in 400 bytes. The limit counts
  // code points: 160 stay, which is 320 bytes, and the ellipsis comes on top. A cut by bytes would
  // keep only 80 letters.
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
  // Cleaning works line by line: a credential replaces its whole line, "header" before "bearer"
  // included, while the neighbouring lines stay. A carriage return ends a line too, runs of blanks
  // shrink to one and blank lines go, so the download progress text becomes three lines. The near
  // misses hold the rule back: "keyint=250" contains "key" but does not end in it, and "tokens are
  // fine" has no value.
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
  // Without any error details the check still fails, under the unknown-error code, so a missing
  // cause can't pass as success.
  SmokeCheck none = smokeCheckForSourceError("Analyse", std::nullopt);
  EXPECT_EQ(none.name, "Analyse");
  EXPECT_EQ(none.status, SmokeStatus::fail);
  EXPECT_EQ(none.message, "UNKNOWN_SOURCE_ERROR: Unbekannter Quellenfehler.");

  struct Case {
    const char* code;
    SmokeStatus status;
  };
  // BLOCKED is for codes where the source withholds the content; an unknown error, an unavailable
  // component or an incomplete collection rates FAIL.
  const Case cases[] = {
      {"GEO_BLOCKED", SmokeStatus::blocked},        {"DRM_PROTECTED", SmokeStatus::blocked},
      {"AGE_RESTRICTED", SmokeStatus::blocked},     {"CONTENT_PRIVATE", SmokeStatus::blocked},
      {"CONTENT_REMOVED", SmokeStatus::blocked},    {"YOUTUBE_BOT_CHECK", SmokeStatus::blocked},
      {"UNKNOWN_SOURCE_ERROR", SmokeStatus::fail},  {"COMPONENT_UNAVAILABLE", SmokeStatus::fail},
      {"COLLECTION_INCOMPLETE", SmokeStatus::fail},
  };
  for (const auto& c : cases) {
    // The looked-up code is dereferenced unchecked, so each word in the table must be one that
    // SourceErrorCode knows.
    SourceErrorInfo error{.Code = *wireChoiceFromWord<SourceErrorCode>(c.code),
                          .Source = "youtube",
                          .Message = " Gesperrt. ",
                          .TechnicalDetails = "ERROR: \x1b[1mx\x1b[0m\ncookie: secret"};
    SmokeCheck check = smokeCheckForSourceError("Folge", error);
    EXPECT_EQ(check.status, c.status) << c.code;
    EXPECT_EQ(check.message, std::string(c.code) + ": Gesperrt.");
    // The details go through the cleaning as well: the escape sequences vanish and the cookie line
    // is replaced.
    EXPECT_EQ(check.technicalDetails, "ERROR: x\n<credentials-redacted>");
  }
  // With no message, a fixed sentence follows the code, so the text never ends at the colon.
  SourceErrorInfo empty{.Code = kErrGeoBlocked, .Source = "ard"};
  EXPECT_EQ(smokeCheckForSourceError("x", empty).message, "GEO_BLOCKED: Quelle konnte nicht verarbeitet werden.");
}

TEST(SmokeResults, JsonLeavesOutOnlyWhatMayBeEmpty) {
  SmokeTestResult skipped{.id = "a", .source = "ard", .kind = "single", .mode = "video", .status = SmokeStatus::skip};
  // The empty message, the two zero counts and the empty file list are left out, while the empty
  // start time, the zero duration and the empty checks array are written.
  EXPECT_EQ(dumpJson(toJson(skipped)),
            R"({"id":"a","source":"ard","kind":"single","mode":"video","status":"SKIP","startedAtUtc":"",)"
            R"("durationMillis":0,"checks":[]})");

  // The copy keeps the SKIP status, which is why the expected text still says so despite the
  // checks and files.
  SmokeTestResult ran = skipped;
  ran.message = "m";
  ran.detectedCollectionEntries = 3;
  ran.checks = {{"c", SmokeStatus::pass, "", "d"}};
  // Zero is treated field by field: a size of 0 is written, but a width or duration of 0 is left
  // out. The thumbnail flag is written even when false.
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
  // An empty list must come out as an empty array, not as null.
  EXPECT_TRUE(json["tests"].is_array());
  EXPECT_TRUE(json["preflight"].is_array());

  // Every status is written as its word, the report's as the checks' and
  // the tests'.
  report = {.kavrinVersion = "V1.9.24",
            .suite = "quick",
            .status = SmokeStatus::blocked,
            .exitCode = 2,
            .preflight = {{"p", SmokeStatus::fail, "", ""}, {"q", SmokeStatus::error, "", ""}},
            .tests = {{.id = "t", .status = SmokeStatus::pass}}};
  // The statuses are written as set, not worked out again: the report stays BLOCKED although its
  // preflight holds an ERROR, which ranks higher.
  EXPECT_EQ(dumpJson(toJson(report)),
            R"({"schemaVersion":1,"runnerVersion":"1","kavrinVersion":"V1.9.24","suite":"quick","manifestName":"",)"
            R"("manifestSha256":"","runId":"","processId":0,"hostOs":"","hostArch":"","status":"BLOCKED",)"
            R"("exitCode":2,"startedAtUtc":"","finishedAtUtc":"","durationMillis":0,)"
            R"("preflight":[{"name":"p","status":"FAIL"},{"name":"q","status":"ERROR"}],)"
            R"("tests":[{"id":"t","source":"","kind":"","mode":"","status":"PASS","startedAtUtc":"",)"
            R"("durationMillis":0,"checks":[]}]})");
}

}  // namespace
}  // namespace kavrin
