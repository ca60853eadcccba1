/*
 * Tests the runner from its small helpers up to whole runs. The preflight helpers get hand-built
 * component results and status pairs. The synthetic checks are fed classifiers that call the
 * application's own and then change one thing, which shows which check reacts. Whole runs use a
 * fixture that builds a real application object, opens a progress writer in a scratch folder and
 * reads the records back after closing it. The manifest tests in these runs are skipped by their
 * own flag or by a failed preflight, so the synthetic test is the one that is carried out.
 */
#include "selftest/smoke_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "selftest/smoke_backend.h"
#include "core/app.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Builds a status from its wire word. The lookup result is dereferenced without a check, so the
// word must be one that names a state, such as "found" or "ready". The label is fixed, and it is
// what a row shows when the version is empty.
ComponentStatus tool(const char* word, const char* version, const char* detail = "/opt/tool") {
  const ComponentState state = *wireChoiceFromWord<ComponentState>(word);
  return {.state = state, .label = "Gefunden", .detail = detail, .rawVersion = "raw", .displayVersion = version};
}

TEST(SmokePreflight, ComponentRows) {
  // Mixes two found tools with three unusable ones: one detail names a folder, one is blank and
  // one names the tool that is lacking. Together they reach both forms of the failure message.
  ComponentCheckResult result{
      .ytDlp = tool("found", "2026.12.06"),
      .ffmpeg = tool("found", "5.1.8"),
      .ffprobe = {.state = ComponentState::missing, .label = "Fehlt", .detail = "kein ffprobe in /home/u/bin"},
      .deno = {.state = ComponentState::invalid, .label = "Ungültig", .detail = " "},
      .backend = {.state = ComponentState::missing, .label = "Nicht bereit", .detail = "ffprobe fehlt"}};
  // The keys are spelled differently from the row names on purpose. "FFmpeg" must still reach the
  // ffmpeg row, or the mismatch of 6.0 against 5.1.8 would go unnoticed and the row would pass.
  const std::map<std::string, std::string> expected = {
      {" YT_DLP ", " 2026.12.06 "},  // another spelling of the key, blanks around the value
      {"FFmpeg", "6.0"},
      {"ffprobe", "5.1.8"},  // a missing tool stays at its FAIL from the state
  };
  auto rows = smokeComponentChecks(result, expected);
  // Fatal, because the loop below indexes the expected rows by the size of the actual ones.
  ASSERT_EQ(rows.size(), 5u);
  // The blank detail of Deno trims to nothing, so its message is the bare label without the dash.
  // The ffprobe row shows its state and detail, not the expected 5.1.8, because versions are
  // compared only for usable tools.
  const std::vector<std::tuple<std::string, SmokeStatus, std::string>> want = {
      {"yt-dlp", SmokeStatus::pass, "2026.12.06"},
      {"ffmpeg", SmokeStatus::fail, "erwartet 6.0, gefunden 5.1.8"},
      {"ffprobe", SmokeStatus::fail, "Fehlt – kein ffprobe in /home/u/bin"},  // the folder to look at
      {"Deno", SmokeStatus::fail, "Ungültig"},
      {"Download-Backend", SmokeStatus::fail, "Nicht bereit – ffprobe fehlt"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, std::get<0>(want[i]));
    EXPECT_EQ(rows[i].status, std::get<1>(want[i])) << rows[i].name;
    EXPECT_EQ(rows[i].message, std::get<2>(want[i])) << rows[i].name;
  }
  // The expected version is compared without regard to case.
  ComponentCheckResult ready{.ytDlp = tool("found", "2026.12.06-Nightly"), .backend = tool("ready", "")};
  // The components left out of this result keep their default state, so only rows 0 and 4, yt-dlp
  // and the backend, are asserted.
  auto caseRows = smokeComponentChecks(ready, {{"yt-dlp", "2026.12.06-NIGHTLY"}});
  EXPECT_EQ(caseRows[0].status, SmokeStatus::pass);
  EXPECT_EQ(caseRows[4].status, SmokeStatus::pass);
  EXPECT_EQ(caseRows[4].message, "Gefunden");  // no version: the label
}

