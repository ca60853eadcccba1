// The steps of a download job before and around its tool, with a fake
// yt-dlp where the platform's answer cannot come from a local server: the
// fixed refusals, the re-probe's outcomes, stops that come before the tool
// starts, and a tool that floods its output.
#include "download/download_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <sys/stat.h>

#include <fmt/format.h>

#include "download/close_handshake.h"
#include "download/name_limit.h"
#include "download/saved_queue.h"
#include "download/storage_failures.h"
#include "download/abandoned_downloads.h"
#include "download/progress_events.h"
#include "download/run_control.h"
#include "download/staging.h"
#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"
#include "testing/fake_ytdlp.h"
#include "testing/recording_shell.h"
#include "testing/scratch_volume.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

const std::string kYouTube = "https://www.youtube.com/watch?v=abcdefghijk";

class StepsBench {
 public:
  StepsBench() : fake(env.root() / "fake-tools") { restart(); }
  ~StepsBench() { app->setContext(nullptr); }

  // A new application object, as the program's next start has: nothing of
  // the last one's memory, the same folders. `publishRate` slows a copy
  // into a target folder on another file system down to that many bytes
  // per second.
  void restart(std::uint64_t publishRate = 0) {
    if (app) app->setContext(nullptr);
    AppTestSeams seams;
    seams.toolSearchDirs = std::vector<fs::path>{fake.dir(), testing::toolsDir()};
    seams.programPath = testing::kavrinCallPath().string();
    seams.publishBytesPerSecond = publishRate;
    app = std::make_unique<App>(std::move(seams));
    app->setContext(&shell);
  }

  Json request(std::int64_t jobId, const std::string& url) const {
    return {{"jobId", jobId},
            {"runToken", "run-" + std::to_string(jobId)},
            {"url", url},
            {"title", "Titel"},
            {"targetDir", (env.root() / "Ziel").string()},
            {"mode", "video"},
            {"videoFormat", "mkv"},
            {"videoQuality", "best"},
            {"pattern", "{title}"},
            {"conflictRule", "number"}};
  }
  Json call(std::string_view method, Json args) {
    auto answer = bridgeTable().call(*app, method, args);
    EXPECT_TRUE(answer) << method << ": " << answer.error();
    return answer ? *answer : Json();
  }
  Json download(const Json& request) { return call("DownloadMedia", Json::array({request})); }
  Json lastEvent(std::int64_t jobId) const {
    Json last;
    for (const auto& e : shell.events()) {
      if (e.name == kDownloadProgressEventName && e.payload.value("jobId", std::int64_t{0}) == jobId) last = e.payload;
    }
    return last;
  }
  bool waitForPhase(std::int64_t jobId, std::string_view phase) const {
    return testing::waitUntil(
        [&] {
          const Json last = lastEvent(jobId);
          return last.is_object() && last.value("phase", "") == phase;
        },
        std::chrono::seconds(30));
  }
  std::vector<fs::path> stagingFolders() const {
    std::vector<fs::path> out;
    for (const auto& name : testing::sortedNames(env.tmp())) {
      if (name.starts_with("KAVRIN-download-")) out.push_back(env.tmp() / name);
    }
    return out;
  }
  // The staging folder that a download call of the fake was given.
  static std::string stagingOf(const std::vector<std::string>& call) {
    for (std::size_t i = 0; i + 1 < call.size(); ++i) {
      if (call[i] == "--paths" && call[i + 1].starts_with("temp:")) return call[i + 1].substr(5);
    }
    return {};
  }
  // Saving the queue at close switched on, as the page does at its start.
  void saveQueue() {
    call("GetSavedQueue", Json::array());
    call("SetQueuePersistence", Json::array({true}));
  }
  Json savedState() const {
    return parseJsonText(testing::readFile(env.root() / "config" / "Tarnwick" / "KAVRIN" / "queue" / "state.json"));
  }
  // The end of a program that is told to terminate: the termination hook
  // waits for the downloads and writes the queue, then the shutdown stops
  // them for good, writes what changed and releases the queue. The waits
  // are short here: the runs outlast them.
  void terminate() {
    CancelSource first(std::chrono::milliseconds(300));
    (void)app->downloadRuns().pauseDownloadsForClose(first.token());
    EXPECT_TRUE(app->downloadRuns().writeQueueForTermination());
    CancelSource second(std::chrono::seconds(1));
    (void)app->downloadRuns().stopDownloadsForClose(second.token());
  }
  void shutDown() {
    EXPECT_TRUE(app->downloadRuns().rewriteQueueAfterShutdown());
    app->downloadRuns().releaseQueueStore();
  }

  // Calls of the fake that downloaded (not the probes).
  int downloadCalls() const {
    int n = 0;
    for (const auto& call : fake.calls()) {
      if (std::find(call.begin(), call.end(), "--progress-template") != call.end()) ++n;
    }
    return n;
  }

  testing::ScopedTestEnv env;
  testing::FakeYtDlp fake;
  testing::RecordingWindowShell shell;
  std::unique_ptr<App> app;
};

