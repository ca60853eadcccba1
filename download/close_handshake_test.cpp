#include "download/close_handshake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/state_folders.h"
#include "download/run_control.h"
#include "download/saved_queue.h"
#include "download/staging.h"
#include "core/app.h"
#include "core/headless_window_shell.h"
#include "core/lifecycle.h"
#include "core/window_state.h"
#include "testing/state_access.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A window shell that records events and whether it was asked to quit.
class CloseShell final : public HeadlessWindowShell {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  void emitEvent(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  void quit() override { quits++; }
  std::expected<WindowSize, Error> windowSize() override { return WindowSize{1200, 750}; }
  PageQuiet pageQuiet() override {
    checks++;
    if (silent.load()) return {.since = std::chrono::steady_clock::now() - kPageSilenceLimit - 1s};
    return {.gone = gone.load()};
  }
  // The user's answers to the window's own question, in turn (quit when
  // none is left), and the questions asked.
  // With `holdQuestion`, the question stays up until the page answers
  // again (at most 10 s) and then counts as waiting.
  CloseWithoutPageChoice askCloseWithoutPage(const CloseWithoutPageQuestion& question,
                                             const CancelToken& pageBack) override {
    {
      std::lock_guard lock(mu_);
      questions.push_back(question);
    }
    if (holdQuestion.load()) {
      withdrawn += pageBack.waitFor(10s) ? 1 : 0;
      return CloseWithoutPageChoice::wait;
    }
    std::lock_guard lock(mu_);
    if (choices.empty()) return CloseWithoutPageChoice::quit;
    const auto choice = choices.front();
    choices.erase(choices.begin());
    return choice;
  }
  std::string keptPageState(std::string_view part) override { return part.empty() ? kept : std::string(); }
  std::size_t questionCount() const {
    std::lock_guard lock(mu_);
    return questions.size();
  }
  std::atomic<int> quits{0};
  std::atomic<bool> gone{false};
  std::atomic<bool> silent{false};  // no answer to the window for the limit
  std::atomic<bool> holdQuestion{false};
  std::atomic<int> withdrawn{0};  // questions that closed because the page answered
  std::atomic<int> checks{0};
  std::vector<CloseWithoutPageChoice> choices;
  std::vector<CloseWithoutPageQuestion> questions;
  std::string kept;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events())
      out.push_back(e.name + (e.name == "download-close-state" ? (e.payload.get<bool>() ? ":true" : ":false")
                                                               : ":" + e.payload.value("kind", std::string())));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// Waits (at most 5 s) until the back end holds a prompt of `kind`.
DownloadClosePrompt waitForPrompt(App& app, std::string_view kind) {
  for (int i = 0; i < 500; ++i) {
    auto p = app.downloadRuns().GetDownloadClosePrompt();
    if (wireWord(p.kind) == kind) return p;
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "no prompt of kind " << kind;
  return {};
}

void waitQuit(const std::atomic<int>& quits) {
  for (int i = 0; i < 500 && quits.load() == 0; ++i) std::this_thread::sleep_for(10ms);
}

void waitIdle(App& app) {
  for (int i = 0; i < 500; ++i) {
    {
      const testing::DownloadRunsAccess state{app.downloadRuns()};
      const auto guard = state.lock();
      if (!state.closeInProgress()) return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "close sequence did not end";
}

Json savedEntry(std::int64_t id, const char* status) {
  SavedQueueEntry e;
  e.id = id;
  e.title = "Clip";
  e.status = wireChoiceFromWord<DownloadStatus>(status);
  e.request.jobId = id;
  e.request.url = "https://example.com/clip.mp4";
  e.request.targetDir = "/tmp/out";
  e.request.runToken = "run-7";
  return toJson(e);
}

class CloseHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kavrin-close-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    restore_ = activateSmokeStateRoot(root_.string());
  }
  void TearDown() override {
    restore_();
    fs::remove_all(root_);
  }
  std::string stateFile() const {
    std::ifstream in(root_ / "queue" / "state.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
  std::function<void()> restore_;
};

TEST_F(CloseHandshakeTest, NothingToKeepClosesAtOnceWithoutEvents) {
  App app;
  CloseShell shell;
  EXPECT_FALSE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  EXPECT_FALSE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(app.downloadRuns().downloadCloseRequested());
}

TEST_F(CloseHandshakeTest, SnapshotThenConfirmWritesQueueAndQuits) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  EXPECT_TRUE(app.downloadRuns().requestSafeClose(
      {}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));  // vetoed, no effect

  auto snapshot = waitForPrompt(app, "snapshot");
  EXPECT_EQ(app.downloadRuns().setQueuePersistence(true).error().message(), "Die Warteschleife ist gerade beschäftigt");
  EXPECT_EQ(app.downloadRuns().SubmitQueueCloseSnapshot("close-999", JsonList{Json::array()}).error().message(),
            "Die Warteschleifen-Anfrage ist nicht mehr aktuell");
  EXPECT_FALSE(app.downloadRuns().RespondToDownloadClose("close-999", true));
  // A refused list keeps the prompt pending.
  Json tooMany = Json::array();
  for (int i = 1; i <= 5001; ++i) tooMany.push_back(savedEntry(i, "Fertig"));
  EXPECT_EQ(app.downloadRuns().SubmitQueueCloseSnapshot(snapshot.id, JsonList{tooMany}).error().message(),
            "Zu viele Warteschleifen-Einträge");
  ASSERT_TRUE(app.downloadRuns().SubmitQueueCloseSnapshot(snapshot.id, JsonList{Json::array({savedEntry(3, "Lädt")})}));

  // Saving is off and an entry is unfinished: the user is asked.
  auto confirm = waitForPrompt(app, "confirm");
  EXPECT_NE(confirm.id, snapshot.id);
  EXPECT_FALSE(confirm.saveQueue);
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(confirm.id, true));
  waitIdle(app);
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_EQ(stateFile(), R"({"schema":1,"enabled":false})");
  EXPECT_FALSE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  EXPECT_EQ(shell.names(), (std::vector<std::string>{"download-close-state:true", "download-close-prompt:snapshot",
                                                     "download-close-prompt:confirm"}));
}

// "KAVRIN bleibt geöffnet" tells the user to try closing again: a close
// request while it is shown answers it and starts a new close, which asks
// again (a request while the question itself is shown changes nothing).
TEST_F(CloseHandshakeTest, ASecondCloseWhileTheFailureIsShownAsksAgain) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  auto snapshot = waitForPrompt(app, "snapshot");
  // The page could not give its queue: the close fails and says so.
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(snapshot.id, false));
  auto failed = waitForPrompt(app, "error");
  EXPECT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  auto again = waitForPrompt(app, "snapshot");
  EXPECT_NE(again.id, snapshot.id);
  EXPECT_FALSE(app.downloadRuns().RespondToDownloadClose(failed.id, false)) << "the failure was answered by the close";
  ASSERT_TRUE(
      app.downloadRuns().SubmitQueueCloseSnapshot(again.id, JsonList{Json::array({savedEntry(3, "Pausiert")})}));
  auto confirm = waitForPrompt(app, "confirm");
  EXPECT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  EXPECT_EQ(app.downloadRuns().GetDownloadClosePrompt().id, confirm.id) << "the question stays as it is";
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(confirm.id, true));
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_EQ(shell.names(), (std::vector<std::string>{"download-close-state:true", "download-close-prompt:snapshot",
                                                     "download-close-prompt:error", "download-close-state:false",
                                                     "download-close-state:true", "download-close-prompt:snapshot",
                                                     "download-close-prompt:confirm"}));
}

