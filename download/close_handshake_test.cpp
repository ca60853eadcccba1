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
#include "shell/app.h"
#include "shell/headless_window_shell.h"
#include "shell/lifecycle.h"
#include "shell/window_state.h"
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
  bool pageAnswers() override {
    checks++;
    return answering.load();
  }
  std::atomic<int> quits{0};
  std::atomic<bool> answering{true};
  std::atomic<int> checks{0};

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name + (e.name == "download-close-state"
                                                              ? (e.payload.get<bool>() ? ":true" : ":false")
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
    auto p = GetDownloadClosePrompt(app, app);
    if (p.kind == kind) return p;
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
      std::lock_guard guard(app.mu);
      if (!app.closeInProgress) return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "close sequence did not end";
}

Json savedEntry(std::int64_t id, const char* status) {
  SavedQueueEntry e;
  e.id = id;
  e.title = "Clip";
  e.status = status;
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
  EXPECT_FALSE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  EXPECT_FALSE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(downloadCloseRequested(app));
}

TEST_F(CloseHandshakeTest, SnapshotThenConfirmWritesQueueAndQuits) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(savedQueue(app, app));
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  EXPECT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));  // vetoed, no effect

  auto snapshot = waitForPrompt(app, "snapshot");
  EXPECT_EQ(setQueuePersistence(app, true).error().message(), "Die Warteschleife ist gerade beschäftigt");
  EXPECT_EQ(SubmitQueueCloseSnapshot(app, app, "close-999", JsonList{Json::array()}).error().message(),
            "Die Warteschleifen-Anfrage ist nicht mehr aktuell");
  EXPECT_FALSE(RespondToDownloadClose(app, app, "close-999", true));
  // A refused list keeps the prompt pending.
  Json tooMany = Json::array();
  for (int i = 1; i <= 5001; ++i) tooMany.push_back(savedEntry(i, "Fertig"));
  EXPECT_EQ(SubmitQueueCloseSnapshot(app, app, snapshot.id, JsonList{tooMany}).error().message(),
            "Zu viele Warteschleifen-Einträge");
  ASSERT_TRUE(SubmitQueueCloseSnapshot(app, app, snapshot.id, JsonList{Json::array({savedEntry(3, "Lädt")})}));

  // Saving is off and an entry is unfinished: the user is asked.
  auto confirm = waitForPrompt(app, "confirm");
  EXPECT_NE(confirm.id, snapshot.id);
  EXPECT_FALSE(confirm.saveQueue);
  ASSERT_TRUE(RespondToDownloadClose(app, app, confirm.id, true));
  waitIdle(app);
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_EQ(stateFile(), R"({"schema":1,"enabled":false})");
  EXPECT_FALSE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  EXPECT_EQ(shell.names(), (std::vector<std::string>{"download-close-state:true", "download-close-prompt:snapshot",
                                                     "download-close-prompt:confirm"}));
}

TEST_F(CloseHandshakeTest, SavingOnSkipsTheQuestionAndStoresCleanedSnapshot) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(savedQueue(app, app));
  ASSERT_TRUE(setQueuePersistence(app, true));
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  auto snapshot = waitForPrompt(app, "snapshot");
  EXPECT_TRUE(snapshot.saveQueue);
  // Bad entries are left out one by one: a folder the back end would not
  // download into, a repeated id and an entry that is no entry.
  Json relative = savedEntry(4, "Pausiert");
  relative["title"] = "Im Heimordner";
  relative["request"]["targetDir"] = "~/Videos";
  ASSERT_TRUE(SubmitQueueCloseSnapshot(
      app, app, snapshot.id,
      JsonList{Json::array({savedEntry(3, "Lädt"), relative, savedEntry(5, "Fertig"), savedEntry(3, "Fehler"), 17})}));
  waitIdle(app);
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  auto written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object());
  ASSERT_EQ(written["entries"].size(), 2u) << stateFile();
  EXPECT_EQ(written["entries"][0]["id"], 3);
  EXPECT_EQ(written["entries"][0]["status"], "Pausiert");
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