TEST(SmokePreflight, OverallStatusAndLabels) {
  struct Case {
    SmokeStatus preflight;
    SmokeStatus tests;
    SmokeStatus overall;
  };
  // The pairs pin the ranking: error above fail, fail above blocked, blocked above pass. Fail and
  // error appear in both orders, which shows that the worse status wins whichever side it comes
  // from.
  const Case cases[] = {
      {SmokeStatus::pass, SmokeStatus::blocked, SmokeStatus::blocked},
      {SmokeStatus::fail, SmokeStatus::blocked, SmokeStatus::fail},
      {SmokeStatus::pass, SmokeStatus::pass, SmokeStatus::pass},
      {SmokeStatus::fail, SmokeStatus::error, SmokeStatus::error},
      {SmokeStatus::error, SmokeStatus::fail, SmokeStatus::error},
      {SmokeStatus::blocked, SmokeStatus::blocked, SmokeStatus::blocked},
  };
  for (const auto& c : cases)
    EXPECT_EQ(smokeOverallStatus(c.preflight, c.tests), c.overall)
        << smokeStatusWord(c.preflight) << smokeStatusWord(c.tests);

  // The source is trimmed and then upper-cased, so " orf " becomes "ORF".
  EXPECT_EQ(smokeTestProgressLabel({.source = " orf ", .kind = SmokeTestKind::collection, .mode = DownloadMode::audio}),
            "ORF · Sammlung · Audio");
  EXPECT_EQ(smokeTestProgressLabel({.source = "youtube", .kind = SmokeTestKind::single, .mode = DownloadMode::video}),
            "YOUTUBE · Einzeltitel · Video");
  // A test whose words name nothing (a skipped one) is labelled as a single video.
  EXPECT_EQ(smokeTestProgressLabel({.source = "vimeo", .kindWord = "odd"}), "VIMEO · Einzeltitel · Video");
}

// Keeps the order of the checks, so comparing the list pins their sequence as well as their names.
std::vector<std::string> names(const std::vector<SmokeCheck>& checks) {
  std::vector<std::string> out;
  for (const auto& c : checks) out.push_back(c.name);
  return out;
}

TEST(SmokeSynthetic, TheApplicationsClassificationPassesAllFourteenChecks) {
  // These are byte counts, not characters. They pin the fixed texts, so an edit that changes a
  // length shows up here before the classification is looked at.
  ASSERT_EQ(kSmokeBotText.size(), 130u);
  ASSERT_EQ(kSmokeDamagedBotText.size(), 174u);
  SmokeRunner runner;  // no progress stream: records are dropped
  SmokeTestResult result = runner.runSyntheticSourceErrorTest();
  EXPECT_EQ(result.id, "synthetic-source-errors");
  EXPECT_EQ(result.source, "local");
  EXPECT_EQ(result.kind, "synthetic");
  EXPECT_EQ(result.mode, "classification");
  // Fourteen names: four for the bot text, one for its damaged form, four for the separation of
  // the media libraries and five for the age restriction. A renamed, missing or reordered check
  // fails here.
  EXPECT_EQ(
      names(result.checks),
      (std::vector<std::string>{"YouTube-Bot-Klassifizierung", "Wiederholungsverhalten", "Öffentliche Bot-Meldung",
                                "Technische Details", "YouTube-Bot-Meldung mit beschädigtem Apostroph",
                                "Quellenabgrenzung ARD", "Quellenabgrenzung ZDF", "Quellenabgrenzung ORF",
                                "Quellenabgrenzung Arte", "Jugendschutz-Klassifizierung", "Jugendschutz-Wiederholung",
                                "Jugendschutz-Bericht", "Jugendschutz-Hinweis", "Jugendschutz-Abgrenzung"}));
  for (const auto& check : result.checks)
    EXPECT_EQ(check.status, SmokeStatus::pass) << check.name << ": " << check.message;
  EXPECT_EQ(result.status, SmokeStatus::pass);
  EXPECT_EQ(result.message, "Lokale Quellenfehler-Klassifizierung erfolgreich.");
  EXPECT_EQ(result.checks[0].message, "YOUTUBE_BOT_CHECK · Quelle youtube");
  // A test that ran has a start time; a skipped one leaves it empty.
  EXPECT_FALSE(result.startedAtUtc.empty());
}