TEST_F(CloseHandshakeTest, SavingOnSkipsTheQuestionAndStoresCleanedSnapshot) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  auto snapshot = waitForPrompt(app, "snapshot");
  EXPECT_TRUE(snapshot.saveQueue);
  // Bad entries are left out one by one: a folder the back end would not
  // download into, a repeated id and an entry that is no entry.
  Json relative = savedEntry(4, "Pausiert");
  relative["title"] = "Im Heimordner";
  relative["request"]["targetDir"] = "~/Videos";
  ASSERT_TRUE(app.downloadRuns().SubmitQueueCloseSnapshot(
      snapshot.id,
      JsonList{Json::array({savedEntry(3, "Lädt"), relative, savedEntry(5, "Fertig"), savedEntry(3, "Fehler"), 17})}));
  waitIdle(app);
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  auto written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object());
  ASSERT_EQ(written["entries"].size(), 2u) << stateFile();
  EXPECT_EQ(written["entries"][0]["id"], 3);
  EXPECT_EQ(written["entries"][0]["status"], "paused");
  EXPECT_EQ(written["entries"][0]["request"].value("runToken", std::string()), "");
  EXPECT_EQ(written["entries"][1]["id"], 5);

  std::ifstream in(root_ / "debug-analysis.log", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(log.find("Warteschleifen-Eintrag 2 (Download 4, \u201eIm Heimordner\u201c) nicht gespeichert: "
                     "Ungültige gespeicherte Downloadparameter"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warteschleifen-Eintrag 4 (Download 3, \u201eClip\u201c) nicht gespeichert: "
                     "Ungültige oder doppelte Download-Kennung"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Warteschleifen-Eintrag 5 nicht gespeichert: Ungültige gespeicherte Downloadparameter"),
            std::string::npos)
      << log;
}

// With saving off and no download under way, only a snapshot whose jobs
// all ended finished or cancelled lets the window close without a question.
TEST_F(CloseHandshakeTest, OnlyASnapshotOfEndedJobsNeedsNoQuestion) {
  App app;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  const testing::DownloadRunsAccess state{app.downloadRuns()};
  const struct {
    std::vector<const char*> statuses;
    bool quiet;
  } cases[] = {
      {{}, true},
      {{"Fertig", "Abgebrochen"}, true},
      {{"Fertig", "Pausiert"}, false},
      {{"Fehler"}, false},
  };
  for (const auto& c : cases) {
    Json entries = Json::array();
    std::int64_t id = 0;
    for (const char* status : c.statuses) entries.push_back(savedEntry(++id, status));
    auto cleaned = cleanQueueCloseSnapshot(entries);
    ASSERT_TRUE(cleaned);
    ASSERT_EQ(cleaned->entries.size(), c.statuses.size());
    {
      const auto guard = state.lock();
      state.queueCloseEntries() = Json::array();
      for (const auto& e : cleaned->entries) state.queueCloseEntries().push_back(toJson(e));
      state.queueSnapshotReady() = true;
    }
    EXPECT_EQ(state.queueCloseNeedsNoConfirmation(), c.quiet) << dumpJson(entries);
  }
}

TEST_F(CloseHandshakeTest, DecliningOrFailingReturnsToIdleAndANewCloseWorks) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));

  // "Keep working": back to idle, the window stays.
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  auto snapshot = waitForPrompt(app, "snapshot");
  ASSERT_TRUE(
      app.downloadRuns().SubmitQueueCloseSnapshot(snapshot.id, JsonList{Json::array({savedEntry(3, "Pausiert")})}));
  auto confirm = waitForPrompt(app, "confirm");
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(confirm.id, false));
  waitIdle(app);
  EXPECT_FALSE(app.downloadRuns().downloadCloseRequested());

  // Answering the snapshot prompt with a plain answer counts as no: the
  // error prompt follows, and even a yes to it ends the sequence.
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  auto second = waitForPrompt(app, "snapshot");
  EXPECT_NE(second.id, snapshot.id);
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(second.id, true));
  auto error = waitForPrompt(app, "error");
  ASSERT_TRUE(app.downloadRuns().RespondToDownloadClose(error.id, true));
  waitIdle(app);
  EXPECT_EQ(shell.quits.load(), 0);
  EXPECT_FALSE(fs::exists(root_ / "queue" / "state.json"));
  auto names = shell.names();
  EXPECT_EQ(names.back(), "download-close-state:false");
}

