// The program's window against a bare WebKitGTK window that shows a trivial
// page, both on a private X server and under the same hardware-acceleration
// policy (the one the program chooses for that display's renderer). Each
// round starts both processes in turn and measures
//   - first content: from the start of the process until its window shows
//     more than a uniform background (read back from the X server); beside
//     it the program's start page: when the page's content area (the
//     window's right half below the top bar and above the footer, which the
//     frame drawn first leaves empty and only the start page's own cards
//     fill) first shows content;
//   - memory: the proportional set size (PSS) of the process and everything
//     it started (the web engine's web and network processes), read a while
//     after first content; beside it the private memory (USS), RSS and the
//     anonymous memory (which, unlike PSS and USS, other programs mapping
//     the same libraries do not move), and these by process.
// Prints the medians and the two ratios (targets: first content at most
// 1.2, memory at most 1.3).
//
//   bench_window_start_bench [ROUNDS] [--program PATH] [--compare PATH]
//                            [--cpus 2,3] [--library FILES] [--jobs JOBS]
//                            [--marks STARTS]
//
// --marks adds, after the rounds, STARTS starts of each build under the
// WebDriver that read the page's own start marks (start/startMarks.ts):
// when the frame was painted and the script asked for, when the script
// arrived, its modules ran, the stored state was read, the start page was
// rendered and painted. The driver's window keeps the engine's default
// drawing, so its times are for telling the phases apart, not for the
// ratio.
//
// --library and --jobs start the program with real data instead of a fresh
// profile: a library folder of FILES files (all in the metadata cache, as a
// library looks after it was listed once), set on the page, and JOBS jobs
// restored from a saved queue (written again before each start). A first
// start under the WebDriver stores the page's settings; it is not measured.
//
// --cpus pins the benchmark, its X server and both windows (with the
// engine's processes) to those cores, so that on a busy machine both run
// where the same other work competes with them.
//
// --program measures another build of the program against the same bare
// window (an older build, say). --compare measures a second build in each
// round beside the first, on the same data: the two interleave, and the
// second's figures are printed after the first's, each against the same
// bare windows. The bare window is a program of its own, a
// few lines of C (bench_bare_webkit_window, built beside this benchmark),
// so that it carries nothing of this benchmark's own libraries.
// The page driver's test headers come before X11's, whose macros (None,
// Bool) would otherwise rename what they declare.
#include "base/user_dirs.h"
#include "testing/library_cache_files.h"
#include "testing/page_driving.h"
#include "testing/restored_jobs.h"
#include "testing/webdriver_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "window/renderer_policy.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"
#include "testing/x11_input.h"
#include "testing/started_program.h"
#include "testing/xvfb_display.h"

extern char** environ;