// Refusals before any tool runs: each a result, no child, no folder.
TEST(DownloadJobSteps, RefusalsBeforeTheTool) {
  StepsBench bench;
  const fs::path file = bench.env.root() / "eine Datei";
  testing::writeFile(file, "x");
  struct Case {
    std::string name;
    Json change;
    std::string message;  // a prefix
    std::string refusal;  // the link's refusal, "" for none
  };
  const Case cases[] = {
      {"blank link", {{"url", "   "}}, "Bitte zuerst eine Quelle eingeben.", ""},
      {"option as link", {{"url", "--exec=touch /tmp/x"}}, "Der eingegebene Link ist ungültig.", "invalid"},
      {"bad pattern", {{"pattern", "{title}/{artist}"}}, "", ""},
      {"target under a file",
       {{"targetDir", (file / "Ziel").string()}, {"analysisValidated", true}},
       "Der Zielordner konnte nicht erstellt werden: Ein Teil seines Pfads ist eine Datei oder fehlt; der Download "
       "wurde nicht gestartet. Wähle einen anderen Zielordner.",
       ""},
  };
  std::int64_t jobId = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = bench.request(++jobId, "https://example.org/clip.mp4");
    for (const auto& [k, v] : c.change.items()) request[k] = v;
    const Json result = bench.download(request);
    EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
    EXPECT_FALSE(result.value("canceled", false));
    EXPECT_FALSE(result.value("message", "").empty());
    EXPECT_TRUE(result.value("message", "").starts_with(c.message)) << result.value("message", "");
    EXPECT_EQ(result.value("refusal", ""), c.refusal) << dumpJson(result);
    EXPECT_FALSE(result.contains("outputDir")) << dumpJson(result);
  }
  EXPECT_TRUE(bench.fake.calls().empty());

  // A missing folder on a read-only drive: the cause and what to do, in
  // words of the program's own ("mkdir …: Read-only file system" is the
  // debug log's), which the page translates.
  testing::ScratchVolume stick(bench.env.root() / "stick", "1m");
  if (stick.skipReason().empty() && stick.remount("1m", /*readOnly=*/true)) {
    Json request = bench.request(150, "https://example.org/clip.mp4");
    request["targetDir"] = (stick.path() / "Neu").string();
    request["analysisValidated"] = true;
    const Json refused = bench.download(request);
    EXPECT_EQ(refused.value("message", ""),
              "Der Zielordner konnte nicht erstellt werden. Das Laufwerk ist schreibgeschützt; der Download wurde "
              "nicht gestartet. Wähle ein beschreibbares Laufwerk oder hebe den Schreibschutz auf.")
        << dumpJson(refused);
  } else {
    ADD_FAILURE() << "no read-only drive here: " << stick.skipReason();
  }
  EXPECT_TRUE(bench.fake.calls().empty());

  // The system's temporary folder cannot take the job's staging folder:
  // the cause in words, the target folder named for the page.
  {
    const char* before = std::getenv("TMPDIR");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    bench.env.set("TMPDIR", (file / "tmp").string());
    Json request = bench.request(160, "https://example.org/clip.mp4");
    const fs::path target = bench.env.root() / "Ziel";
    request["targetDir"] = target.string();
    request["analysisValidated"] = true;
    const Json refused = bench.download(request);
    bench.env.set("TMPDIR", kept);
    EXPECT_EQ(refused.value("message", ""),
              "Der temporäre Download-Ordner konnte nicht erstellt werden; der Download wurde nicht gestartet. Prüfe "
              "den temporären Ordner des Systems (TMPDIR) und versuche es dann erneut.")
        << dumpJson(refused);
    EXPECT_EQ(refused.value("outputDir", ""), target.string()) << dumpJson(refused);
  }
  EXPECT_TRUE(bench.fake.calls().empty());

  // The application is closing: no staging folder is taken.
  {
    const testing::DownloadRunsAccess state{bench.app->downloadRuns()};
    const auto lock = state.lock();
    state.downloadsClosing() = true;
  }
  const Json closing = bench.download(bench.request(200, "https://example.org/clip.mp4"));
  EXPECT_EQ(closing.value("canceled", false), true);
  EXPECT_EQ(closing.value("message", ""), kDownloadClosingResultText);
  EXPECT_EQ(closing.value("outcome", ""), "paused");
  EXPECT_TRUE(bench.fake.calls().empty());
}