// A classification that differs from the application's in one way: the
// checks must catch exactly that.
SmokeSourceErrorClassifier alteredClassifier(std::function<void(std::string_view, SourceErrorInfo&)> alter) {
  // The change is captured by value, because the returned classifier outlives this function's
  // parameter.
  return [alter](std::string_view link, std::string_view output, std::string_view detail) {
    SourceErrorInfo info = ClassifySourceError(link, output, detail);
    // The change runs after the real classification and also gets the link, so it can single out
    // one source or react to the code already found.
    alter(link, info);
    return std::optional<SourceErrorInfo>(info);
  };
}

// Returns a reference into the given list. Callers pass temporaries, which live until the end of
// the full expression, so the result must be used there and not stored.
const SmokeCheck& named(const std::vector<SmokeCheck>& checks, const std::string& name) {
  for (const auto& c : checks) {
    if (c.name == name) return c;
  }
  // Neither pass nor fail, so a check that is absent breaks an expectation of either. It is static
  // because a reference to it is returned.
  static const SmokeCheck none{"missing", SmokeStatus::skip, "", ""};
  return none;
}

TEST(SmokeSynthetic, ChecksCatchAWrongClassification) {
  auto onPlatform = [](std::string_view link) { return link.find("youtube") != std::string_view::npos; };

  // Captures the link test above by reference, so this classifier may only be used inside this
  // test's body.
  auto cookies = alteredClassifier([&](std::string_view link, SourceErrorInfo& info) {
    if (onPlatform(link)) info.Message += " Melde dich mit COOKIES an.";
  });
  EXPECT_EQ(named(smokeSyntheticYouTubeBotChecks(kSmokeBotText, cookies), "Öffentliche Bot-Meldung").status,
            SmokeStatus::fail);

  // The raw tool text belongs in the technical details. Copied into the public message, it must
  // trip the same check as the hint to log in.
  auto copiesRaw = alteredClassifier([&](std::string_view link, SourceErrorInfo& info) {
    if (onPlatform(link)) info.Message += "\n" + std::string(kSmokeBotText);
  });
  auto raw = smokeSyntheticYouTubeBotChecks(kSmokeBotText, copiesRaw);
  EXPECT_EQ(named(raw, "Öffentliche Bot-Meldung").status, SmokeStatus::fail);
  EXPECT_EQ(named(raw, "Öffentliche Bot-Meldung").message,
            "Öffentliche Meldung ist nicht quellenkonform oder enthält Anmeldehinweise.");

  // Only the automatic flag is changed; the "retryable=true" in the expected message comes from
  // the real classification. Being retryable is fine for the bot error, retrying by itself is not.
  auto autoRetry = alteredClassifier([](std::string_view, SourceErrorInfo& info) { info.AutoRetryable = true; });
  EXPECT_EQ(named(smokeSyntheticYouTubeBotChecks(kSmokeBotText, autoRetry), "Wiederholungsverhalten").message,
            "retryable=true, autoRetryable=true");

  auto noDetails = alteredClassifier([](std::string_view, SourceErrorInfo& info) { info.TechnicalDetails.clear(); });
  EXPECT_EQ(named(smokeSyntheticYouTubeBotChecks(kSmokeBotText, noDetails), "Technische Details").message,
            "Rohfehler fehlt in den technischen Details.");

  // A classifier without a result. The bot checks stop at a single check, as the later ones would
  // have nothing to read, while the isolation checks still give a row for each source and the
  // damaged-text check falls back to the unknown error.
  SmokeSourceErrorClassifier nothing = [](std::string_view, std::string_view, std::string_view) {
    return std::optional<SourceErrorInfo>();
  };
  auto none = smokeSyntheticYouTubeBotChecks(kSmokeBotText, nothing);
  // Fatal, since the next line reads the first element.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].message, "Produktive Klassifizierung lieferte kein Ergebnis.");
  EXPECT_EQ(named(smokeSyntheticMediathekIsolationChecks(kSmokeBotText, nothing), "Quellenabgrenzung ZDF").message,
            "Bot-Text wurde der Mediathek fälschlich als YouTube-Fehler zugeordnet.");
  EXPECT_EQ(smokeSyntheticDamagedBotCheck(nothing).message, "UNKNOWN_SOURCE_ERROR: Unbekannter Quellenfehler.");

  // Changes the code only where the application found no known cause for an ARD link. The source
  // stays "ard", which is why the message pairs the bot code with that source, and ZDF must still
  // pass.
  auto ardAsBot = alteredClassifier([](std::string_view link, SourceErrorInfo& info) {
    if (link.find("ardmediathek") != std::string_view::npos && info.Code == kErrUnknownSource) {
      info.Code = kErrYouTubeBotCheck;
    }
  });
  auto isolation = smokeSyntheticMediathekIsolationChecks(kSmokeBotText, ardAsBot);
  EXPECT_EQ(named(isolation, "Quellenabgrenzung ARD").status, SmokeStatus::fail);
  EXPECT_EQ(named(isolation, "Quellenabgrenzung ARD").message,
            "Code YOUTUBE_BOT_CHECK · Quelle ard · öffentliche Meldung nicht sauber getrennt");
  EXPECT_EQ(named(isolation, "Quellenabgrenzung ZDF").status, SmokeStatus::pass);

  // Adds a broadcast hour to the ORF message alone. The code is untouched, so the hint check fails
  // while the classification check still passes.
  auto orfAgeText = alteredClassifier([](std::string_view link, SourceErrorInfo& info) {
    if (link.find("orf.at") != std::string_view::npos && info.Code == kErrAgeRestricted) info.Message += " Ab 22 Uhr.";
  });
  auto age = smokeSyntheticAgeRestrictionChecks(orfAgeText);
  EXPECT_EQ(named(age, "Jugendschutz-Hinweis").status, SmokeStatus::fail);
  EXPECT_EQ(named(age, "Jugendschutz-Hinweis").message, "Öffentlicher Jugendschutz-Hinweis ist nicht quellenneutral.");
  EXPECT_EQ(named(age, "Jugendschutz-Klassifizierung").status, SmokeStatus::pass);

  // Goes by the technical details instead of the link: a text that merely mentions
  // "age-restricted" is turned into an age error, as if the warning had been the cause.
  auto warningIsAge = alteredClassifier([](std::string_view, SourceErrorInfo& info) {
    if (info.TechnicalDetails.find("age-restricted") != std::string::npos) info.Code = kErrAgeRestricted;
  });
  EXPECT_EQ(named(smokeSyntheticAgeRestrictionChecks(warningIsAge), "Jugendschutz-Abgrenzung").message,
            "Alterswarnung wurde fälschlich als Fehlerursache verwendet.");

  // The test's status is its worst check, its message the first failure.
  SmokeRunner runner;
  // Must be set before the test runs. This classifier breaks one check, so the result's message is
  // that check's name, a colon and its own message.
  runner.classifySourceError = cookies;
  SmokeTestResult result = runner.runSyntheticSourceErrorTest();
  EXPECT_EQ(result.status, SmokeStatus::fail);
  EXPECT_EQ(result.message,
            "Öffentliche Bot-Meldung: Öffentliche Meldung ist nicht quellenkonform oder enthält Anmeldehinweise.");
}

