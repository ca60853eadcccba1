// What a long queue costs the window while nothing changes: the real program
// on a private X server (1280x900) shows its queue page once with an empty
// queue and once with JOBS jobs restored from a saved queue written before
// the start (playlists of 100 jobs each, finished, paused, cancelled and
// failed in turn, as a queue looks after a few evenings of downloads). For
// each it prints the CPU of the web process and of the UI process (% of one
// core; the median of RUNS windows of SECONDS each, beginning half a minute
// after the page was shown; beside it the first 20 s after showing), the memory of the web
// process and of the whole process tree (PSS, USS, RSS), the ratios of the
// long queue to the empty one (target: at most 1.2) and the load average.
//
//   bench_window_idle_queue_bench [--runs N] [--seconds S] [--jobs N] [--program PATH]
//
// Test automation costs the web process a good share of a core by itself,
// so the measured starts run without it: a first start under the WebDriver
// only stores the page's settings (German, the tour done, a library folder),
// switches the saved queue on and reads where the sidebar's queue entry is;
// the measured starts open the queue page by a real click on the X server.
// The close of each measured start writes the saved queue again, from what
// the page holds: its number of jobs tells that the page had them all.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/user_dirs.h"
#include "download/saved_queue.h"
#include "window/renderer_policy.h"
#include "testing/page_driving.h"
#include "testing/process_usage.h"
#include "testing/restored_jobs.h"
#include "testing/started_program.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kavrin::Json;
using kavrin::testing::truthy;

constexpr int kWidth = 1280;
constexpr int kHeight = 900;
// The component check and the library folder's check have answered.
constexpr auto kStartSettles = 10s;
// After the queue page is shown the web engine goes on working for a while
// with no change on the page (its garbage collection and caches settle):
// measured apart, as the cost of showing the page, over this long.
constexpr auto kShowing = 20s;
// The idle windows begin this long after the page was shown.
constexpr auto kIdleAfter = 30s;

struct Point {
  int x = 0;
  int y = 0;
};

// The first start, under the WebDriver: stores the page's settings, switches
// the saved queue on and answers where the sidebar's queue entry is.
std::optional<Point> prepare(kavrin::testing::ScopedTestEnv& env, const std::string& program,
                             const std::string& displayName, const fs::path& library) {
  env.set("KAVRIN_TEST_AUTOMATION", "1");
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "preparing the page failed: %s\n", why);
    env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
    return std::optional<Point>();
  };
  kavrin::testing::WebDriver driver;
  if (!driver.ok()) return fail(driver.error().c_str());
  if (auto started = driver.startSession(program); !started) return fail(started.error().c_str());
  kavrin::testing::X11Input x11(displayName);
  const unsigned long window = kavrin::page::programWindow(x11);
  if (window == 0) return fail("no window");
  kavrin::page::resizeWindow(driver, x11, window, kWidth, kHeight);
  if (!truthy(driver.waitFor(kavrin::page::kComponentsSettled, 90s))) return fail("the first page did not settle");
  const Json ui{{"language", "de"},
                {"languagePreference", "manual"},
                {"quickTourStatus", "completed"},
                {"libraryFolder", library.string()}};
  (void)driver.execute("localStorage.setItem('kavrin_vexel_state', JSON.stringify({ui: " + kavrin::dumpJson(ui) +
                       "})); window.kavrinOldPage = true; location.reload(); return true;");
  if (!truthy(driver.waitFor("window.kavrinOldPage === undefined && " + std::string(kavrin::page::kComponentsSettled),
                             60s))) {
    return fail("the page did not load again");
  }
  (void)driver.execute(kavrin::page::clickScript("[data-tour-target=queue]"));
  if (!truthy(driver.waitFor("document.querySelector('[data-testid=saved-queue-option] input')?.disabled === false",
                             30s))) {
    return fail("the saved queue's switch did not come");
  }
  (void)driver.execute(kavrin::page::clickScript("[data-testid=saved-queue-option] input"));
  if (!truthy(
          driver.waitFor("document.querySelector('[data-testid=saved-queue-option] input')?.checked === true", 30s))) {
    return fail("the saved queue did not switch on");
  }
  auto box = driver.execute(
      "const r = document.querySelector('[data-tour-target=queue]').getBoundingClientRect();"
      " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  if (!box || !box->is_array() || box->size() != 2) return fail("the queue's sidebar entry is missing");
  const Point queueNav{(*box)[0].get<int>(), (*box)[1].get<int>()};
  // The page's storage reaches the disk before the window closes.
  std::this_thread::sleep_for(3s);
  x11.requestClose(window);
  (void)driver.waitForProgramExit(20s);
  driver.endSession();
  env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
  return queueNav;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double web = 0;  // % of a core, median of the windows
  double ui = 0;
  std::vector<double> webRuns;
  double webShowing = 0;  // % of a core over the first kShowing after the click
  kavrin::testing::Memory webMemory;
  kavrin::testing::Memory treeMemory;
  std::size_t jobsKept = 0;  // in the saved queue the close wrote
};