// The re-probe of a link that was not analysed: stopping codes end the job
// without an output folder, DRM-only formats and live links are refused,
// and any other probe failure lets the job download without a payload.
TEST(DownloadJobSteps, TheReprobeDecidesBeforeTheDownload) {
  StepsBench bench;
  const std::string drmOnly =
      R"({"id":"d","title":"Geschützt","formats":[{"format_id":"dash-1","url":"https://example.org/d.mpd",)"
      R"("protocol":"http_dash_segments","vcodec":"avc1.4d401f","acodec":"none","has_drm":true}]})";
  const std::string live = R"({"id":"l","title":"Live","is_live":true,"live_status":"is_live","formats":[]})";
  bench.fake.setRules(Json::array({
      testing::fakeRule({"--dump-single-json"},
                        "watch?v=", {testing::fakeStderrFile("ytdlp_errors/youtube_age_restricted.txt")}, 1),
      testing::fakeRule({"--dump-single-json"}, "drm.example", {testing::fakeStdout(drmOnly)}, 0),
      testing::fakeRule({"--dump-single-json"}, "live.example", {testing::fakeStdout(live)}, 0),
      testing::fakeRule({"--dump-single-json"}, "broken.example", {testing::fakeStderr("ERROR: something odd\n")}, 1),
      testing::fakeRule({"--print"}, "broken.example", {testing::fakeStdout("live_status=not_live\nis_live=False\n")},
                        0),
      testing::fakeRule({"--progress-template"}, "broken.example", {testing::fakeStdout("[download] done\n")}, 0),
      testing::fakeRule({}, "gone.example",
                        {testing::fakeStderr("ERROR: [generic] Unable to download webpage: HTTP Error 410: Gone\n")},
                        1),
  }));

  const Json age = bench.download(bench.request(1, kYouTube));
  ASSERT_TRUE(age.contains("sourceError")) << dumpJson(age);
  EXPECT_EQ(age["sourceError"].value("code", ""), sourceErrorCodeWord(kErrAgeRestricted));
  EXPECT_FALSE(age.contains("outputDir"));
  EXPECT_EQ(bench.lastEvent(1).value("phase", ""), kPhaseFailed);

  const Json drm = bench.download(bench.request(2, "https://drm.example/v"));
  ASSERT_TRUE(drm.contains("sourceError")) << dumpJson(drm);
  EXPECT_EQ(drm["sourceError"].value("code", ""), sourceErrorCodeWord(kErrDRMProtected));
  // What was found, in a sentence; not the probe's JSON.
  EXPECT_EQ(drm["sourceError"].value("technicalDetails", ""), kDRMOnlyFormatsText);
  EXPECT_FALSE(drm.contains("outputDir"));

  const Json isLive = bench.download(bench.request(3, "https://live.example/v"));
  EXPECT_EQ(isLive.value("message", ""), kLiveUnsupportedText);
  EXPECT_EQ(isLive.value("refusal", ""), "live");
  EXPECT_FALSE(isLive.contains("sourceError"));
  EXPECT_EQ(bench.downloadCalls(), 0);

  // An unknown probe failure: the printed live check, then the download,
  // named by the request. That tool ends well but names no finished file,
  // which is no finished download.
  const Json broken = bench.download(bench.request(4, "https://broken.example/v"));
  ASSERT_EQ(bench.downloadCalls(), 1);
  EXPECT_EQ(broken.value("success", true), false) << dumpJson(broken);
  ASSERT_TRUE(broken.contains("sourceError"));
  EXPECT_EQ(broken["sourceError"].value("code", ""), sourceErrorCodeWord(kErrUnknownSource));
  EXPECT_NE(broken["sourceError"].value("technicalDetails", "").find(kNoFinishedMediaText), std::string::npos);
  EXPECT_EQ(broken.value("outputDir", ""), (bench.env.root() / "Ziel").string());

  // A source that answers with an error status hides no live stream: no
  // printed live check; the download itself reports the failure.
  const Json gone = bench.download(bench.request(5, "https://gone.example/v"));
  std::vector<std::string> kinds;
  for (const auto& call : bench.fake.calls()) {
    if (call.empty() || call.back().find("gone.example") == std::string::npos) continue;
    const auto has = [&call](const char* arg) { return std::find(call.begin(), call.end(), arg) != call.end(); };
    kinds.push_back(has("--dump-single-json")             ? "probe"
                    : has("live_status=%(live_status|)s") ? "live"
                    : has("--progress-template")          ? "download"
                                                          : "other");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"probe", "download"}));
  EXPECT_EQ(gone.value("success", true), false) << dumpJson(gone);
  ASSERT_TRUE(gone.contains("sourceError")) << dumpJson(gone);
  EXPECT_NE(gone["sourceError"].value("technicalDetails", "").find("HTTP Error 410"), std::string::npos);
}

// A stop that comes before the tool starts is noticed at the next check:
// no tool runs; a pause keeps the job's staging entry for the next run.
TEST(DownloadJobSteps, StopsArmedBeforeTheToolStarts) {
  StepsBench bench;
  bench.fake.setRules(Json::array({testing::fakeRule({}, "", {}, 0)}));
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "pause" : "cancel");
    const std::int64_t jobId = pause ? 11 : 10;
    const std::string token = "run-" + std::to_string(jobId);
    EXPECT_TRUE(pause ? PauseDownloadRun(bench.app->downloadRuns(), jobId, token)
                      : CancelDownloadRun(bench.app->downloadRuns(), jobId, token));
    Json request = bench.request(jobId, "https://example.org/clip.mp4");
    request["analysisValidated"] = true;
    const Json result = bench.download(request);
    EXPECT_EQ(result.value("canceled", false), true) << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), pause ? "Download pausiert." : "Download abgebrochen.");
    EXPECT_EQ(result.value("outcome", ""), pause ? "paused" : "canceled");
    const testing::DownloadRunsAccess state{bench.app->downloadRuns()};
    const auto lock = state.lock();
    EXPECT_EQ(state.downloadStaging().contains(jobId), pause);
  }
  EXPECT_TRUE(bench.fake.calls().empty());
}