TEST_F(CloseHandshakeTest, UnansweredErrorPromptEndsAfterItsLimit) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  // The page never answers: the snapshot prompt ends with its context.
  CancelSource shellCtx;
  ASSERT_TRUE(
      app.downloadRuns().requestSafeClose(shellCtx.token(), frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  waitForPrompt(app, "snapshot");
  shellCtx.cancel();  // ends the snapshot and error waits at once
  waitIdle(app);
  EXPECT_FALSE(app.downloadRuns().downloadCloseRequested());
}

// A page whose process has ended for good answers no prompt: the close goes
// on without it, as a termination does, instead of keeping the window open
// for good. The running job is saved from the back
// end's own record, its staging folder goes, and the window closes.
TEST_F(CloseHandshakeTest, APageThatCannotAnswerDoesNotKeepTheWindow) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  DownloadRequest ran;
  ran.jobId = 41;
  ran.url = "https://example.com/clip.mp4";
  ran.targetDir = "/tmp/out";
  ran.title = "Laufender Clip";
  ran.runToken = "run-41";
  app.downloadRuns().noteQueueJobRun(ran);
  shell.gone = true;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "a page gone for good is not waited for";
  waitIdle(app);
  const Json written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object()) << stateFile();
  ASSERT_EQ(written["entries"].size(), 1u) << stateFile();
  EXPECT_EQ(written["entries"][0]["id"], 41);
  EXPECT_EQ(written["entries"][0]["status"], "paused");
  // No error prompt for a page that cannot show it; the next request passes.
  EXPECT_EQ(shell.names(), (std::vector<std::string>{"download-close-state:true", "download-close-prompt:snapshot"}));
  EXPECT_FALSE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
}