// The whole run against a real application object that finds the built
// tools; its progress stream is read back.
class RunnerRun : public ::testing::Test {
 protected:
  // Clears the variable first, since a value inherited from the caller's environment would fail
  // the tool source check and skip the manifest's tests.
  void SetUp() override {
    env.set("KAVRIN_ALLOW_PATH_TOOLS", std::nullopt);
    run = env.root() / "run";
    fs::create_directories(run);
    AppTestSeams seams;
    // Points the application at the test tools, so that the component checks can pass.
    seams.toolSearchDirs = std::vector<fs::path>{testing::toolsDir()};
    application = makeSmokeApplication(seams);
    auto opened = SmokeProgressWriter::open(run.string());
    ASSERT_TRUE(opened);
    writer = std::move(*opened);
    // The runner holds plain pointers into the application and the writer, both owned by this
    // fixture.
    runner.backend = &application->backend();
    runner.progress = writer.get();
  }

  // Closes the writer before reading, so call it after the last run whose records are wanted. Each
  // line of the stream is parsed as one JSON value.
  std::vector<Json> records() {
    (void)writer->close();
    std::vector<Json> out;
    std::istringstream in(testing::readFile(run / "progress.jsonl"));
    std::string line;
    while (std::getline(in, line)) out.push_back(parseJsonText(line));
    return out;
  }

