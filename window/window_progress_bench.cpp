// What the program's window costs while downloads run: the real program on
// a private X server (1280x900), under the renderer policy it picks there,
// with two downloads streaming from a throttled local server (each about one
// progress line of the tool a second; the window hands both downloads'
// progress to the page together, every two seconds). Prints the CPU of the UI process, the web process and the
// network process (% of one core, from /proc/PID/stat) over a steady window
// on the start page, the queue page, the library page and the settings page
// (no bars: the events change the status line alone, which shows what an
// event costs apart from the bars), beside the idle window before the
// downloads, and the load average. Beside each figure: how much of the
// window the web view draws again (the X server's damage reports on the
// window: rectangles and area per second), which shows what each event
// makes the engine repaint.
//
//   bench_window_progress_bench [SECONDS] [--program PATH]
//
// SECONDS is the length of each measured window (default 20). --program
// measures another build of the program (an older build, say; it must sit
// in the build's bin folder to find the tools).
//
// Test automation costs the web process a good share of a core by itself,
// so the measured program runs without it: a first start under the
// WebDriver only stores the page's settings (German, the tour done, a
// library folder) and reads where the sidebar's entries, the download
// page's link field and its start button are. The measured start gets its
// downloads the way a user starts them, by real clicks and key presses on
// the X server: a link typed into the download page, analysed with Enter,
// "Download starten".
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "window/renderer_policy.h"
#include "testing/media_generator.h"
#include "testing/media_server.h"
#include "testing/page_driving.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/started_program.h"
#include "testing/xvfb_display.h"
// After GoogleTest (through the page helpers): Xlib defines None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using kavrin::Json;
using kavrin::testing::cpuTicks;
using kavrin::testing::descendantNamed;
using kavrin::testing::loadAverage;
using kavrin::testing::truthy;

// Each download lasts well beyond the two measured windows.
constexpr int kMediaSeconds = 240;
constexpr int kMediaKbit = 400;
constexpr double kBytesPerSecond = 40 * 1024;
// After both downloads run, the tool's read size settles on about one
// second of data (one progress line a second) within a few seconds.
constexpr auto kWarmUp = 8s;
// A page shown anew has scrolled its content to the top, which shows the
// content's overlay scrollbar; it fades out 2 s later over 1 s, drawn at
// 60 frames a second. The measured window begins after that: it is the
// page's own drawing, not the downloads'.
constexpr auto kPageSettles = 6s;
// The default width; tall enough that the download page's start button
// shows with a link analysed.
constexpr int kWidth = 1280;
constexpr int kHeight = 900;

// A file of /proc; "" once its process has gone.
std::string readAll(const std::string& path) { return kavrin::readSmallFile(path, 1 << 20).value_or(std::string()); }

// The processes below `root` (not itself), each with its command line's
// words.
std::map<pid_t, std::vector<std::string>> descendants(pid_t root) {
  std::map<pid_t, pid_t> parentOf;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      parentOf[pid] = parent;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parentOf) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  std::map<pid_t, std::vector<std::string>> out;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    std::string cmdline = readAll("/proc/" + std::to_string(tree[i]) + "/cmdline");
    std::vector<std::string> words;
    std::istringstream split(cmdline);
    for (std::string word; std::getline(split, word, '\0');) words.push_back(word);
    out[tree[i]] = words;
  }
  return out;
}

// Downloads under way: the tool's runs that print progress.
int downloadsRunning(pid_t root) {
  int n = 0;
  for (const auto& [pid, words] : descendants(root)) {
    for (const auto& w : words) {
      if (w == "--progress-template") {
        ++n;
        break;
      }
    }
  }
  return n;
}

struct Usage {
  double ui = 0;
  double web = 0;
  double network = 0;
  double rectsPerSecond = 0;
  double areaPerSecond = 0;  // pixels drawn again per second
  double windowArea = 0;
};