namespace {

using kavrin::testing::loadAverage;
using kavrin::testing::Memory;
using kavrin::testing::memoryOf;
using kavrin::testing::processTree;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The window title of the bare window (bare_webkit_window.c).
constexpr const char* kBareTitle = "Bare WebKit window";
// Memory is read this long after first content, when the page has settled.
constexpr auto kSettle = 3s;
// With real data the start lists the library and restores the jobs after
// the start page is drawn: memory is read once that is done.
constexpr auto kSettleWithData = 15s;
std::chrono::seconds settleFor = kSettle;
// A window is watched until it shows content or its process ends; on a
// machine loaded far beyond its cores a start can take minutes, and the
// limit only ends a round whose window never paints.
constexpr auto kFirstContentLimit = 300s;

std::string selfPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The window area's pixels, every third one in each direction.
struct WindowPixels {
  bool read = false;
  bool content = false;      // more than a small share differ from the most common colour
  bool pageContent = false;  // the same in the page's content area alone
};

// The page's content area: the right half, below the top bar and above the
// footer, where only the start page's cards draw.
bool inPageContent(int x, int y, int width, int height) {
  return x >= width / 2 && y >= height / 5 && y < height * 4 / 5;
}

// More than a small share of the samples differ from the most common one.
bool showsContent(const std::unordered_map<unsigned long, int>& counts, int samples) {
  int dominant = 0;
  for (const auto& [pixel, n] : counts) dominant = std::max(dominant, n);
  return samples > 0 && (samples - dominant) * 1000 >= samples * 2;
}

WindowPixels readWindow(Display* display, const kavrin::testing::X11Input::Toplevel& window) {
  XImage* image =
      XGetImage(display, DefaultRootWindow(display), window.x, window.y, static_cast<unsigned>(window.width),
                static_cast<unsigned>(window.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::unordered_map<unsigned long, int> counts, page;
  int samples = 0;
  int pageSamples = 0;
  for (int y = 0; y < window.height; y += 3) {
    for (int x = 0; x < window.width; x += 3) {
      const unsigned long pixel = XGetPixel(image, x, y);
      ++counts[pixel];
      ++samples;
      if (inPageContent(x, y, window.width, window.height)) {
        ++page[pixel];
        ++pageSamples;
      }
    }
  }
  XDestroyImage(image);
  return {true, showsContent(counts, samples), showsContent(page, pageSamples)};
}

struct Drawn {
  double firstContentMs = 0;
  // When the page's content area first shows content, or 0 when it did
  // not within kSettle of the first content. The program's first content
  // is the frame that index.html draws (the sidebar, its main area empty);
  // the start page drawn by the page's script fills the main area.
  double startPageMs = 0;
};

// When the window titled `title` first shows content, and when its page's
// content area does; waits kSettle after the first content.
std::optional<Drawn> watchStart(const kavrin::testing::StartedProgram& process, const std::string& displayName,
                                const std::string& title) {
  kavrin::testing::X11Input windows(displayName);
  Display* display = XOpenDisplay(displayName.c_str());
  if (!windows.ok() || display == nullptr) return std::nullopt;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - process.started()).count(); };
  std::optional<Drawn> drawn;
  std::optional<kavrin::testing::X11Input::Toplevel> shown;
  while (Clock::now() - process.started() < kFirstContentLimit && process.alive() && !shown) {
    for (const auto& w : windows.toplevels()) {
      if (w.popup || w.title != title || w.width < 100 || w.height < 100) continue;
      if (auto pixels = readWindow(display, w); pixels.content) {
        const double now = since();
        drawn = Drawn{now, pixels.pageContent ? now : 0};
        shown = w;
        break;
      }
    }
    if (!shown) std::this_thread::sleep_for(5ms);
  }
  if (drawn) {
    const auto settled = Clock::now() + settleFor;
    // Read less often than before the first content: the reads cost the
    // same cores the page starts on.
    while (Clock::now() < settled && drawn->startPageMs == 0 && process.alive()) {
      std::this_thread::sleep_for(5ms);
      if (auto pixels = readWindow(display, *shown); pixels.read && pixels.pageContent) drawn->startPageMs = since();
    }
    std::this_thread::sleep_until(settled);
  }
  XCloseDisplay(display);
  return drawn;
}

// The memory of a process tree by process: the started process as "UI" and
// each other one by its program's name (the engine's web and network
// processes, tools it runs), summed over processes of the same name.
std::map<std::string, Memory> memoryByProcess(pid_t root) {
  std::map<std::string, Memory> out;
  for (pid_t pid : processTree(root)) {
    std::string name = "UI";
    if (pid != root) {
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      std::getline(cmdline, name, '\0');
      name = name.substr(name.rfind('/') + 1);
      if (name.empty()) continue;
    }
    out[name] += memoryOf(pid);
  }
  return out;
}

struct Sample {
  double firstContentMs = 0;
  double startPageMs = 0;
  double pss = 0;
  double uss = 0;
  double rss = 0;
  double anon = 0;
  std::map<std::string, Memory> by;
};

std::optional<Sample> measure(const std::vector<std::string>& argv, const std::string& displayName,
                              const std::string& title) {
  kavrin::testing::StartedProgram process(argv);
  if (process.pid() <= 0) return std::nullopt;
  auto drawn = watchStart(process, displayName, title);
  if (!drawn) return std::nullopt;
  Sample sample{drawn->firstContentMs, drawn->startPageMs, 0, 0, 0, 0, memoryByProcess(process.pid())};
  for (const auto& [name, m] : sample.by) {
    sample.pss += m.pss;
    sample.uss += m.uss;
    sample.rss += m.rss;
    sample.anon += m.anon;
  }
  return sample;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Median PSS, USS and anonymous memory of each process over the rounds (a
// process missing in a round counts as 0 there).
void printMemoryByProcess(const char* who, const std::vector<Sample>& samples) {
  std::map<std::string, std::vector<Memory>> by;
  for (const auto& s : samples) {
    for (const auto& [name, m] : s.by) by[name];
  }
  for (const auto& s : samples) {
    for (auto& [name, values] : by) {
      auto it = s.by.find(name);
      values.push_back(it == s.by.end() ? Memory{} : it->second);
    }
  }
  std::printf("  %s:", who);
  for (const auto& [name, values] : by) {
    std::vector<double> pss, uss, anon;
    for (const auto& m : values) {
      pss.push_back(m.pss);
      uss.push_back(m.uss);
      anon.push_back(m.anon);
    }
    std::printf(" %s %.0f/%.0f/%.1f MiB,", name.c_str(), median(pss), median(uss), median(anon));
  }
  std::printf("\n");
}

// The first start, under the WebDriver: the page's settings (German, the
// tour done, the library folder) and, with jobs, the saved queue switched on.
bool storePageSettings(kavrin::testing::ScopedTestEnv& env, const std::string& program, const std::string& displayName,
                       const std::filesystem::path& library, bool savedQueue) {
  using kavrin::testing::truthy;
  env.set("KAVRIN_TEST_AUTOMATION", "1");
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "storing the page's settings failed: %s\n", why.c_str());
    env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
    return false;
  };
  kavrin::testing::WebDriver driver;
  if (!driver.ok()) return fail(driver.error());
  if (auto started = driver.startSession(program); !started) return fail(started.error());
  kavrin::testing::X11Input x11(displayName);
  const unsigned long window = kavrin::page::programWindow(x11);
  if (window == 0) return fail("no window");
  if (!truthy(driver.waitFor(kavrin::page::kComponentsSettled, 90s))) return fail("the first page did not settle");
  const kavrin::Json ui{{"language", "de"},
                        {"languagePreference", "manual"},
                        {"quickTourStatus", "completed"},
                        {"libraryFolder", library.string()}};
  (void)driver.execute(kavrin::page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
  if (!truthy(driver.waitFor("window.kavrinOldPage === undefined && " + std::string(kavrin::page::kComponentsSettled),
                             60s))) {
    return fail("the page did not load again");
  }
  if (savedQueue) {
    (void)driver.execute(kavrin::page::clickScript("[data-tour-target=queue]"));
    const std::string box = "document.querySelector('[data-testid=saved-queue-option] input')";
    if (!truthy(driver.waitFor(box + "?.disabled === false", 30s)))
      return fail("the saved queue's switch did not come");
    if (!truthy(driver.execute("return " + box + ".checked;"))) {
      (void)driver.execute(kavrin::page::clickScript("[data-testid=saved-queue-option] input"));
    }
    if (!truthy(driver.waitFor(box + "?.checked === true", 30s))) return fail("the saved queue did not switch on");
    (void)driver.execute(kavrin::page::clickScript("[data-tour-target=start]"));
  }
  // The page's storage reaches the disk before the window closes.
  std::this_thread::sleep_for(3s);
  x11.requestClose(window);
  (void)driver.waitForProgramExit(20s);
  driver.endSession();
  env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
  return true;
}

// The page's start as its own performance timeline tells it, in ms after
// the document was asked for: the page's marks (start/startMarks.ts), the
// engine's first contentful paint (the frame index.html draws) and when the
// document, the stylesheet and the script arrived.
constexpr const char* kStartTimelineScript = R"JS(
const times = {};
const nav = performance.getEntriesByType('navigation')[0];
if (nav) {
  times['document received'] = nav.responseEnd;
  times['document parsed'] = nav.domInteractive;
}
for (const entry of performance.getEntriesByType('paint')) times[entry.name] = entry.startTime;
for (const entry of performance.getEntriesByType('resource')) {
  const file = entry.name.slice(entry.name.lastIndexOf('/') + 1);
  if (file === 'index.js' || file === 'style.css') {
    times[file + ' asked'] = entry.startTime;
    times[file + ' received'] = entry.responseEnd;
  }
}
for (const entry of performance.getEntriesByType('mark')) {
  if (entry.name.startsWith('kavrin-')) times[entry.name] = entry.startTime;
}
return times;
)JS";

// One start under the WebDriver: its timeline, each entry in ms.
std::optional<std::map<std::string, double>> startTimeline(kavrin::testing::ScopedTestEnv& env,
                                                           const std::string& program) {
  using kavrin::testing::truthy;
  env.set("KAVRIN_TEST_AUTOMATION", "1");
  auto fail = [&](const std::string& why) -> std::optional<std::map<std::string, double>> {
    std::fprintf(stderr, "no start timeline: %s\n", why.c_str());
    env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
    return std::nullopt;
  };
  kavrin::testing::WebDriver driver;
  if (!driver.ok()) return fail(driver.error());
  if (auto started = driver.startSession(program); !started) return fail(started.error());
  if (!truthy(driver.waitFor("performance.getEntriesByName('kavrin-start-page-drawn').length > 0", 90s))) {
    driver.endSession();
    return fail("the page set no mark of its start page's paint");
  }
  auto times = driver.execute(kStartTimelineScript);
  driver.endSession();
  if (!times || !times->is_object()) return fail(times ? "not a timeline" : times.error());
  env.set("KAVRIN_TEST_AUTOMATION", std::nullopt);
  std::map<std::string, double> out;
  for (const auto& [name, value] : times->items()) {
    if (value.is_number()) out[name] = value.get<double>();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int libraryFiles = 0;
  int jobs = 0;
  int marks = 0;
  std::string program = kavrin::testing::kavrinPath().string();
  std::string compare;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--compare" && i + 1 < argc) {
      compare = argv[++i];
    } else if (arg == "--library" && i + 1 < argc) {
      libraryFiles = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--jobs" && i + 1 < argc) {
      jobs = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--marks" && i + 1 < argc) {
      marks = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--cpus" && i + 1 < argc) {
      cpu_set_t cpus;
      CPU_ZERO(&cpus);
      std::istringstream list(argv[++i]);
      for (std::string cpu; std::getline(list, cpu, ',');) CPU_SET(std::atoi(cpu.c_str()), &cpus);
      if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
        std::perror("sched_setaffinity");
        return 1;
      }
    } else {
      rounds = std::max(1, std::atoi(arg.c_str()));
    }
  }

  kavrin::testing::WindowTestEnv windowEnv{kavrin::testing::WindowTestEnv::Motion::asOnADesktop};
  kavrin::testing::ScopedTestEnv& env = windowEnv.env;
  const kavrin::testing::XvfbDisplay& display = windowEnv.display;
  if (!display.ok()) {
    std::fprintf(stderr, "no X server: %s\n", display.error().c_str());
    return 1;
  }
  env.set("KAVRIN_DISABLE_DEBUG_LOG", "1");
  // Measured as a user runs it: without the window tests' painting setting.
  env.set("WEBKIT_SKIA_ENABLE_CPU_RENDERING", std::nullopt);

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "GTK cannot open the X server\n");
    return 1;
  }
  const std::string renderer = kavrin::displayRenderer(gdk_display_get_default());
  const bool never = kavrin::accelerationPolicyFor(renderer) == kavrin::AccelerationPolicy::never;
  const std::string self = selfPath();
  const std::string bareProgram = self.substr(0, self.rfind('/') + 1) + "bench_bare_webkit_window";
  if (::access(bareProgram.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "the bare window %s is missing: build the target bench_bare_webkit_window\n",
                 bareProgram.c_str());
    return 1;
  }
  const std::vector<std::string> bare = {bareProgram, never ? "never" : "default"};
  const std::vector<std::string> kavrin = {program};

  // Real data: a listed library and a saved queue, set up once.
  std::function<void()> beforeProgram = [] {};
  if (libraryFiles > 0 || jobs > 0) {
    const std::filesystem::path library = env.root() / "Bibliothek";
    std::filesystem::create_directories(library);
    if (auto made = kavrin::testing::makeCachedLibrary(library, libraryFiles); !made) {
      std::fprintf(stderr, "the library could not be made: %s\n", made.error().message().c_str());
      return 1;
    }
    if (!storePageSettings(env, program, display.name(), library, jobs > 0)) return 1;
    const auto config = kavrin::userConfigDir();
    if (!config) {
      std::fprintf(stderr, "no configuration folder\n");
      return 1;
    }
    const std::filesystem::path queueFile = kavrin::appStateDirIn(*config) / "queue" / "state.json";
    const std::string queue = kavrin::encodeQueueDiskState(true, kavrin::testing::restoredJobs(jobs, library));
    beforeProgram = [queueFile, queue, jobs] {
      if (jobs > 0) kavrin::testing::writeFile(queueFile, queue);
    };
    settleFor = kSettleWithData;
    std::printf("real data: a library of %d files, %d restored jobs; memory read %lld s after first content\n",
                libraryFiles, jobs, static_cast<long long>(settleFor.count()));
  }

  const std::string loadBefore = loadAverage();
  // One untimed start of each fills the file cache and the program's data folders.
  (void)measure(bare, display.name(), kBareTitle);
  beforeProgram();
  (void)measure(kavrin, display.name(), "KAVRIN");
  const std::vector<std::string> second = {compare};
  if (!compare.empty()) {
    beforeProgram();
    (void)measure(second, display.name(), "KAVRIN");
  }
  std::vector<Sample> bareSamples, appSamples, compareSamples;
  for (int i = 0; i < rounds; ++i) {
    auto b = measure(bare, display.name(), kBareTitle);
    beforeProgram();
    auto a = measure(kavrin, display.name(), "KAVRIN");
    std::optional<Sample> c;
    if (!compare.empty()) {
      beforeProgram();
      c = measure(second, display.name(), "KAVRIN");
    }
    if (!b || !a || (!compare.empty() && !c)) {
      std::fprintf(stderr, "%s window showed no content within %lld s\n", !b ? "the bare" : "the program's",
                   static_cast<long long>(kFirstContentLimit.count()));
      return 1;
    }
    bareSamples.push_back(*b);
    appSamples.push_back(*a);
    if (c) compareSamples.push_back(*c);
    std::printf(
        "round %d: bare %.0f ms %.0f MiB (anon %.1f); program frame %.0f ms, start page %.0f ms, %.0f MiB (anon %.1f)",
        i + 1, b->firstContentMs, b->pss, b->anon, a->firstContentMs, a->startPageMs, a->pss, a->anon);
    if (c)
      std::printf("; compared frame %.0f ms, start page %.0f ms, %.0f MiB (anon %.1f)", c->firstContentMs,
                  c->startPageMs, c->pss, c->anon);
    std::printf(" (load %s)\n", loadAverage().c_str());
    std::fflush(stdout);
  }
  auto medianOf = [](const std::vector<Sample>& samples, double Sample::* field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    return median(values);
  };
  std::printf("renderer: \"%s\", acceleration policy: %s\n", renderer.c_str(), never ? "never" : "engine default");
  std::printf("rounds: %d\nload average before: %s, after: %s\n", rounds, loadBefore.c_str(), loadAverage().c_str());
  auto report = [&](const char* who, const std::vector<Sample>& samples) {
    std::printf("== %s\n", who);
    const double bf = medianOf(bareSamples, &Sample::firstContentMs), af = medianOf(samples, &Sample::firstContentMs);
    const double bp = medianOf(bareSamples, &Sample::pss), ap = medianOf(samples, &Sample::pss);
    std::printf("first content: program %.0f ms, bare window %.0f ms, ratio %.2f (target <= 1.20)\n", af, bf, af / bf);
    std::vector<double> startPages;
    for (const auto& a : samples) {
      if (a.startPageMs > 0) startPages.push_back(a.startPageMs);
    }
    if (!startPages.empty()) {
      std::printf(
          "start page drawn (its content area shows content): program %.0f ms (its frame %.0f ms), bare window's first "
          "content %.0f ms, ratio %.2f (target <= 1.20; %zu of %zu rounds)\n",
          median(startPages), af, bf, median(startPages) / bf, startPages.size(), samples.size());
    } else {
      std::printf("start page drawn: not within %lld s of the frame in any round\n",
                  static_cast<long long>(settleFor.count()));
    }
    std::printf("PSS of the process tree: program %.0f MiB, bare window %.0f MiB, ratio %.2f (target <= 1.30)\n", ap,
                bp, ap / bp);
    const double bu = medianOf(bareSamples, &Sample::uss), au = medianOf(samples, &Sample::uss);
    const double br = medianOf(bareSamples, &Sample::rss), ar = medianOf(samples, &Sample::rss);
    std::printf("USS (private memory): program %.0f MiB, bare window %.0f MiB, ratio %.2f\n", au, bu, au / bu);
    std::printf("RSS: program %.0f MiB, bare window %.0f MiB, ratio %.2f\n", ar, br, ar / br);
    const double ba = medianOf(bareSamples, &Sample::anon), aa = medianOf(samples, &Sample::anon);
    std::printf(
        "anonymous memory (unmoved by other programs' use of the same libraries): program %.1f MiB, bare "
        "window %.1f MiB, difference %.1f MiB\n",
        aa, ba, aa - ba);
  // Each round's program against the bare window started just before it:
  // on a busy machine the pairs share what else ran then.
    std::vector<double> pageRatios, pssRatios;
    for (std::size_t i = 0; i < samples.size() && i < bareSamples.size(); ++i) {
      if (samples[i].startPageMs > 0) pageRatios.push_back(samples[i].startPageMs / bareSamples[i].firstContentMs);
      pssRatios.push_back(samples[i].pss / bareSamples[i].pss);
    }
    std::printf("median of the rounds' own ratios: start page %.2f, PSS %.2f\n", median(pageRatios), median(pssRatios));
    std::printf("PSS/USS/anonymous by process (medians):\n");
    printMemoryByProcess("program", samples);
    printMemoryByProcess("bare window", bareSamples);
  };
  report(program.c_str(), appSamples);
  if (!compare.empty()) report(compare.c_str(), compareSamples);
  if (marks > 0) {
    // The builds interleave here too; each entry's median over the starts,
    // in time order, with the step from the entry before.
    std::vector<std::string> builds = {program};
    if (!compare.empty()) builds.push_back(compare);
    std::vector<std::map<std::string, std::vector<double>>> timelines(builds.size());
    for (int i = 0; i < marks; ++i) {
      for (std::size_t b = 0; b < builds.size(); ++b) {
        beforeProgram();
        if (auto times = startTimeline(env, builds[b])) {
          for (const auto& [name, at] : *times) timelines[b][name].push_back(at);
        }
      }
    }
    for (std::size_t b = 0; b < builds.size(); ++b) {
      std::printf(
          "== %s: the page's start under the WebDriver, medians of %d starts (ms after the document was asked "
          "for)\n",
          builds[b].c_str(), marks);
      if (timelines[b].empty()) std::printf("  no start timeline in any start (a page that sets no start marks?)\n");
      std::vector<std::pair<double, std::string>> sorted;
      for (const auto& [name, values] : timelines[b]) sorted.emplace_back(median(values), name);
      std::sort(sorted.begin(), sorted.end());
      double before = 0;
      for (const auto& [at, name] : sorted) {
        std::printf("  %7.0f ms  (+%5.0f)  %s\n", at, at - before, name.c_str());
        before = at;
      }
    }
  }
  return 0;
}