// The close without the page goes the way a termination goes: a paused job
// whose download finished in its staging folder keeps that folder, named in
// the saved queue for the job's next run, while the partial download of
// another paused job goes at the shutdown, as after any close.
TEST_F(CloseHandshakeTest, APageThatCannotAnswerLeavesAFinishedDownloadForItsJob) {
  testing::ScopedTestEnv env;
  App app;
  CloseShell shell;
  const CloseWork work = app.downloadRuns().downloadCloseWork(app.shellLife.token());
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  const DownloadResult paused = downloadResultOf(DownloadOutcome::paused, "Download pausiert.");
  // A paused run, its media complete or not, as a job leaves its folder.
  auto pausedRun = [&](std::int64_t id, bool complete) -> std::string {
    DownloadRequest request;
    request.jobId = id;
    request.runToken = "run-" + std::to_string(id);
    request.url = "https://example.com/clip-" + std::to_string(id) + ".mp4";
    request.targetDir = "/tmp/out";
    request.title = "Clip " + std::to_string(id);
    app.downloadRuns().noteQueueJobRun(request);
    auto staging = app.downloadRuns().acquireDownloadStaging(request);
    EXPECT_TRUE(staging);
    if (!staging) return {};
    auto dir = (*staging)->directory(id);
    EXPECT_TRUE(dir);
    if (!dir) return {};
    testing::writeFile(fs::path((*staging)->path) / (complete ? "Clip.mp4" : "Clip.mp4.part"), "media");
    if (complete) app.downloadRuns().noteStagingHoldsMedia(*staging);
    app.downloadRuns().noteQueueJobResult(id, paused);
    app.downloadRuns().releaseDownloadStaging(id, *staging, true);
    return (*staging)->path;
  };
  const std::string finished = pausedRun(51, true);
  const std::string partial = pausedRun(52, false);
  ASSERT_FALSE(finished.empty());
  ASSERT_FALSE(partial.empty());

  shell.gone = true;
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  waitQuit(shell.quits);
  ASSERT_EQ(shell.quits.load(), 1);
  waitIdle(app);
  work.shutdown();

  EXPECT_EQ(testing::readFile(fs::path(finished) / "Clip.mp4"), "media");
  EXPECT_FALSE(fs::exists(partial));
  const Json written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object()) << stateFile();
  ASSERT_EQ(written.value("kept", Json::array()).size(), 1u) << stateFile();
  EXPECT_EQ(written["kept"][0].value("id", 0), 51);
  EXPECT_EQ(written["kept"][0].value("folder", ""), finished);
  std::vector<std::string> rows;
  for (const auto& e : written.value("entries", Json::array())) {
    rows.push_back(std::to_string(e.value("id", 0)) + " " + e.value("status", "") +
                   (e.value("keptDownload", false) ? " kept" : ""));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"51 paused kept", "52 paused"})) << stateFile();
}