// One measured start with `jobs` restored: the queue page, RUNS windows.
std::optional<Figures> measureQueuePage(int jobs, int runs, std::chrono::seconds length, const std::string& program,
                                        const std::string& displayName, const fs::path& library,
                                        const fs::path& queueFile, Point queueNav) {
  kavrin::testing::writeFile(queueFile,
                             kavrin::encodeQueueDiskState(true, kavrin::testing::restoredJobs(jobs, library)));
  Figures f;
  {
    kavrin::testing::StartedProgram kavrin({program});
    kavrin::testing::X11Input x11(displayName);
    const unsigned long window = kavrin::page::programWindow(x11);
    if (kavrin.pid() <= 0 || window == 0) {
      std::fprintf(stderr, "the program's window did not appear\n");
      return std::nullopt;
    }
    x11.resize(window, kWidth, kHeight);
    std::this_thread::sleep_for(kStartSettles);
    const pid_t web = kavrin::testing::descendantNamed(kavrin.pid(), "WebKitWebProcess");
    if (web <= 0) {
      std::fprintf(stderr, "the web process was not found\n");
      return std::nullopt;
    }
    x11.focus(window);
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto clicked = Clock::now();
    const long long s0 = kavrin::testing::cpuTicks(web);
    x11.click(window, queueNav.x, queueNav.y, 1);
    std::this_thread::sleep_for(kShowing);
    f.webShowing = 100.0 * static_cast<double>(kavrin::testing::cpuTicks(web) - s0) / ticks /
                   std::chrono::duration<double>(Clock::now() - clicked).count();
    std::this_thread::sleep_until(clicked + kIdleAfter);
    std::vector<double> uiRuns;
    for (int run = 0; run < runs; ++run) {
      const auto t0 = Clock::now();
      const long long w0 = kavrin::testing::cpuTicks(web), u0 = kavrin::testing::cpuTicks(kavrin.pid());
      std::this_thread::sleep_for(length);
      const long long w1 = kavrin::testing::cpuTicks(web), u1 = kavrin::testing::cpuTicks(kavrin.pid());
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      f.webRuns.push_back(100.0 * static_cast<double>(w1 - w0) / ticks / seconds);
      uiRuns.push_back(100.0 * static_cast<double>(u1 - u0) / ticks / seconds);
    }
    f.web = median(f.webRuns);
    f.ui = median(uiRuns);
    f.webMemory = kavrin::testing::memoryOf(web);
    f.treeMemory = kavrin::testing::memoryOfTree(kavrin.pid());
    x11.requestClose(window);
    const auto end = Clock::now() + 60s;
    while (kavrin.alive() && Clock::now() < end) std::this_thread::sleep_for(100ms);
    if (kavrin.alive()) {
      std::fprintf(stderr, "the program did not close\n");
      return std::nullopt;
    }
  }
  auto kept = kavrin::decodeQueueDiskFile(kavrin::testing::readFile(queueFile));
  f.jobsKept = kept ? kept->restored.entries.size() : 0;
  return f;
}

