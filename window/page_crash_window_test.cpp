// The page's own process ends while a download runs (killed by its process
// id, as a crash of the renderer ends it): the window loads the page again,
// the back end's download goes on, and the page shows it running and then
// finished; the page comes back where the user was, with the link and its
// analysis. A page whose script has stopped does not keep the window from
// closing, nor decides it: the window asks itself, and quitting pauses the
// download and writes the saved queue. After a second end soon after the
// first, the window's own message and its own close button both quit, and
// the saved queue keeps the page's order and groups.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/page_driving.h"
#include "testing/started_program.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/xvfb_display.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::text;
using testing::truthy;

struct CrashEnv : testing::WindowTestEnv {
  CrashEnv() {
    env.set("KAVRIN_TEST_AUTOMATION", "1");
    env.set("LANGUAGE", "de_DE:de");
    env.set("LANG", "de_DE.UTF-8");
  }
};

// The web engine's page processes below `root`.
std::vector<pid_t> webProcessesOf(pid_t root) {
  std::vector<pid_t> tree{root};
  std::vector<pid_t> found;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = testing::readFile(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos || close + 4 > stat.size()) continue;
      if (std::atoi(stat.c_str() + close + 4) != tree[i]) continue;
      const pid_t pid = std::atoi(name.c_str());
      tree.push_back(pid);
      const std::string cmdline = testing::readFile(entry.path() / "cmdline");
      if (fs::path(cmdline.substr(0, cmdline.find('\0'))).filename() == "WebKitWebProcess") found.push_back(pid);
    }
  }
  return found;
}

// A free port on the loopback interface.
int freeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The program started by the test itself, with the driver attached to it:
// the end of the page's process ends the driver's session, not the
// program, and a new session finds the page the window loaded again.
struct Program {
  CrashEnv t;
  fs::path media;
  fs::path library;
  std::unique_ptr<testing::LocalMediaServer> server;
  std::string target = "127.0.0.1:" + std::to_string(freeLocalPort());
  std::unique_ptr<testing::StartedProgram> program;
  std::unique_ptr<testing::WebDriver> driverOwner;
  testing::WebDriver* driverPtr = nullptr;
  std::unique_ptr<testing::X11Input> x11;
  unsigned long window = 0;

  // A download of about 50 s behind the throttled server.
  Program() : media(t.env.root() / "media"), library(t.env.root() / "Bibliothek") {
    fs::create_directories(library);
    testing::makeProgressiveMp4(media, "/lang.mp4", 60, 400);
    server = std::make_unique<testing::LocalMediaServer>(media, t.env.root() / "server");
    server->setRate("/lang.mp4", 60 * 1024);
  }

  testing::WebDriver& driver() { return *driverPtr; }
  pid_t pid() const { return program ? program->pid() : -1; }

  fs::path queueFolder() const { return t.env.root() / "config" / "Tarnwick" / "KAVRIN" / "queue"; }

  // A session on the page that the window shows now (which may be another
  // page than the start page, where the components are shown).
  void attach(bool componentsShown = false) {
    driverOwner = std::make_unique<testing::WebDriver>(target);
    driverPtr = driverOwner.get();
    ASSERT_TRUE(driver().ok()) << driver().error();
    std::expected<void, std::string> attached = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 50 && !attached; ++attempt) {
      attached = driver().attachSession();
      if (!attached) std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(attached) << attached.error();
    if (componentsShown) {
      ASSERT_TRUE(truthy(driver().waitFor(page::kComponentsSettled, 90s)));
    } else {
      ASSERT_TRUE(truthy(driver().waitFor(
          "document.readyState === 'complete' && document.querySelector('.sidebar [aria-current=page]') !== null",
          90s)));
    }
  }

  void start() {
    ASSERT_TRUE(t.display.ok()) << t.display.error();
    t.env.set("WEBKIT_INSPECTOR_SERVER", target);
    program = std::make_unique<testing::StartedProgram>(std::vector<std::string>{testing::kavrinPath().string()});
    ASSERT_GT(program->pid(), 0);
    x11 = std::make_unique<testing::X11Input>(t.display.name());
    ASSERT_TRUE(x11->ok()) << x11->error();
    window = page::programWindow(*x11);
    ASSERT_NE(window, 0u);
    attach(true);
    if (::testing::Test::HasFatalFailure()) return;
    const Json ui = {{"language", "de"},
                     {"languagePreference", "manual"},
                     {"quickTourStatus", "completed"},
                     {"libraryFolder", library.string()}};
    std::expected<Json, std::string> ready = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 4 && !truthy(ready); ++attempt) {
      (void)driver().execute(page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
      ready = driver().waitFor("window.kavrinOldPage === undefined && " + std::string(page::kComponentsSettled) +
                                   " && document.querySelector('[data-testid=app-status] .pill-success') !== null",
                               20s);
    }
    ASSERT_TRUE(truthy(ready)) << text(ready);
  }