// A page that gives the window no answer for the limit (busy, not gone)
// does not decide the close: the window asks the user. "Wait" keeps
// everything and asks the page again, whose answer then counts.
TEST_F(CloseHandshakeTest, AStalledPageLeavesTheCloseToTheUserWhoMayWait) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  shell.choices = {CloseWithoutPageChoice::wait};
  shell.silent = true;
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  const auto first = waitForPrompt(app, "snapshot");
  ASSERT_TRUE(testing::waitUntil([&] { return shell.questionCount() == 1; }, 10s));
  // Waited for: the page is asked again, nothing is written, nobody quits.
  DownloadClosePrompt again;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        again = app.downloadRuns().GetDownloadClosePrompt();
        return !again.id.empty() && again.id != first.id;
      },
      10s));
  EXPECT_EQ(wireWord(again.kind), "snapshot");
  EXPECT_EQ(stateFile(), R"({"schema":1,"enabled":true})");
  EXPECT_EQ(shell.quits.load(), 0);
  EXPECT_TRUE(shell.questions[0].saveQueue);
  EXPECT_EQ(shell.questions[0].runningDownloads, 0);

  // The page answers again: its snapshot is saved, as at any close.
  shell.silent = false;
  ASSERT_TRUE(
      app.downloadRuns().SubmitQueueCloseSnapshot(again.id, JsonList{Json::array({savedEntry(3, "Pausiert")})}));
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_EQ(shell.questionCount(), 1u);
  const Json written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object()) << stateFile();
  ASSERT_EQ(written["entries"].size(), 1u) << stateFile();
  EXPECT_EQ(written["entries"][0]["id"], 3);
}

// The page answers the window again while the window's own question is up:
// the question closes itself (as waiting) and the page is asked anew, so its
// own question takes over; nobody quits on the page's silence alone.
TEST_F(CloseHandshakeTest, APageThatAnswersAgainTakesTheQuestionBackFromTheWindow) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  shell.holdQuestion = true;
  shell.silent = true;
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  const auto first = waitForPrompt(app, "snapshot");
  ASSERT_TRUE(testing::waitUntil([&] { return shell.questionCount() == 1; }, 30s));
  EXPECT_EQ(shell.withdrawn.load(), 0);
  shell.silent = false;  // the page answers again
  DownloadClosePrompt again;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        again = app.downloadRuns().GetDownloadClosePrompt();
        return !again.id.empty() && again.id != first.id;
      },
      10s));
  EXPECT_EQ(shell.withdrawn.load(), 1);
  EXPECT_EQ(wireWord(again.kind), "snapshot");
  EXPECT_EQ(shell.quits.load(), 0);
  ASSERT_TRUE(
      app.downloadRuns().SubmitQueueCloseSnapshot(again.id, JsonList{Json::array({savedEntry(4, "Pausiert")})}));
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_EQ(shell.questionCount(), 1u);
}

// One row as the page keeps its list for the window.
Json keptRow(std::int64_t id, const char* group, const char* status) {
  return {{"id", id},
          {"title", "Clip " + std::to_string(id)},
          {"group", group},
          {"status", status},
          {"activeRunToken", "run-" + std::to_string(id)},
          {"progress", 40},
          {"request",
           {{"jobId", id},
            {"url", "https://example.com/clip-" + std::to_string(id) + ".mp4"},
            {"targetDir", "/tmp/out"},
            {"runToken", "run-" + std::to_string(id)},
            {"analysisValidated", true}}}};
}