// Only a literal name with an extension the format fixes is known before
// the tool runs; anything the tool fills in is left to the publishing.
TEST(DownloadJobSteps, ANameKnownBeforeTheToolRuns) {
  testing::ScopedTestEnv env;
  const fs::path target = env.root() / "Ziel";
  for (const char* name : {"Clip.mkv", "100% Hits.mp3", "Clip.webm", "Clip.aac"})
    testing::writeFile(target / name, "x");
  fs::create_directories(target / "Ordner.mp4");
  fs::create_symlink("/nowhere", target / "Verweis.mp4");
  ASSERT_EQ(::mkfifo((target / "Rohr.mp3").c_str(), 0600), 0);
  struct Case {
    std::string outputTemplate, mode, format;
    bool present;
  };
  const Case cases[] = {
      {"Clip.%(ext)s", "video", "mkv", true},
      {"100%% Hits.%(ext)s", "audio", "", true},           // mp3 by default; "%%" is one "%"
      {"Clip.%(ext)s", "video", "mp4", false},              // no such file
      {"Clip - %(kavrin_label_height&{}p|)s.%(ext)s", "video", "mkv", false},  // the tool fills it in
      {"Clip.%(ext)s", "audio", "aac", false},              // extension not fixed by the format
      {"Clip.%(ext)s", "video", "webm", true},
      // Whatever holds the name is the user's: a folder, a link, a pipe.
      {"Ordner.%(ext)s", "video", "mp4", true},
      {"Verweis.%(ext)s", "video", "mp4", true},
      {"Rohr.%(ext)s", "audio", "mp3", true},
      {"%(playlist_index&{} - |)sClip.%(ext)s", "video", "mkv", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outputTemplate + " " + c.format);
    DownloadRequest request;
    request.mode = *wireChoiceFromWord<DownloadMode>(c.mode);
    (c.mode == "audio" ? request.audioFormat : request.videoFormat) = c.format;
    EXPECT_EQ(presentOutputBeforeDownload(c.outputTemplate, request, target.string()).empty(), !c.present);
  }
}

// A folder, a link (dangling or not) or a pipe under the name of a job
// without numbering is no file to skip for: the job fails with what holds
// the name, publishes nothing and leaves the entry as it is; known before
// the tool runs, the tool does not run. Found only when publishing (the
// tool names the file), the finished file waits for the next attempt,
// which publishes it once the user has moved the folder.
TEST(DownloadJobSteps, ANonFileUnderTheNameIsNamedAndNothingIsPublished) {
  StepsBench bench;
  const fs::path target = bench.env.root() / "Ziel";
  fs::create_directories(target / "Ordner.mkv");
  testing::writeFile(target / "echt.txt", "x");
  fs::create_symlink("/nowhere", target / "Verweis.mkv");
  fs::create_symlink(target / "echt.txt", target / "Link.mkv");
  ASSERT_EQ(::mkfifo((target / "Rohr.mkv").c_str(), 0600), 0);
  struct Case {
    const char* title;
    const char* what;
  };
  std::int64_t jobId = 70;
  for (const Case& c : {Case{"Ordner", "ein Ordner"}, Case{"Verweis", "eine Verknüpfung"},
                        Case{"Link", "eine Verknüpfung"}, Case{"Rohr", "ein Eintrag, der keine Datei ist,"}}) {
    SCOPED_TRACE(c.title);
    Json request = bench.request(++jobId, "https://example.org/clip");
    request["title"] = c.title;
    request["analysisValidated"] = true;
    request["conflictRule"] = "skip";
    const Json result = bench.download(request);
    EXPECT_EQ(result.value("outcome", ""), "failed") << dumpJson(result);
    EXPECT_EQ(result.value("message", ""), std::string("Es wurde nichts gespeichert. Im Zielordner hat bereits ") +
                                               c.what + " diesen Namen: " + c.title + ".mkv");
    ASSERT_TRUE(result.contains("sourceError"));
    EXPECT_EQ(result["sourceError"].value("code", ""), sourceErrorCodeWord(kErrTargetNameTaken));
    EXPECT_FALSE(result["sourceError"].value("autoRetryable", true));
    EXPECT_EQ(bench.lastEvent(jobId).value("phase", ""), kPhaseFailed);
  }
  EXPECT_EQ(bench.downloadCalls(), 0);
  EXPECT_EQ(testing::sortedNames(target),
            (std::vector<std::string>{"Link.mkv", "Ordner.mkv", "Rohr.mkv", "Verweis.mkv", "echt.txt"}));
  EXPECT_TRUE(fs::is_symlink(target / "Verweis.mkv"));

  // The name comes from the tool: the folder is found when publishing.
  bench.fake.setRules(Json::array(
      {testing::fakeRule({"--progress-template"}, "", {testing::fakeFinalFile("Ordner.mkv", "a finished file")}, 0)}));
  Json late = bench.request(80, "https://example.org/clip");
  late["conflictRule"] = "skip";
  const Json found = bench.download(late);
  EXPECT_EQ(found.value("outcome", ""), "failed") << dumpJson(found);
  EXPECT_EQ(found["sourceError"].value("code", ""), sourceErrorCodeWord(kErrTargetNameTaken)) << dumpJson(found);
  EXPECT_TRUE(fs::is_directory(target / "Ordner.mkv"));
  ASSERT_EQ(bench.stagingFolders().size(), 1u) << "the finished file waits";
  fs::remove(target / "Ordner.mkv");
  late["runToken"] = "again";
  const Json published = bench.download(late);
  EXPECT_EQ(published.value("outcome", ""), "completed") << dumpJson(published);
  EXPECT_EQ(testing::readFile(target / "Ordner.mkv"), "a finished file");
  EXPECT_EQ(bench.downloadCalls(), 1);
  EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});
}