// What is drawn again into a window, from the X server's damage reports
// (every rectangle, on a connection of its own).
class DamageWatch {
 public:
  DamageWatch(const std::string& displayName, unsigned long window) {
    display_ = XOpenDisplay(displayName.c_str());
    int error = 0;
    if (display_ == nullptr || !XDamageQueryExtension(display_, &eventBase_, &error)) return;
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes)) {
      windowArea_ = static_cast<double>(attributes.width) * attributes.height;
    }
    XSync(display_, False);
  }
  ~DamageWatch() {
    if (display_ == nullptr) return;
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
  }
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Reads the reports for `length`; answers the rectangles and the area.
  std::pair<long long, double> collect(std::chrono::seconds length) {
    long long rects = 0;
    double area = 0;
    const auto end = Clock::now() + length;
    if (damage_ == 0) {
      std::this_thread::sleep_for(length);
      return {0, 0};
    }
    seen_.clear();
    // Reports from before the window are not counted. They have piled up
    // since the last window (a page switch draws the whole window many
    // times), more than one read takes in: the round trip brings every one
    // of them in before they are dropped.
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
    while (Clock::now() < end) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != eventBase_ + XDamageNotify) continue;
        const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
        ++rects;
        area += static_cast<double>(notify->area.width) * notify->area.height;
        ++seen_[{notify->area.x, notify->area.y, notify->area.width, notify->area.height}];
      }
      std::this_thread::sleep_for(5ms);
    }
    return {rects, area};
  }
  double windowArea() const { return windowArea_; }

  // The rectangles drawn most often in the last window, "x,y wxh ×n".
  std::string commonest(std::size_t n) const {
    std::vector<std::pair<int, std::array<int, 4>>> byCount;
    for (const auto& [rect, count] : seen_) byCount.push_back({count, rect});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (std::size_t i = 0; i < byCount.size() && i < n; ++i) {
      const auto& r = byCount[i].second;
      out += (i > 0 ? ", " : "") + std::to_string(r[0]) + "," + std::to_string(r[1]) + " " + std::to_string(r[2]) +
             "x" + std::to_string(r[3]) + " x" + std::to_string(byCount[i].first);
    }
    return out;
  }

 private:
  std::map<std::array<int, 4>, int> seen_;
  Display* display_ = nullptr;
  Damage damage_ = 0;
  int eventBase_ = 0;
  double windowArea_ = 0;
};

// The CPU of the three processes over `length`, in % of one core, and what
// was drawn again meanwhile.
Usage measure(pid_t ui, pid_t web, pid_t network, std::chrono::seconds length, DamageWatch* damage = nullptr) {
  const auto t0 = Clock::now();
  const long long u0 = cpuTicks(ui), w0 = cpuTicks(web), n0 = cpuTicks(network);
  std::pair<long long, double> drawn{0, 0};
  if (damage != nullptr) {
    drawn = damage->collect(length);
  } else {
    std::this_thread::sleep_for(length);
  }
  const long long u1 = cpuTicks(ui), w1 = cpuTicks(web), n1 = cpuTicks(network);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  auto pct = [&](long long a, long long b) { return 100.0 * static_cast<double>(b - a) / ticks / seconds; };
  return {pct(u0, u1),
          pct(w0, w1),
          pct(n0, n1),
          static_cast<double>(drawn.first) / seconds,
          drawn.second / seconds,
          damage != nullptr ? damage->windowArea() : 0};
}

void print(const char* what, const Usage& u, const std::string& rects = {}) {
  std::printf("%-38s web %5.1f %%, UI %5.1f %%, network %4.1f %% of a core", what, u.web, u.ui, u.network);
  if (u.windowArea > 0) {
    std::printf("; drawn again: %5.1f rects/s, %7.0f px/s (%5.1f %% of the window a second)", u.rectsPerSecond,
                u.areaPerSecond, 100.0 * u.areaPerSecond / u.windowArea);
  }
  std::printf("\n");
  if (!rects.empty()) std::printf("    commonest rectangles: %s\n", rects.c_str());
}

struct Point {
  int x = 0;
  int y = 0;
};