// Quitting without the page keeps what can be kept: the running download
// is paused (the question names it), and the saved queue is the page's own
// list as it last kept it, in its order and groups; a run the page saw
// under way that ended since (the page could not follow it) is saved as it
// ended, with its file.
TEST_F(CloseHandshakeTest, QuittingWithoutThePageSavesItsRowsInTheirOrderAndGroups) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  ASSERT_TRUE(app.downloadRuns().setQueuePersistence(true));
  Json rows = Json::array({keptRow(8, "Neu", "Lädt"), keptRow(7, "Reihe", "Lädt"), keptRow(3, "Reihe", "Fertig"),
                           keptRow(4, "Reihe", "Wartet")});
  shell.kept = dumpJson(Json{{"jobs", rows}});
  auto request = [](std::int64_t id) {
    DownloadRequest r;
    r.jobId = id;
    r.runToken = "run-" + std::to_string(id);
    r.url = "https://example.com/clip-" + std::to_string(id) + ".mp4";
    r.targetDir = "/tmp/out";
    return r;
  };
  // Job 7 finished after the page's last word; job 8 still runs.
  app.downloadRuns().noteQueueJobRun(request(7));
  DownloadResult done = downloadResultOf(DownloadOutcome::completed, "Fertig.");
  done.files = {{.path = "/tmp/out/Clip 7.mp4", .thumbnailPath = ""}};
  app.downloadRuns().noteQueueJobResult(7, done);
  app.downloadRuns().noteQueueJobRun(request(8));
  auto staging = app.downloadRuns().acquireDownloadStaging(request(8));
  ASSERT_TRUE(staging);
  std::thread run([&] {
    // The run ends paused once the close stops it.
    while (!app.downloadRuns().wasPaused(8, "run-8")) std::this_thread::sleep_for(10ms);
    app.downloadRuns().noteQueueJobResult(8, downloadResultOf(DownloadOutcome::paused, "Download pausiert."));
    app.downloadRuns().releaseDownloadStaging(8, *staging, true);
  });
  shell.silent = true;
  ASSERT_TRUE(app.downloadRuns().requestSafeClose({}, frontendDownloadCloseUI(app.downloadRuns(), &shell)));
  waitQuit(shell.quits);
  run.join();
  ASSERT_EQ(shell.quits.load(), 1);
  ASSERT_EQ(shell.questionCount(), 1u);
  EXPECT_EQ(shell.questions[0].runningDownloads, 1);
  EXPECT_TRUE(shell.questions[0].saveQueue);
  const Json written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object()) << stateFile();
  std::vector<std::string> saved;
  for (const auto& e : written.value("entries", Json::array())) {
    saved.push_back(std::to_string(e.value("id", 0)) + " " + e.value("group", "") + " " + e.value("status", ""));
    EXPECT_EQ(e["request"].value("runToken", ""), "");
    EXPECT_EQ(e.value("analysed", false), true);
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"8 Neu paused", "7 Reihe finished", "3 Reihe finished", "4 Reihe paused"}))
      << stateFile();
  ASSERT_EQ(written["entries"][1].value("files", Json::array()).size(), 1u) << stateFile();
  EXPECT_EQ(written["entries"][1]["files"][0].value("path", ""), "/tmp/out/Clip 7.mp4");
}