// A tool that fails after finishing a file: the file is kept as a finished
// job's would be, but an MP4 only when it passes the verification that a
// finished job's must pass.
TEST(DownloadJobSteps, AFailedJobPublishesOnlyWhatASucceededOneWould) {
  StepsBench bench;
  const std::string failure = "ERROR: something odd after the first file\n";
  bench.fake.setRules(Json::array({
      testing::fakeRule({"--progress-template"}, "mp4.example",
                        {testing::fakeFinalFile("Titel.mp4", "no MP4 at all"), testing::fakeStderr(failure)}, 1),
      testing::fakeRule({"--progress-template"}, "mkv.example",
                        {testing::fakeFinalFile("Titel.mkv", "a finished file"), testing::fakeStderr(failure)}, 1),
  }));
  const fs::path target = bench.env.root() / "Ziel";
  for (const char* format : {"mp4", "mkv"}) {
    SCOPED_TRACE(format);
    Json request = bench.request(format == std::string("mp4") ? 30 : 31, fmt::format("https://{}.example/v", format));
    request["analysisValidated"] = true;
    request["videoFormat"] = format;
    const Json result = bench.download(request);
    EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
    EXPECT_TRUE(result.contains("sourceError")) << dumpJson(result);
  }
  EXPECT_EQ(bench.downloadCalls(), 2);  // both tools ran and finished their file
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Titel.mkv"}));
}

// A tool that puts a link to another folder in place of its output folder
// and names a file of that folder as finished: the job publishes through
// the folder it made, so nothing of the other folder is moved.
TEST(DownloadJobSteps, ASwappedStagingFolderRedirectsNothing) {
  StepsBench bench;
  const fs::path other = bench.env.root() / "anderer Ordner";
  testing::writeFile(other / "Titel.mkv", "a file of another folder");
  bench.fake.setRules(Json::array(
      {testing::fakeRule({"--progress-template"}, "",
                         {testing::fakeSwapHomeForLink(other.string()), testing::fakeListFinalFile("Titel.mkv")}, 0)}));
  Json request = bench.request(40, "https://example.org/clip.mp4");
  request["analysisValidated"] = true;
  const Json result = bench.download(request);
  EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
  EXPECT_EQ(testing::readFile(other / "Titel.mkv"), "a file of another folder");
  const fs::path target = bench.env.root() / "Ziel";
  EXPECT_TRUE(fs::is_empty(target)) << fs::directory_iterator(target)->path();
}

// A name the file system still refuses fails for good: the same run would
// fail the same way, so the page must not retry it by itself.
TEST(DownloadJobSteps, ANameTooLongFailsWithoutRetry) {
  StepsBench bench;
  bench.fake.setRules(Json::array({testing::fakeRule(
      {"--progress-template"}, "",
      {testing::fakeStderr("ERROR: unable to open for writing: [Errno 36] File name too long: 'x.mp4.part'\n")}, 1)}));
  Json request = bench.request(50, "https://example.org/clip.mp4");
  request["analysisValidated"] = true;
  const Json result = bench.download(request);
  EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
  EXPECT_EQ(result.value("message", ""), kFileNameTooLongText);
  ASSERT_TRUE(result.contains("sourceError"));
  EXPECT_EQ(result["sourceError"].value("retryable", true), false);
  EXPECT_EQ(result["sourceError"].value("autoRetryable", true), false);
  EXPECT_EQ(bench.lastEvent(50).value("detail", ""), kFileNameTooLongText);
}

// A line over the writer's limit stops the tool, and the job ends failed,
// not cancelled.
TEST(DownloadJobSteps, AFloodedOutputLineFailsTheJob) {
  StepsBench bench;
  bench.fake.setRules(Json::array({testing::fakeRule(
      {"--progress-template"}, "", {testing::fakeStdout(std::string(1100000, 'x')), testing::fakeSleep(120)}, 0)}));
  Json request = bench.request(5, "https://example.org/clip.mp4");
  request["analysisValidated"] = true;
  const auto began = std::chrono::steady_clock::now();
  const Json result = bench.download(request);
  EXPECT_LT(std::chrono::steady_clock::now() - began, testing::scaledLimit(std::chrono::seconds(15)));
  EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
  EXPECT_FALSE(result.value("canceled", false));
  EXPECT_TRUE(result.contains("sourceError"));
  EXPECT_EQ(bench.lastEvent(5).value("phase", ""), kPhaseFailed);
}

// A job that runs on a thread of its own, as the page's call does.
class RunningJob {
 public:
  RunningJob(StepsBench& bench, Json request)
      : thread_([this, &bench, request = std::move(request)] { result_ = bench.download(request); }) {}
  ~RunningJob() {
    if (thread_.joinable()) thread_.join();
  }
  const Json& result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  Json result_;
  std::thread thread_;
};

const Json kMerging = testing::fakeStdout("[Merger] Merging formats into \"Titel.mkv\"\n");