// The centre of the first element matching `selector`, in the window's
// coordinates (the page fills the window).
std::optional<Point> centreOf(kavrin::testing::WebDriver& driver, const std::string& selector) {
  auto box = driver.execute("const el = document.querySelector(" + kavrin::dumpJson(Json(selector)) +
                            "); if (!el) return null; const r = el.getBoundingClientRect();"
                            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
  if (!box || !box->is_array() || box->size() != 2) return std::nullopt;
  return Point{(*box)[0].get<int>(), (*box)[1].get<int>()};
}

// Where the measured start clicks, in the window's coordinates.
struct Places {
  Point startNav;
  Point downloadNav;
  Point queueNav;
  Point libraryNav;
  Point settingsNav;
  Point link;    // the download page's link field
  Point start;   // "Download starten" with a link analysed
};

// The first start, under the WebDriver: stores the page's settings and
// reads where the sidebar's entries, the download page's link field and its
// start button (with a link analysed) are. `link` is analysed, not
// downloaded.
std::optional<Places> prepare(kavrin::testing::ScopedTestEnv& env, const std::string& program,
                              const std::string& displayName, const fs::path& library, const std::string& link) {
  env.set("KAVRIN_TEST_AUTOMATION", "1");
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "preparing the page failed: %s\n", why);
    env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
    return std::optional<Places>();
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
  if (!truthy(driver.waitFor("window.kavrinOldPage === undefined && " + std::string(kavrin::page::kComponentsSettled) +
                                 " && document.querySelector('[data-testid=app-status] .pill-success') !== null",
                             60s))) {
    return fail("the library folder was not found");
  }
  Places places;
  for (auto [point, target] : {std::pair{&places.startNav, "start"}, std::pair{&places.downloadNav, "download"},
                               std::pair{&places.queueNav, "queue"}, std::pair{&places.libraryNav, "library"},
                               std::pair{&places.settingsNav, "settings"}}) {
    auto centre = centreOf(driver, std::string("[data-tour-target=") + target + "]");
    if (!centre) return fail("a sidebar entry is missing");
    *point = *centre;
  }
  (void)driver.execute(kavrin::page::clickScript("[data-tour-target=download]"));
  (void)driver.execute(kavrin::page::pasteScript(link));
  (void)driver.execute(kavrin::page::clickScript("[data-testid=analyze-button]"));
  if (!truthy(driver.waitFor("document.querySelector('[data-testid=start-download]')?.disabled === false", 120s))) {
    return fail("the link's analysis did not allow a download");
  }
  auto field = centreOf(driver, "[data-testid=link-input]");
  auto button = centreOf(driver, "[data-testid=start-download]");
  if (!field || !button) return fail("the link field or the start button is missing");
  // The button must show without scrolling.
  if (!truthy(driver.execute("const r = document.querySelector('[data-testid=start-download]').getBoundingClientRect();"
                             " const c = document.querySelector('.app-content').getBoundingClientRect();"
                             " return r.bottom <= c.bottom;"))) {
    return fail("the start button is below the fold");
  }
  places.link = *field;
  places.start = *button;
  // The page's storage reaches the disk before the window closes.
  std::this_thread::sleep_for(3s);
  x11.requestClose(window);
  (void)driver.waitForProgramExit(20s);
  driver.endSession();
  env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
  return places;
}

// Types text on the X server's US keyboard map.
void type(kavrin::testing::X11Input& x11, const std::string& value) {
  for (char c : value) {
    if (c == ':') {
      x11.key("colon", {"Shift_L"});
    } else if (c == '/') {
      x11.key("slash");
    } else if (c == '.') {
      x11.key("period");
    } else if (c == '-') {
      x11.key("minus");
    } else {
      x11.key(std::string(1, c));
    }
  }
}