  testing::ScopedTestEnv env;
  fs::path run;
  std::unique_ptr<SmokeApplication> application;
  std::unique_ptr<SmokeProgressWriter> writer;
  // Declared last and so destroyed first, before the writer and the application it points to.
  SmokeRunner runner;
};

TEST_F(RunnerRun, SkippedTestsAndTestPositions) {
  // Built in code with odd words kept in place, to see that skipped results carry them unchanged:
  // "Single" keeps its capital and " audio" its blank.
  SmokeManifest manifest{.schemaVersion = 1, .suite = "quick", .expectedKavrinVersion = "V1.9.24"};
  manifest.tests = {
      {.id = "later", .skip = true, .skipReason = "  Quelle gesperrt  ", .source = "vimeo", .kindWord = "odd"},
      {.id = "two",
       .skip = true,
       .source = "ard",
       .kindWord = "Single",
       .modeWord = " audio",
       .kind = SmokeTestKind::single,
       .mode = DownloadMode::audio}};
  const auto start = SmokeClock::now();
  SmokeReport report = runner.run(manifest, "m.json", "RUN", start);
  // The preflight has to pass in full here; otherwise the skips below could come from it and not
  // from the tests' own flags.
  for (const auto& check : report.preflight)
    EXPECT_EQ(check.status, SmokeStatus::pass) << check.name << ": " << check.message;
  EXPECT_EQ(report.preflight[0].message, "V1.9.24");
  EXPECT_EQ(report.preflight[1].message, "Nur installierte KAVRIN-Payload");
  EXPECT_EQ(report.kavrinVersion, "V1.9.24");
  EXPECT_EQ(report.hostOs, "linux");
  // The synthetic test plus the two from the manifest.
  ASSERT_EQ(report.tests.size(), 3u);
  EXPECT_EQ(report.tests[0].id, "synthetic-source-errors");
  const SmokeTestResult& skipped = report.tests[1];
  EXPECT_EQ(skipped.status, SmokeStatus::skip);
  // The reason is trimmed, unlike the source, kind and mode words.
  EXPECT_EQ(skipped.message, "Quelle gesperrt");
  EXPECT_EQ(skipped.source, "vimeo");  // as written
  EXPECT_EQ(skipped.kind, "odd");
  EXPECT_EQ(report.tests[2].kind, "Single");
  EXPECT_EQ(report.tests[2].mode, " audio");
  EXPECT_EQ(skipped.startedAtUtc, "");
  EXPECT_TRUE(skipped.checks.empty());
  EXPECT_EQ(report.status, SmokeStatus::pass);  // the synthetic test's status
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_EQ(report.startedAtUtc, formatSmokeTimeUtc(start));

  auto progress = records();
  std::vector<std::string> starts;
  for (const auto& r : progress) {
    if (r["kind"] == "test") {
      starts.push_back(r["testId"].get<std::string>() + " " + std::to_string(r["testIndex"].get<int>()) + "/" +
                       std::to_string(r["testTotal"].get<int>()) + " " + r["detail"].get<std::string>());
    }
  }
  // The first manifest test has index 0 and is shown as 2/3, the second as 3/3, after the
  // synthetic test at 1/3. The kind word "odd" falls back to the label of a single title.
  EXPECT_EQ(starts, (std::vector<std::string>{
                        "synthetic-source-errors 1/3 LOKAL · synthetische Quellenfehler · ohne Netzwerk und Download",
                        "later 2/3 VIMEO · Einzeltitel · Video", "two 3/3 ARD · Einzeltitel · Audio"}));
  std::vector<std::string> phases;
  // A record without a phase is read as an empty one instead of throwing.
  for (const auto& r : progress) phases.push_back(r["kind"].get<std::string>() + ":" + r.value("phase", ""));
  // Two suite records frame the preflight. Each test then has a start and a result, skipped ones
  // included, and only the synthetic one has stages between them.
  EXPECT_EQ(phases, (std::vector<std::string>{"suite:Vorprüfung", "suite:Vorprüfung", "test:Start",
                                              "stage:Bot-Klassifizierung", "stage:Quellenabgrenzung", "result:Ergebnis",
                                              "test:Start", "result:Ergebnis", "test:Start", "result:Ergebnis"}));
}