// A close while the tool post-processes the complete download (its MP4
// check, a merge) lets the tool finish within the close's wait: the job
// publishes, ends finished, and the close then removes nothing of it.
TEST(DownloadJobSteps, ACloseLetsThePostProcessingFinishAndPublishes) {
  StepsBench bench;
  bench.fake.setRules(Json::array({testing::fakeRule(
      {"--progress-template"}, "",
      {kMerging, testing::fakeSleep(2), testing::fakeFinalFile("Titel.mkv", "a finished file")}, 0)}));
  Json request = bench.request(60, "https://example.org/clip");
  request["analysisValidated"] = true;
  RunningJob job(bench, request);
  ASSERT_TRUE(bench.waitForPhase(60, kPhasePostprocessing));

  CancelSource limit(testing::scaledLimit(kCloseStepLimit));
  auto paused = bench.app->downloadRuns().pauseDownloadsForClose(limit.token());
  auto finished = bench.app->downloadRuns().finishQueueClose();
  EXPECT_TRUE(paused) << paused.error().message();
  EXPECT_TRUE(finished) << finished.error().message();
  EXPECT_EQ(job.result().value("success", false), true) << dumpJson(job.result());
  EXPECT_EQ(testing::readFile(bench.env.root() / "Ziel" / "Titel.mkv"), "a finished file");
  EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});
}

// The program is told to end while the tool post-processes and outlasts
// every wait: the tool is stopped, but the staging folder with the
// complete download stays, named in the saved queue. The next start's
// sweep leaves it, the restored job says so, and its next run takes the
// folder up again, where the tool finds its download and finishes it.
TEST(DownloadJobSteps, AJobStoppedInItsPostProcessingAtTheEndGoesOnAtTheNextStart) {
  StepsBench bench;
  bench.saveQueue();
  bench.fake.setRules(
      Json::array({testing::fakeRule({"--progress-template"}, "", {kMerging, testing::fakeSleep(60)}, 0)}));
  Json request = bench.request(61, "https://example.org/clip");
  request["analysisValidated"] = true;
  {
    RunningJob job(bench, request);
    ASSERT_TRUE(bench.waitForPhase(61, kPhasePostprocessing));
    bench.terminate();
    EXPECT_EQ(job.result().value("message", ""), "Download pausiert.") << dumpJson(job.result());
  }
  bench.shutDown();
  const std::vector<fs::path> kept = bench.stagingFolders();
  ASSERT_EQ(kept.size(), 1u);
  const Json saved = bench.savedState();
  ASSERT_EQ(saved.value("kept", Json::array()).size(), 1u) << dumpJson(saved);
  EXPECT_EQ(saved["kept"][0].value("folder", ""), kept.front().string());

  // The next start; another folder that nobody holds goes as before.
  bench.restart();
  testing::writeFile(bench.env.tmp() / "KAVRIN-download-9-1" / "clip.mkv.part", "x");
  removeAbandonedDownloads(*bench.app);
  EXPECT_EQ(bench.stagingFolders(), kept);
  const Json restored = bench.call("GetSavedQueue", Json::array());
  ASSERT_EQ(restored["entries"].size(), 1u) << dumpJson(restored);
  EXPECT_EQ(restored["entries"][0].value("status", ""), "paused");
  EXPECT_EQ(restored["entries"][0].value("keptDownload", false), true);

  bench.fake.setRules(Json::array(
      {testing::fakeRule({"--progress-template"}, "", {testing::fakeFinalFile("Titel.mkv", "a finished file")}, 0)}));
  Json again = restored["entries"][0]["request"];
  again["runToken"] = "next";
  const Json result = bench.download(again);
  EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(testing::readFile(bench.env.root() / "Ziel" / "Titel.mkv"), "a finished file");
  std::string downloadedIn;
  for (const auto& c : bench.fake.calls()) {
    if (std::find(c.begin(), c.end(), "--progress-template") != c.end()) downloadedIn = StepsBench::stagingOf(c);
  }
  EXPECT_EQ(downloadedIn, kept.front().string()) << "the next run took the kept folder";
  EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});
}