  bool exited(std::chrono::seconds limit) const {
    return testing::waitUntil([&] { return !program->alive(); }, limit);
  }

  void show(const std::string& pageId) {
    ASSERT_EQ(text(driver().execute(page::clickScript("[data-tour-target=" + pageId + "]"))), "true");
    ASSERT_TRUE(truthy(driver().waitFor(
        "document.querySelector('[data-tour-target=" + pageId + "]').getAttribute('aria-current') === 'page'", 10s)));
  }

  // Analyses the slow download's link on the download page.
  void analyse() {
    show("download");
    ASSERT_EQ(text(driver().execute(page::pasteScript(server->url("/lang.mp4")))), "true");
    ASSERT_EQ(text(driver().execute(page::clickScript("[data-testid=analyze-button]"))), "true");
    ASSERT_TRUE(
        truthy(driver().waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s)))
        << text(driver().execute(page::kStatusScript));
  }

  // Starts the slow download and waits until it transfers.
  void startDownload() {
    analyse();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(text(driver().execute(page::clickScript("[data-testid=start-download]"))), "true");
    show("queue");
    ASSERT_TRUE(truthy(driver().waitFor(kTransferring, 60s))) << rows();
  }

  std::string rows() {
    return text(
        driver().execute("return [...document.querySelectorAll('.job-row')].map(r => r.dataset.status + ' ' +"
                         " r.querySelector('.job-progress-label')?.textContent);"));
  }

  std::vector<std::string> stagingFolders() const {
    std::vector<std::string> found;
    for (const auto& name : testing::namesIn(t.env.tmp())) {
      if (name.starts_with("KAVRIN-download-")) found.push_back(name);
    }
    return found;
  }

  static constexpr const char* kTransferring =
      "[...document.querySelectorAll('.job-row')].some(r => r.dataset.status === 'loading' &&"
      " /\\d+ ?%/.test(r.querySelector('.job-progress-label')?.textContent ?? ''))";
};

// Ends the page's process as a crash does and attaches to the page the
// window loads in its place.
void crashThePage(Program& p) {
  const std::vector<pid_t> before = webProcessesOf(p.pid());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(::kill(before[0], SIGKILL), 0);
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const auto now = webProcessesOf(p.pid());
        return now.size() == 1 && now[0] != before[0];
      },
      30s));
  p.attach();
}

std::vector<fs::path> mediaIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".mp4") found.push_back(entry.path());
  }
  return found;
}

TEST(PageCrashWindow, TheDownloadGoesOnAndThePageComesBackToIt) {
  Program p;
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.startDownload();
  if (::testing::Test::HasFatalFailure()) return;
  // A new page process shows the page again.
  crashThePage(p);
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  // The same job, still transferring: its progress goes on from the back end.
  ASSERT_TRUE(truthy(p.driver().waitFor(Program::kTransferring, 30s))) << p.rows();
  EXPECT_EQ(text(p.driver().execute("return document.querySelectorAll('.job-row').length;")), "1") << p.rows();
  EXPECT_FALSE(p.stagingFolders().empty());
  page::saveScreenshot(p.driver(), "page-crash-queue-de.png");
  // It finishes, and its file is in the library.
  ASSERT_TRUE(truthy(p.driver().waitFor("document.querySelector('.job-row')?.dataset.status === 'finished'", 120s)))
      << p.rows() << " " << text(p.driver().execute(page::kStatusScript));
  EXPECT_EQ(mediaIn(p.library).size(), 1u);
  EXPECT_TRUE(testing::waitUntil([&] { return p.stagingFolders().empty(); }, 10s));
}

// The page comes back where the user was: on the download page with the
// link and its analysis, or on the queue page with the download still
// going and the analysed link still on the download page.
class PageCrashWhere : public ::testing::TestWithParam<const char*> {};