TEST_F(RunnerRun, AFailedPreflightSkipsEnabledTestsButStillRunsTheSyntheticOne) {
  struct Case {
    const char* label;
    std::string expectedVersion;
    bool pathTools;
    std::string versionMessage;
  };
  // Each case breaks exactly one preflight check: the first the version, the second the source of
  // the tools with the version left right.
  const Case cases[] = {
      {"other revision", "V1.9.24-T1", false, "erwartet V1.9.24-T1, gefunden V1.9.24"},
      {"path tools", "V1.9.24", true, "V1.9.24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Set before the run, which asks for this setting during its preflight. The else branch clears
    // it again for cases without path tools.
    env.set("KAVRIN_ALLOW_PATH_TOOLS", c.pathTools ? std::optional<std::string>("1") : std::nullopt);
    SmokeManifest manifest{.schemaVersion = 1, .expectedKavrinVersion = c.expectedVersion};
    // Not marked as skipped, so the failed preflight is the one thing that keeps it from running.
    manifest.tests = {{.id = "live",
                       .source = "youtube",
                       .kindWord = "single",
                       .modeWord = "video",
                       .kind = SmokeTestKind::single,
                       .mode = DownloadMode::video}};
    // The same runner serves both cases; each run sets the test position and total anew.
    SmokeReport report = runner.run(manifest, "m.json", "RUN", SmokeClock::now());
    EXPECT_EQ(report.preflight[0].message, c.versionMessage);
    EXPECT_EQ(report.preflight[0].status, c.pathTools ? SmokeStatus::pass : SmokeStatus::fail);
    if (c.pathTools) {
      EXPECT_EQ(report.preflight[1].status, SmokeStatus::fail);
      EXPECT_EQ(report.preflight[1].message,
                "KAVRIN_ALLOW_PATH_TOOLS ist aktiv; installierte Komponenten wären nicht eindeutig geprüft.");
    }
    ASSERT_EQ(report.tests.size(), 2u);
    // The synthetic test needs no installed tools and runs whatever the preflight says.
    EXPECT_EQ(report.tests[0].status, SmokeStatus::pass);
    EXPECT_EQ(report.tests[1].status, SmokeStatus::skip);
    EXPECT_EQ(report.tests[1].message, "Preflight-Prüfung ist fehlgeschlagen.");
    // The tests themselves end in pass and skip, so the fail comes from the preflight and brings
    // exit code 1.
    EXPECT_EQ(report.status, SmokeStatus::fail);
    EXPECT_EQ(report.exitCode, 1);
  }
}

}  // namespace
}  // namespace kavrin