// A cancel at the moment a job's file is finished ends the job one way
// only. When the tool has finished the file but not yet exited, the stop
// claims the run: the file goes with the canceled job and nothing lands in
// the target folder. When the job is already publishing (a slow copy onto
// another drive holds it there), the stop comes too late: the job ends
// finished with its file.
TEST(DownloadJobSteps, ACanceledJobNeverLeavesAPublishedFile) {
  StepsBench bench;
  const std::string content(3 << 20, 'v');
  const fs::path plainTarget = bench.env.root() / "Ziel";
  bench.fake.setRules(Json::array({testing::fakeRule(
      {"--progress-template"}, "", {testing::fakeFinalFile("Titel.mkv", content), testing::fakeSleep(120)}, 0)}));
  {
    Json request = bench.request(70, "https://example.org/clip");
    request["analysisValidated"] = true;
    RunningJob job(bench, request);
    // The tool has named its finished file and is still running.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          const auto folders = bench.stagingFolders();
          return folders.size() == 1 && fs::exists(folders[0] / "final-media.jsonl") &&
                 !testing::readFile(folders[0] / "final-media.jsonl").empty();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(bench.call("CancelDownloadRun", Json::array({70, "run-70"})), true);
    EXPECT_EQ(job.result().value("outcome", ""), "canceled") << dumpJson(job.result());
  }
  EXPECT_EQ(testing::sortedNames(plainTarget), std::vector<std::string>{});
  EXPECT_EQ(bench.lastEvent(70).value("phase", ""), kPhaseCanceled);
  EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});

  testing::ScratchVolume target(bench.env.root() / "Laufwerk", "64m");
  KAVRIN_SKIP_IF_UNAVAILABLE(target);
  bench.restart(1 << 20);  // 3 s for the copy
  bench.fake.setRules(
      Json::array({testing::fakeRule({"--progress-template"}, "", {testing::fakeFinalFile("Titel.mkv", content)}, 0)}));
  Json request = bench.request(71, "https://example.org/clip");
  request["analysisValidated"] = true;
  request["targetDir"] = target.path().string();
  {
    RunningJob job(bench, request);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          for (const auto& name : testing::sortedNames(target.path())) {
            if (name.starts_with(".kavrin-")) return true;
          }
          return false;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(bench.call("CancelDownloadRun", Json::array({71, "run-71"})), false) << "too late to cancel";
    EXPECT_EQ(job.result().value("outcome", ""), "completed") << dumpJson(job.result());
    ASSERT_EQ(job.result().value("files", Json::array()).size(), 1u) << dumpJson(job.result());
    EXPECT_EQ(job.result()["files"][0].value("path", ""), (target.path() / "Titel.mkv").string());
  }
  EXPECT_EQ(testing::readFile(target.path() / "Titel.mkv"), content);
  EXPECT_EQ(bench.lastEvent(71).value("phase", ""), kPhaseFinished);
}

// The program is told to end while a finished file is copied (slowly) into
// a target folder on another drive: the partial copy goes, the finished
// file stays in its staging folder, named in the saved queue, and the
// job's next run after the next start publishes it without the tool.
TEST(DownloadJobSteps, AFileWhosePublishingTheEndCutShortIsPublishedAtTheNextRun) {
  StepsBench bench;
  testing::ScratchVolume target(bench.env.root() / "Ziel", "64m");
  KAVRIN_SKIP_IF_UNAVAILABLE(target);
  const std::string content(6 << 20, 'v');
  bench.restart(1 << 20);  // 6 s for the copy
  bench.saveQueue();
  bench.fake.setRules(
      Json::array({testing::fakeRule({"--progress-template"}, "", {testing::fakeFinalFile("Titel.mkv", content)}, 0)}));
  Json request = bench.request(62, "https://example.org/clip");
  request["analysisValidated"] = true;
  {
    RunningJob job(bench, request);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
          for (const auto& name : testing::sortedNames(target.path())) {
            if (name.starts_with(".kavrin-")) return true;
          }
          return false;
        },
        std::chrono::seconds(30)));
    bench.terminate();
    EXPECT_EQ(job.result().value("message", ""), "Download pausiert.") << dumpJson(job.result());
  }
  bench.shutDown();
  EXPECT_EQ(testing::sortedNames(target.path()), std::vector<std::string>{}) << "no partial copy is left";
  ASSERT_EQ(bench.stagingFolders().size(), 1u);
  EXPECT_EQ(bench.savedState()["entries"][0].value("status", ""), "paused");

  bench.restart();
  removeAbandonedDownloads(*bench.app);
  const Json restored = bench.call("GetSavedQueue", Json::array());
  ASSERT_EQ(restored["entries"].size(), 1u) << dumpJson(restored);
  EXPECT_EQ(restored["entries"][0].value("keptDownload", false), true);
  bench.fake.setRules(Json::array({testing::fakeRule(
      {"--progress-template"}, "", {testing::fakeStderr("ERROR: the tool must not run again\n")}, 1)}));
  Json again = restored["entries"][0]["request"];
  again["runToken"] = "next";
  const Json result = bench.download(again);
  EXPECT_EQ(result.value("success", false), true) << dumpJson(result);
  EXPECT_EQ(testing::readFile(target.path() / "Titel.mkv"), content);
  EXPECT_EQ(bench.downloadCalls(), 1);
  EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});
}