TEST_P(PageCrashWhere, ThePageComesBackWithItsLinkAndAnalysis) {
  const std::string where = GetParam();
  Program p;
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.analyse();
  if (::testing::Test::HasFatalFailure()) return;
  // The card's title as JSON text.
  const std::string title = text(
      p.driver().execute("return document.querySelector('[data-testid=media-card] .media-title')?.textContent ?? '';"));
  ASSERT_NE(title, R"("")");
  if (where == "queue") {
    ASSERT_EQ(text(p.driver().execute(page::clickScript("[data-testid=start-download]"))), "true");
    p.show("queue");
    ASSERT_TRUE(truthy(p.driver().waitFor(Program::kTransferring, 60s))) << p.rows();
  }
  crashThePage(p);
  if (::testing::Test::HasFatalFailure()) return;

  ASSERT_TRUE(truthy(p.driver().waitFor(
      "document.querySelector('[data-tour-target=" + where + "]')?.getAttribute('aria-current') === 'page'", 20s)))
      << text(p.driver().execute("return document.querySelector('[aria-current=page]')?.dataset.tourTarget;"));
  if (where == "queue") {
    ASSERT_TRUE(truthy(p.driver().waitFor(Program::kTransferring, 30s))) << p.rows();
    page::saveScreenshot(p.driver(), "page-crash-back-on-queue-de.png");
    p.show("download");
  }
  const std::string link = p.server->url("/lang.mp4");
  ASSERT_TRUE(truthy(p.driver().waitFor(
      "document.querySelector('[data-testid=link-input]')?.value === " + dumpJson(Json(link)) +
          " && document.querySelector('[data-testid=media-card] .media-title')?.textContent === " + title,
      20s)))
      << text(p.driver().execute("return [document.querySelector('[data-testid=link-input]')?.value,"
                                 " document.querySelector('[data-testid=media-card]')?.textContent];"));
  EXPECT_EQ(text(p.driver().execute("return document.querySelector('[data-testid=start-download]')?.disabled;")),
            "false")
      << "the analysis is there to start from";
  page::saveScreenshot(p.driver(), "page-crash-back-on-download-" + where + "-de.png");
}

INSTANTIATE_TEST_SUITE_P(Pages, PageCrashWhere, ::testing::Values("download", "queue"));

// The page's process ends again soon after the window started it again:
// the window starts no third one but shows its own message, whose one
// button quits; the program then ends although no page answers its close.
// The window's own close button quits the same way.
class PageEndsAgain : public ::testing::TestWithParam<const char*> {};

TEST_P(PageEndsAgain, TheWindowsOwnMessageAndCloseButtonQuit) {
  const bool byMessage = std::string(GetParam()) == "message";
  Program p;
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  const pid_t program = p.pid();
  crashThePage(p);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<pid_t> second = webProcessesOf(program);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(::kill(second[0], SIGKILL), 0);

  // A second top-level window: the message, over the window.
  unsigned long message = 0;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        for (const auto& top : p.x11->toplevels()) {
          if (!top.popup && top.id != p.window) message = top.id;
        }
        return message != 0;
      },
      10s));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(webProcessesOf(program).empty()) << "no third page process";
  EXPECT_TRUE(p.program->alive());

  if (byMessage) {
    p.x11->focus(message);
    p.x11->key("Return");
  } else {
    p.x11->requestClose(p.window);
  }
  EXPECT_TRUE(p.exited(30s)) << (byMessage ? "the message's button quits" : "the window's close button quits");
}

INSTANTIATE_TEST_SUITE_P(WaysOut, PageEndsAgain, ::testing::Values("message", "window"));

// The window's own dialog over its window: a top-level window besides it
// (menus and tooltips apart); 0 when none came within `limit`.
unsigned long ownDialog(Program& p, std::chrono::seconds limit) {
  unsigned long dialog = 0;
  (void)testing::waitUntil(
      [&] {
        for (const auto& top : p.x11->toplevels()) {
          if (!top.popup && top.id != p.window) dialog = top.id;
        }
        return dialog != 0;
      },
      limit);
  return dialog;
}

// A page whose script has stopped for good cannot keep the window open,
// nor decide the close: the window asks itself, and its "Beenden" quits.
TEST(PageCrashWindow, AStoppedPageLeavesTheCloseToTheWindowsOwnQuestion) {
  Program p;
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(
      p.driver().waitFor("document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false", 10s)));
  ASSERT_EQ(text(p.driver().execute(page::clickScript("[data-testid=saved-queue-option] input"))), "true");
  ASSERT_TRUE(testing::waitUntil([&] { return !testing::readFile(p.queueFolder() / "state.json").empty(); }, 5s));
  p.startDownload();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_FALSE(p.stagingFolders().empty());

  // The page's script stops for good; the user closes the window.
  // (Later than the driver's own last word on the script.)
  ASSERT_EQ(text(p.driver().execute("setTimeout(() => { for (;;) {} }, 1500); return true;")), "true");
  std::this_thread::sleep_for(3s);
  p.x11->requestClose(p.window);
  const unsigned long question = ownDialog(p, 40s);
  ASSERT_NE(question, 0u) << "the window asks itself";
  EXPECT_TRUE(p.program->alive());
  EXPECT_FALSE(p.stagingFolders().empty()) << "nothing goes before the answer";
  p.x11->focus(question);
  p.x11->key("b", {"Alt_L"});
  ASSERT_TRUE(p.exited(30s)) << "\"Beenden\" quits without the page";

  // The download was paused and saved; its partial download went with the
  // close, as a confirmed close does.
  const Json saved = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  ASSERT_TRUE(saved.is_object()) << testing::readFile(p.queueFolder() / "state.json");
  EXPECT_EQ(saved.value("enabled", false), true);
  ASSERT_EQ(saved.value("entries", Json::array()).size(), 1u) << dumpJson(saved);
  EXPECT_EQ(saved["entries"][0].value("status", ""), "paused");
  EXPECT_EQ(saved["entries"][0]["request"].value("url", ""), p.server->url("/lang.mp4"));
  EXPECT_TRUE(p.stagingFolders().empty()) << ::testing::PrintToString(p.stagingFolders());
  EXPECT_TRUE(mediaIn(p.library).empty());
}