TEST_F(CloseHandshakeTest, DecliningOrFailingReturnsToIdleAndANewCloseWorks) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(savedQueue(app, app));

  // "Keep working": back to idle, the window stays.
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  auto snapshot = waitForPrompt(app, "snapshot");
  ASSERT_TRUE(SubmitQueueCloseSnapshot(app, app, snapshot.id, JsonList{Json::array({savedEntry(3, "Pausiert")})}));
  auto confirm = waitForPrompt(app, "confirm");
  ASSERT_TRUE(RespondToDownloadClose(app, app, confirm.id, false));
  waitIdle(app);
  EXPECT_FALSE(downloadCloseRequested(app));

  // Answering the snapshot prompt with a plain answer counts as no: the
  // error prompt follows, and even a yes to it ends the sequence.
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  auto second = waitForPrompt(app, "snapshot");
  EXPECT_NE(second.id, snapshot.id);
  ASSERT_TRUE(RespondToDownloadClose(app, app, second.id, true));
  auto error = waitForPrompt(app, "error");
  ASSERT_TRUE(RespondToDownloadClose(app, app, error.id, true));
  waitIdle(app);
  EXPECT_EQ(shell.quits.load(), 0);
  EXPECT_FALSE(fs::exists(root_ / "queue" / "state.json"));
  auto names = shell.names();
  EXPECT_EQ(names.back(), "download-close-state:false");
}

TEST_F(CloseHandshakeTest, UnansweredErrorPromptEndsAfterItsLimit) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(savedQueue(app, app));
  // The page never answers: the snapshot prompt ends with its context.
  CancelSource shellCtx;
  ASSERT_TRUE(requestSafeClose(app, app, shellCtx.token(), frontendDownloadCloseUI(app, app, &shell)));
  waitForPrompt(app, "snapshot");
  shellCtx.cancel();  // ends the snapshot and error waits at once
  waitIdle(app);
  EXPECT_FALSE(downloadCloseRequested(app));
}