// The target folder fails after the download finished: gone, full or
// read-only. Each is the disk's own failure (its code and message, a
// failed last event, never retried by the queue itself); the finished
// file stays for the next attempt, which publishes it, without running the
// tool, once the folder is mended.
TEST(DownloadJobSteps, ATargetFolderThatFailsKeepsTheFileForTheNextAttempt) {
  struct Case {
    const char* name;
    SourceErrorCode code;
    // Breaks the target folder once the tool has finished its file, and
    // mends it again; both false when the machine cannot.
    std::function<bool(const fs::path& target, std::optional<testing::ScratchVolume>& volume)> breakIt;
    std::function<bool(const fs::path& target, std::optional<testing::ScratchVolume>& volume)> mendIt;
  };
  const std::string content(2 << 20, 'v');
  const Case cases[] = {
      {"deleted", kErrTargetFolderMissing, [](const fs::path& target, auto&) { return fs::remove_all(target) > 0; },
       [](const fs::path&, auto&) { return true; }},
      {"full", kErrTargetFolderFull,
       [](const fs::path& target, auto& volume) {
         volume.emplace(target, "1m");
         return volume->skipReason().empty();
       },
       [](const fs::path&, auto& volume) { return volume->remount("16m"); }},
      {"read-only", kErrTargetFolderReadOnly,
       [](const fs::path& target, auto& volume) {
         volume.emplace(target, "16m");
         return volume->skipReason().empty() && volume->remount("16m", true);
       },
       [](const fs::path&, auto& volume) { return volume->remount("16m"); }},
  };
  std::int64_t jobId = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepsBench bench;
    const fs::path target = bench.env.root() / "Ziel";
    std::optional<testing::ScratchVolume> volume;
    bench.fake.setRules(Json::array({testing::fakeRule(
        {"--progress-template"}, "", {testing::fakeFinalFile("Titel.mkv", content), testing::fakeSleep(1)}, 0)}));
    Json request = bench.request(++jobId, "https://example.org/clip");
    request["analysisValidated"] = true;
    Json result;
    {
      RunningJob job(bench, request);
      // Once the tool has finished its file in the staging folder.
      ASSERT_TRUE(testing::waitUntil(
          [&] {
            for (const auto& folder : bench.stagingFolders()) {
              if (fs::exists(folder / "Titel.mkv")) return true;
            }
            return false;
          },
          std::chrono::seconds(30)));
      if (!c.breakIt(target, volume)) {
        (void)job.result();
        GTEST_SKIP() << "this machine cannot make a " << c.name << " folder";
      }
      result = job.result();
    }
    EXPECT_EQ(result.value("success", true), false) << dumpJson(result);
    ASSERT_TRUE(result.contains("sourceError")) << dumpJson(result);
    EXPECT_EQ(result["sourceError"].value("code", ""), sourceErrorCodeWord(c.code));
    EXPECT_EQ(result["sourceError"].value("autoRetryable", true), false);
    EXPECT_EQ(result["sourceError"].value("retryable", false), true);
    const Json last = bench.lastEvent(jobId);
    EXPECT_EQ(last.value("phase", ""), kPhaseFailed) << dumpJson(last);
    EXPECT_EQ(last["sourceError"].value("code", ""), sourceErrorCodeWord(c.code));
    EXPECT_FALSE(fs::exists(target / "Titel.mkv"));
    ASSERT_EQ(bench.stagingFolders().size(), 1u) << "the finished file stays";

    ASSERT_TRUE(c.mendIt(target, volume));
    bench.fake.setRules(Json::array({testing::fakeRule(
        {"--progress-template"}, "", {testing::fakeStderr("ERROR: the tool must not run again\n")}, 1)}));
    request["runToken"] = "again";
    const Json again = bench.download(request);
    EXPECT_EQ(again.value("success", false), true) << dumpJson(again);
    EXPECT_EQ(testing::readFile(target / "Titel.mkv"), content);
    EXPECT_EQ(bench.downloadCalls(), 1);
    EXPECT_EQ(bench.stagingFolders(), std::vector<fs::path>{});
  }
}

// The tool fails for the disk under its staging folder, or for a name the
// file system refuses: the disk's failure, not the source's, and no retry
// by itself. A full disk is real here too: the staging folders on a drive
// too small for the file.
TEST(DownloadJobSteps, AToolRunThatFailsForTheDiskIsNotTheSourcesFailure) {
  struct Case {
    const char* name;
    std::vector<Json> output;
    SourceErrorCode code;
    bool retryable;
    std::string tmpSize;  // the staging folders on a drive of this size
  };
  const Case cases[] = {
      {"no space",
       {testing::fakeStderr("ERROR: unable to write data: [Errno 28] No space left on device\n")},
       kErrStagingFolderFull,
       true,
       ""},
      {"quota",
       {testing::fakeStderr("ERROR: [Errno 122] Disk quota exceeded: 'clip.mkv.part'\n")},
       kErrStagingFolderFull,
       true,
       ""},
      {"name too long",
       {testing::fakeStderr("ERROR: unable to open for writing: [Errno 36] File name too long\n")},
       kErrFileNameTooLong,
       false,
       ""},
      {"a full drive",
       {testing::fakeFinalFile("Titel.mkv", std::string(3 << 20, 'v'))},
       kErrStagingFolderFull,
       true,
       "2m"},
  };
  std::int64_t jobId = 80;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepsBench bench;
    std::optional<testing::ScratchVolume> tmp;
    if (!c.tmpSize.empty()) {
      tmp.emplace(bench.env.tmp(), c.tmpSize);
      KAVRIN_SKIP_IF_UNAVAILABLE(*tmp);
    }
    bench.fake.setRules(Json::array({testing::fakeRule({"--progress-template"}, "", c.output, 1)}));
    Json request = bench.request(++jobId, "https://example.org/clip");
    request["analysisValidated"] = true;
    const Json result = bench.download(request);
    ASSERT_TRUE(result.contains("sourceError")) << dumpJson(result);
    EXPECT_EQ(result["sourceError"].value("code", ""), sourceErrorCodeWord(c.code)) << dumpJson(result);
    EXPECT_EQ(result["sourceError"].value("autoRetryable", true), false);
    EXPECT_EQ(result["sourceError"].value("retryable", !c.retryable), c.retryable);
    EXPECT_EQ(bench.lastEvent(jobId).value("phase", ""), kPhaseFailed);
  }
}

}  // namespace
}  // namespace kavrin