// The page's rows by group, in order: "group: status status ...".
const char* kQueueLayout =
    "return [...document.querySelectorAll('.queue-group')].map(g => g.dataset.group + ':' +"
    " [...g.querySelectorAll('.job-row')].map(r => ' ' + r.dataset.status).join(''));";

// With saving on, a new download finishes between two ends of the page's
// process, and the user quits from the window's message: the saved queue,
// and the next start, have it first in its own group, ahead of the queue
// restored at this start, as the page showed them.
TEST(PageCrashWindow, TheQueueSavedAfterTwoEndsKeepsItsOrderAndGroups) {
  Program p;
  // A queue saved by an earlier version, with German status words: two
  // finished episodes of a series.
  Json entries = Json::array();
  for (int id : {11, 12}) {
    entries.push_back({{"id", id},
                       {"title", "Folge " + std::to_string(id)},
                       {"group", "Hörspiel Reihe"},
                       {"status", "Fertig"},
                       {"request",
                        {{"jobId", id},
                         {"url", p.server->url("/folge-" + std::to_string(id) + ".mp3")},
                         {"targetDir", p.library.string()}}}});
  }
  testing::writeFile(p.queueFolder() / "state.json",
                     dumpJson(Json{{"schema", 1}, {"enabled", true}, {"entries", entries}}));
  // About 15 s of transfer.
  p.server->setRate("/lang.mp4", 200 * 1024);
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.startDownload();
  if (::testing::Test::HasFatalFailure()) return;
  const std::string before = text(p.driver().execute(kQueueLayout));
  ASSERT_EQ(before.find("Hörspiel Reihe: finished finished"), before.rfind("Hörspiel Reihe")) << before;
  ASSERT_NE(before.find(": loading"), std::string::npos) << before;
  ASSERT_LT(before.find(": loading"), before.find("Hörspiel Reihe")) << "the new download comes first: " << before;

  crashThePage(p);
  if (::testing::Test::HasFatalFailure()) return;
  // The rest of the transfer at once: the second end must come within the
  // window's 30 s of the first, however long a busy machine takes to
  // transfer the rest.
  p.server->setRate("/lang.mp4", 0);
  p.show("queue");
  // All three rows, drawn and finished: an empty list, before the page has
  // drawn its rows again, is not yet the queue.
  ASSERT_TRUE(
      truthy(p.driver().waitFor("(rows => rows.length === 3 && rows.every(r => r.dataset.status === 'finished'))"
                                "([...document.querySelectorAll('.job-row')])",
                                60s)))
      << text(p.driver().execute(kQueueLayout));
  const std::string finished = text(p.driver().execute(kQueueLayout));

  // The second end soon after: the window's own message, whose button quits.
  const std::vector<pid_t> second = webProcessesOf(p.pid());
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(::kill(second[0], SIGKILL), 0);
  const unsigned long message = ownDialog(p, 20s);
  ASSERT_NE(message, 0u) << "the page was not given up (its second end came too late?)";
  p.x11->focus(message);
  p.x11->key("Return");
  ASSERT_TRUE(p.exited(30s));
  std::vector<std::string> saved;
  const Json file = parseJsonText(testing::readFile(p.queueFolder() / "state.json"));
  for (const auto& e : file.value("entries", Json::array()))
    saved.push_back(std::to_string(e.value("id", 0)) + " " + e.value("group", ""));
  ASSERT_EQ(saved.size(), 3u) << dumpJson(file);
  EXPECT_EQ(std::vector<std::string>(saved.begin() + 1, saved.end()),
            (std::vector<std::string>{"11 Hörspiel Reihe", "12 Hörspiel Reihe"}))
      << dumpJson(file);

  // The next start shows the queue as it was.
  p.start();
  if (::testing::Test::HasFatalFailure()) return;
  p.show("queue");
  ASSERT_TRUE(truthy(p.driver().waitFor("document.querySelectorAll('.job-row').length === 3", 20s)));
  EXPECT_EQ(text(p.driver().execute(kQueueLayout)), finished);
}

}  // namespace
}  // namespace kavrin