// Saves what the X server shows, for a start that went wrong (as a PPM
// image under build/screenshots/).
void saveScreen(const std::string& displayName, const std::string& name = "window-progress-bench") {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return;
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    std::string ppm = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        ppm += static_cast<char>((pixel >> 16) & 0xff);
        ppm += static_cast<char>((pixel >> 8) & 0xff);
        ppm += static_cast<char>(pixel & 0xff);
      }
    }
    XDestroyImage(image);
    const fs::path path = kavrin::testing::binaryDir() / "screenshots" / (name + ".ppm");
    kavrin::testing::writeFile(path, ppm);
    std::fprintf(stderr, "the screen is saved as %s\n", path.c_str());
  }
  XCloseDisplay(display);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  std::string program = kavrin::testing::kavrinPath().string();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      seconds = std::max(5, std::atoi(arg.c_str()));
    }
  }
  const std::chrono::seconds window(seconds);
  // What each page showed at the end of its window, for a look at what was drawn.
  const bool shots = std::getenv("KAVRIN_BENCH_SCREENSHOTS") != nullptr;

  kavrin::testing::WindowTestEnv windowEnv{kavrin::testing::WindowTestEnv::Motion::asOnADesktop};
  kavrin::testing::ScopedTestEnv& env = windowEnv.env;
  const kavrin::testing::XvfbDisplay& display = windowEnv.display;
  if (!display.ok()) {
    std::fprintf(stderr, "no X server: %s\n", display.error().c_str());
    return 1;
  }
  env.set("LANGUAGE", "de_DE:de");
  env.set("LANG", "de_DE.UTF-8");
  // Measured as a user runs it: without the window tests' painting setting.
  env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "GTK cannot open the X server\n");
    return 1;
  }
  const std::string renderer = kavrin::displayRenderer(gdk_display_get_default());
  const bool never = kavrin::accelerationPolicyFor(renderer) == kavrin::AccelerationPolicy::never;

  const fs::path media = env.root() / "media";
  const fs::path library = env.root() / "Bibliothek";
  fs::create_directories(library);
  kavrin::testing::makeProgressiveMp4(media, "/eins.mp4", kMediaSeconds, kMediaKbit);
  kavrin::testing::makeProgressiveMp4(media, "/zwei.mp4", kMediaSeconds, kMediaKbit);
  kavrin::testing::LocalMediaServer server(media, env.root() / "server");
  server.setRate("/eins.mp4", kBytesPerSecond);
  server.setRate("/zwei.mp4", kBytesPerSecond);

  auto places = prepare(env, program, display.name(), library, server.url("/eins.mp4"));
  if (!places) return 1;

  const std::string loadBefore = loadAverage();
  kavrin::testing::StartedProgram kavrin({program});
  kavrin::testing::X11Input x11(display.name());
  const unsigned long windowId = kavrin::page::programWindow(x11);
  if (kavrin.pid() <= 0 || windowId == 0) {
    std::fprintf(stderr, "the program's window did not appear\n");
    return 1;
  }
  x11.resize(windowId, kWidth, kHeight);
  // The component check and the library folder's check have answered.
  std::this_thread::sleep_for(10s);
  const pid_t web = descendantNamed(kavrin.pid(), "WebKitWebProcess");
  const pid_t network = descendantNamed(kavrin.pid(), "WebKitNetworkProcess");
  if (web <= 0 || network <= 0) {
    std::fprintf(stderr, "the web engine's processes were not found\n");
    return 1;
  }
  DamageWatch damage(display.name(), windowId);
  const Usage idle = measure(kavrin.pid(), web, network, 10s, &damage);

  x11.focus(windowId);
  for (const std::string name : {"/eins.mp4", "/zwei.mp4"}) {
    // A started download shows the queue page.
    x11.click(windowId, places->downloadNav.x, places->downloadNav.y, 1);
    std::this_thread::sleep_for(1s);
    const int before = downloadsRunning(kavrin.pid());
    // The field still holds the last link: it is emptied first.
    x11.click(windowId, places->link.x, places->link.y, 1);
    std::this_thread::sleep_for(500ms);
    x11.key("End");
    x11.key("Home", {"Shift_L"});
    x11.key("BackSpace");
    type(x11, server.url(name));
    x11.key("Return");
    // The button is enabled once the analysis is done; a click before that
    // does nothing.
    bool started = false;
    for (int attempt = 0; attempt < 12 && !started; ++attempt) {
      std::this_thread::sleep_for(3s);
      x11.click(windowId, places->start.x, places->start.y, 1);
      started = waitUntil([&] { return downloadsRunning(kavrin.pid()) > before; }, 10s);
    }
    if (!started) {
      std::fprintf(stderr, "the download of %s did not start\n", name.c_str());
      saveScreen(display.name());
      return 1;
    }
  }
  x11.click(windowId, places->startNav.x, places->startNav.y, 1);
  std::this_thread::sleep_for(kWarmUp);
  const Usage start = measure(kavrin.pid(), web, network, window, &damage);
  const std::string startRects = damage.commonest(4);
  if (shots) saveScreen(display.name(), "window-progress-bench-start");
  const int runningOnStart = downloadsRunning(kavrin.pid());
  x11.click(windowId, places->queueNav.x, places->queueNav.y, 1);
  std::this_thread::sleep_for(kPageSettles);
  const Usage queue = measure(kavrin.pid(), web, network, window, &damage);
  const std::string queueRects = damage.commonest(4);
  if (shots) saveScreen(display.name(), "window-progress-bench-queue");
  x11.click(windowId, places->libraryNav.x, places->libraryNav.y, 1);
  std::this_thread::sleep_for(kPageSettles);
  const Usage libraryPage = measure(kavrin.pid(), web, network, window, &damage);
  const std::string libraryRects = damage.commonest(4);
  if (shots) saveScreen(display.name(), "window-progress-bench-library");
  // A page without bars, where the events change the status line alone.
  x11.click(windowId, places->settingsNav.x, places->settingsNav.y, 1);
  std::this_thread::sleep_for(kPageSettles);
  const Usage settings = measure(kavrin.pid(), web, network, window, &damage);
  const std::string settingsRects = damage.commonest(4);
  if (shots) saveScreen(display.name(), "window-progress-bench-settings");
  const int runningOnQueue = downloadsRunning(kavrin.pid());

  std::printf("renderer: \"%s\", acceleration policy: %s\n", renderer.c_str(), never ? "never" : "engine default");
  std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), loadAverage().c_str());
  std::printf("downloads running: after the start page's window %d, after the last window %d (of 2)\n", runningOnStart,
              runningOnQueue);
  print("idle start page (10 s):", idle);
  print(("start page, two downloads (" + std::to_string(seconds) + " s):").c_str(), start, startRects);
  print(("queue page, two downloads (" + std::to_string(seconds) + " s):").c_str(), queue, queueRects);
  print(("library page, two downloads (" + std::to_string(seconds) + " s):").c_str(), libraryPage, libraryRects);
  print(("settings page, two downloads (" + std::to_string(seconds) + " s):").c_str(), settings, settingsRects);
  std::printf("target: web <= 3 %%, UI <= 1.5 %% on every page\n");
  return runningOnStart == 2 && runningOnQueue == 2 ? 0 : 1;
}