// How one prompt ends: the page's answer, the shell going away, the prompt's
// time passing, or a page that cannot answer. A busy page (no answer to the
// window for less than kPageSilenceLimit) is waited for; a page that answers
// the window but lets a prompt's time pass is alive, and only refuses.
TEST(ClosePrompt, TellsARefusalFromAPageThatNeverAnswers) {
  enum class Page { answers, busy, silentSincePrompt, silentLong, gone };
  struct Case {
    const char* what;
    const char* kind;
    std::optional<bool> answer;  // the page's answer, when it gives one
    bool cancel;                 // the shell goes away
    Page page;                   // how the page answers the window's checks
    CloseAnswer expected;
  };
  const Case cases[] = {
      {"a yes to the question", "confirm", true, false, Page::answers, CloseAnswer::yes},
      {"a no to the question", "confirm", false, false, Page::answers, CloseAnswer::no},
      {"a yes to the error prompt", "error", true, false, Page::answers, CloseAnswer::no},
      {"the shell goes away", "confirm", std::nullopt, true, Page::answers, CloseAnswer::no},
      {"a busy page's late yes", "confirm", true, false, Page::busy, CloseAnswer::yes},
      {"the prompt's time passes while the page answers the window", "snapshot", std::nullopt, false, Page::answers,
       CloseAnswer::no},
      {"the prompt's time passes with nothing answered since it was sent", "snapshot", std::nullopt, false,
       Page::silentSincePrompt, CloseAnswer::silent},
      {"no answer to the window for the limit", "confirm", std::nullopt, false, Page::silentLong, CloseAnswer::silent},
      {"the page's process ended for good", "confirm", std::nullopt, false, Page::gone, CloseAnswer::silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto kind = wireChoiceFromWord<DownloadClosePromptKind>(c.kind);
    ASSERT_TRUE(kind) << c.kind;
    App app;
    {
      const testing::DownloadRunsAccess state{app.downloadRuns()};
      const auto guard = state.lock();
      state.closeInProgress() = true;
    }
    const auto before = std::chrono::steady_clock::now();
    std::atomic<int> checks{0};
    auto quiet = [&]() -> PageQuiet {
      ++checks;
      switch (c.page) {
        case Page::answers:
          return {};
        case Page::busy:
          return {.since = std::chrono::steady_clock::now() - kPageSilenceLimit + 5s};
        case Page::silentSincePrompt:
          return {.since = before};
        case Page::silentLong:
          return {.since = std::chrono::steady_clock::now() - kPageSilenceLimit - 1s};
        case Page::gone:
          return {.gone = true};
      }
      return {};
    };
    // The question has no time of its own; the others are given a short one.
    CancelSource ctx = std::string_view(c.kind) == "confirm" ? CancelSource() : CancelSource(300ms);
    std::thread page([&] {
      auto prompt = waitForPrompt(app, c.kind);
      if (c.cancel) ctx.cancel();
      // A busy page answers once the window has found it silent a while.
      while (c.page == Page::busy && checks.load() < 3) std::this_thread::sleep_for(10ms);
      if (c.answer) app.downloadRuns().RespondToDownloadClose(prompt.id, *c.answer);
    });
    const CloseAnswer got =
        app.downloadRuns().promptDownloadClose(ctx.token(), *kind, [](const DownloadClosePrompt&) {}, quiet);
    page.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(app.downloadRuns().GetDownloadClosePrompt().id, "") << "the prompt is no longer pending";
  }
}

// The window's hooks: a close with the store open is vetoed and runs the
// handshake; shutdown ends its wait, and releases the store for the next
// instance.
TEST_F(CloseHandshakeTest, HooksRunTheHandshakeAndShutdownReleasesTheStore) {
  // Every close request keeps the window's size, in the user's folders:
  // private ones for the whole test.
  testing::ScopedTestEnv env;
  App app;
  CloseShell shell;
  const CloseWork work = app.downloadRuns().downloadCloseWork(app.shellLife.token());
  startup(app, &shell);
  ASSERT_TRUE(app.downloadRuns().savedQueue(app));
  EXPECT_TRUE(beforeClose(app, &shell, work));
  // The vetoed request still kept the window's size.
  auto kept = loadWindowState();
  EXPECT_TRUE(kept.present);
  EXPECT_EQ(kept.width, 1200);
  EXPECT_EQ(kept.height, 750);
  waitForPrompt(app, "snapshot");
  EXPECT_TRUE(beforeClose(app, &shell, work));
  shutdown(app, &shell, work);
  waitIdle(app);
  App next;
  EXPECT_TRUE(next.downloadRuns().savedQueue(next));
}

TEST(ClosePausing, WaitsForEveryReleaseOrFailsAtTheLimit) {
  App app;
  auto staging = std::make_shared<DownloadStaging>();
  staging->active = true;
  staging->runToken = "run-1";
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto guard = state.lock();
    state.downloadStaging()[11] = staging;
  }
  // A run that never releases its folder.
  CancelSource shortLimit(150ms);
  auto failed = app.downloadRuns().pauseDownloadsForClose(shortLimit.token());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Downloads noch nicht vollständig angehalten: deadline exceeded");
  EXPECT_TRUE(staging->retainOnClose);
  EXPECT_TRUE(staging->ctx.token().done());  // its run was told to end

  // A run that releases once its context ends.
  auto releasing = std::make_shared<DownloadStaging>();
  releasing->active = true;
  {
    const testing::DownloadRunsAccess state{app.downloadRuns()};
    const auto guard = state.lock();
    state.downloadStaging().clear();
    state.downloadStaging()[12] = releasing;
  }
  std::thread run([releasing] {
    releasing->ctx.token().waitFor(5s);
    std::this_thread::sleep_for(50ms);
    releasing->done.cancel();
  });
  CancelSource limit(5s);
  EXPECT_TRUE(app.downloadRuns().pauseDownloadsForClose(limit.token()));
  run.join();
}

}  // namespace
}  // namespace kavrin