// A page whose process has gone or whose script has stopped answers no
// prompt: the close goes on without it, as a termination does, instead of
// keeping the window open for good. The running job is saved from the back
// end's own record, its staging folder goes, and the window closes.
TEST_F(CloseHandshakeTest, APageThatCannotAnswerDoesNotKeepTheWindow) {
  App app;
  CloseShell shell;
  ASSERT_TRUE(savedQueue(app, app));
  ASSERT_TRUE(setQueuePersistence(app, true));
  DownloadRequest ran;
  ran.jobId = 41;
  ran.url = "https://example.com/clip.mp4";
  ran.targetDir = "/tmp/out";
  ran.title = "Laufender Clip";
  ran.runToken = "run-41";
  noteQueueJobRun(app, ran);
  shell.answering = false;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
  waitQuit(shell.quits);
  EXPECT_EQ(shell.quits.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "two failed checks a second apart";
  waitIdle(app);
  const Json written = parseJsonText(stateFile());
  ASSERT_TRUE(written.is_object()) << stateFile();
  ASSERT_EQ(written["entries"].size(), 1u) << stateFile();
  EXPECT_EQ(written["entries"][0]["id"], 41);
  EXPECT_EQ(written["entries"][0]["status"], "Pausiert");
  // No error prompt for a page that cannot show it; the next request passes.
  EXPECT_EQ(shell.names(), (std::vector<std::string>{"download-close-state:true", "download-close-prompt:snapshot"}));
  EXPECT_FALSE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
}

// The close without the page goes the way a termination goes: a paused job
// whose download finished in its staging folder keeps that folder, named in
// the saved queue for the job's next run, while the partial download of
// another paused job goes at the shutdown, as after any close.
TEST_F(CloseHandshakeTest, APageThatCannotAnswerLeavesAFinishedDownloadForItsJob) {
  testing::ScopedTestEnv env;
  App app;
  CloseShell shell;
  const CloseWork work = downloadCloseWork(app, app, app.shellLife.token());
  ASSERT_TRUE(savedQueue(app, app));
  ASSERT_TRUE(setQueuePersistence(app, true));
  DownloadResult paused;
  paused.canceled = true;
  paused.message = "Download pausiert.";
  // A paused run, its media complete or not, as a job leaves its folder.
  auto pausedRun = [&](std::int64_t id, bool complete) -> std::string {
    DownloadRequest request;
    request.jobId = id;
    request.runToken = "run-" + std::to_string(id);
    request.url = "https://example.com/clip-" + std::to_string(id) + ".mp4";
    request.targetDir = "/tmp/out";
    request.title = "Clip " + std::to_string(id);
    noteQueueJobRun(app, request);
    auto staging = acquireDownloadStaging(app, request);
    EXPECT_TRUE(staging);
    if (!staging) return {};
    auto dir = (*staging)->directory(id);
    EXPECT_TRUE(dir);
    if (!dir) return {};
    testing::writeFile(fs::path((*staging)->path) / (complete ? "Clip.mp4" : "Clip.mp4.part"), "media");
    if (complete) noteStagingHoldsMedia(app, *staging);
    noteQueueJobResult(app, id, paused);
    releaseDownloadStaging(app, id, *staging, true);
    return (*staging)->path;
  };
  const std::string finished = pausedRun(51, true);
  const std::string partial = pausedRun(52, false);
  ASSERT_FALSE(finished.empty());
  ASSERT_FALSE(partial.empty());

  shell.answering = false;
  ASSERT_TRUE(requestSafeClose(app, app, {}, frontendDownloadCloseUI(app, app, &shell)));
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
  EXPECT_EQ(rows, (std::vector<std::string>{"51 Pausiert kept", "52 Pausiert"})) << stateFile();
}

// How one prompt ends: the page's answer, the shell going away, the prompt's
// time passing with no answer, or a page that stops answering the window.
TEST(ClosePrompt, TellsARefusalFromAPageThatNeverAnswers) {
  struct Case {
    const char* what;
    const char* kind;
    std::optional<bool> answer;  // the page's answer, when it gives one
    bool cancel;                 // the shell goes away
    bool pageAnswers;            // the page answers the window's checks
    CloseAnswer expected;
  };
  const Case cases[] = {
      {"a yes to the question", "confirm", true, false, true, CloseAnswer::yes},
      {"a no to the question", "confirm", false, false, true, CloseAnswer::no},
      {"a yes to the error prompt", "error", true, false, true, CloseAnswer::no},
      {"the shell goes away", "confirm", std::nullopt, true, true, CloseAnswer::no},
      {"the prompt's time passes", "snapshot", std::nullopt, false, true, CloseAnswer::silent},
      {"the page stops answering", "confirm", std::nullopt, false, false, CloseAnswer::silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app;
    {
      std::lock_guard guard(app.mu);
      app.closeInProgress = true;
    }
    // The question has no time of its own; the others are given a short one.
    CancelSource ctx = std::string_view(c.kind) == "confirm" ? CancelSource() : CancelSource(300ms);
    std::thread page([&] {
      auto prompt = waitForPrompt(app, c.kind);
      if (c.cancel) ctx.cancel();
      if (c.answer) RespondToDownloadClose(app, app, prompt.id, *c.answer);
    });
    const CloseAnswer got = promptDownloadClose(
        app, app, ctx.token(), c.kind, [](const DownloadClosePrompt&) {}, [&] { return c.pageAnswers; });
    page.join();
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(GetDownloadClosePrompt(app, app).id, "") << "the prompt is no longer pending";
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
  const CloseWork work = downloadCloseWork(app, app, app.shellLife.token());
  startup(app, &shell);
  ASSERT_TRUE(savedQueue(app, app));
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
  EXPECT_TRUE(savedQueue(next, next));
}

TEST(ClosePausing, WaitsForEveryReleaseOrFailsAtTheLimit) {
  App app;
  auto staging = std::make_shared<DownloadStaging>();
  staging->active = true;
  staging->runToken = "run-1";
  {
    std::lock_guard guard(app.mu);
    app.downloadStaging[11] = staging;
  }
  // A run that never releases its folder.
  CancelSource shortLimit(150ms);
  auto failed = pauseDownloadsForClose(app, shortLimit.token());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Downloads noch nicht vollständig angehalten: deadline exceeded");
  EXPECT_TRUE(staging->retainOnClose);
  EXPECT_TRUE(staging->ctx.token().done());  // its run was told to end

  // A run that releases once its context ends.
  auto releasing = std::make_shared<DownloadStaging>();
  releasing->active = true;
  {
    std::lock_guard guard(app.mu);
    app.downloadStaging.clear();
    app.downloadStaging[12] = releasing;
  }
  std::thread run([releasing] {
    releasing->ctx.token().waitFor(5s);
    std::this_thread::sleep_for(50ms);
    releasing->done.cancel();
  });
  CancelSource limit(5s);
  EXPECT_TRUE(pauseDownloadsForClose(app, limit.token()));
  run.join();
}

}  // namespace
}  // namespace kavrin