void print(const char* what, const Figures& f) {
  std::printf("%-22s showing the page: web %5.2f %% of a core over the first %lld s\n", what, f.webShowing,
              static_cast<long long>(kShowing.count()));
  std::printf("%-22s idle: web %5.2f %% of a core (runs:", "", f.web);
  for (double w : f.webRuns) std::printf(" %.2f", w);
  std::printf("), UI %5.2f %%; web process PSS %.0f / USS %.0f / RSS %.0f MiB; process tree PSS %.0f / USS %.0f MiB\n",
              f.ui, f.webMemory.pss, f.webMemory.uss, f.webMemory.rss, f.treeMemory.pss, f.treeMemory.uss);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int seconds = 10;
  int jobs = 500;
  std::string program = kavrin::testing::kavrinPath().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--seconds")
      seconds = std::max(2, std::atoi(argv[i + 1]));
    else if (arg == "--jobs")
      jobs = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--program")
      program = argv[i + 1];
  }

  kavrin::testing::WindowTestEnv windowEnv{kavrin::testing::WindowTestEnv::Motion::asOnADesktop};
  kavrin::testing::ScopedTestEnv& env = windowEnv.env;
  const kavrin::testing::XvfbDisplay& display = windowEnv.display;
  if (!display.ok()) {
    std::fprintf(stderr, "no X server: %s\n", display.error().c_str());
    return 1;
  }
  env.set("LANGUAGE", "de_DE:de");
  env.set("LANG", "de_DE.UTF-8");
  env.set("KAVRIN_DISABLE_DEBUG_LOG", "1");
  // Measured as a user runs it: without the window tests' painting setting.
  env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "GTK cannot open the X server\n");
    return 1;
  }
  const std::string renderer = kavrin::displayRenderer(gdk_display_get_default());
  const fs::path library = env.root() / "Bibliothek";
  fs::create_directories(library);

  const auto queueNav = prepare(env, program, display.name(), library);
  if (!queueNav) return 1;
  const auto config = kavrin::userConfigDir();
  if (!config) {
    std::fprintf(stderr, "no configuration folder\n");
    return 1;
  }
  const fs::path queueFile = kavrin::appStateDirIn(*config) / "queue" / "state.json";

  const std::string loadBefore = kavrin::testing::loadAverage();
  const std::chrono::seconds length(seconds);
  const auto empty = measureQueuePage(0, runs, length, program, display.name(), library, queueFile, *queueNav);
  const auto full = measureQueuePage(jobs, runs, length, program, display.name(), library, queueFile, *queueNav);
  if (!empty || !full) return 1;

  std::printf("renderer: \"%s\"\n", renderer.c_str());
  std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), kavrin::testing::loadAverage().c_str());
  std::printf("idle queue page, %d windows of %d s each:\n", runs, seconds);
  print("empty queue:", *empty);
  print((std::to_string(jobs) + " jobs:").c_str(), *full);
  std::printf("jobs the page held at its close: %zu of %d\n", full->jobsKept, jobs);
  const double cpuRatio = empty->web > 0 ? full->web / empty->web : 0;
  // PSS and USS follow what other programs share and what the kernel takes
  // back on a busy machine; the web process's RSS is the steadier figure.
  std::printf(
      "ratios (%d jobs / empty): idle web CPU %.2f, showing %.2f, web RSS %.2f, web PSS %.2f, tree PSS %.2f"
      " (target: at most 1.2)\n",
      jobs, cpuRatio, empty->webShowing > 0 ? full->webShowing / empty->webShowing : 0,
      full->webMemory.rss / empty->webMemory.rss, full->webMemory.pss / empty->webMemory.pss,
      full->treeMemory.pss / empty->treeMemory.pss);
  return full->jobsKept == static_cast<std::size_t>(jobs) ? 0 : 1;
}
