// The library page with many files as the program runs it (the script
// engine's first compiler only) against the same build with all of the
// engine's compilers on (its two optimising ones too), in interleaved pairs
// on a private X server:
//   - open: from the click on the sidebar's "Bibliothek" until the rows of
//     the whole listing are drawn. The start page reads only the library's
//     summary, so this first opening takes in the whole listing's answer;
//   - filter: from "0999" put into the search field until the tab count
//     shows what it finds and a frame is drawn;
//   - scroll: 15 steps of 300 px down the list, each until a frame with
//     its rows is drawn.
// Times are the page's own (performance.now()), medians over the rounds;
// beside them the web process's PSS after the rounds' last step, and the
// CPU time of a scroll step in the web process: its page thread (scripts,
// style, layout) apart from its other threads (compositing, painting).
//
//   bench_library_page_bench [ROUNDS] [--files N] [--cpus 2,3] [--program PATH]
//
// --program measures another build of the program (an older one, say).
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "testing/library_cache_files.h"
#include "testing/page_driving.h"
#include "testing/process_usage.h"
#include "testing/test_env.h"
#include "testing/webdriver_session.h"
#include "testing/x11_input.h"
#include "testing/xvfb_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavrin::Json;
using kavrin::testing::truthy;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Resolves `done` with the milliseconds from now until `ready` holds in a
// drawn frame (checked once a frame), after `act` ran.
std::string timedScript(const std::string& act, const std::string& ready) {
  return "const done = arguments[arguments.length - 1]; const t0 = performance.now();" + act +
         "; const look = () => { if (" + ready +
         ") requestAnimationFrame(() => done(performance.now() - t0)); else requestAnimationFrame(look); };"
         "requestAnimationFrame(look);";
}

struct Figures {
  std::vector<double> open, filter, scroll, webPss, scrollPageCpu, scrollOtherCpu;
};

constexpr int kScrollSteps = 15;

// CPU milliseconds of a process's threads: the page's own thread (the one
// with the process's id) and all its others together.
struct ThreadCpu {
  double page = 0;
  double others = 0;
};

ThreadCpu threadCpu(pid_t pid) {
  ThreadCpu cpu;
  const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream file(task.path() / "stat");
    const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The thread's name, in parentheses, may hold spaces: fields count from its end.
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream rest(stat.substr(nameEnd + 1));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
    }
    (task.path().filename() == std::to_string(pid) ? cpu.page : cpu.others) += static_cast<double>(ticks) * msPerTick;
  }
  return cpu;
}

bool round(const std::string& program, const std::string& displayName, const fs::path& library, int files,
           Figures& out) {
  kavrin::testing::WebDriver driver;
  if (!driver.ok() || !driver.startSession(program)) return false;
  kavrin::testing::X11Input x11(displayName);
  const unsigned long window = kavrin::page::programWindow(x11);
  if (window == 0) return false;
  kavrin::page::resizeWindow(driver, x11, window, 1100, 680);
  if (!truthy(driver.waitFor(kavrin::page::kComponentsSettled, 90s))) return false;
  const Json ui{{"language", "de"},
                {"languagePreference", "manual"},
                {"quickTourStatus", "completed"},
                {"libraryFolder", library.string()}};
  (void)driver.execute(kavrin::page::storeUiAndReloadScript(ui, "window.kavrinOldPage = true;"));
  if (!truthy(driver.waitFor("window.kavrinOldPage === undefined && " + std::string(kavrin::page::kComponentsSettled),
                             60s))) {
    return false;
  }
  // The start page's library card reads the folder's summary meanwhile.
  std::this_thread::sleep_for(4s);
  const std::string count = "document.querySelector('.library-tab .library-tab-count')?.textContent";
  auto open = driver.executeAsync(timedScript(
      "document.querySelector('[data-tour-target=library]').click()",
      count + " === '" + std::to_string(files) + "' && document.querySelectorAll('.library-row-name').length > 0"));
  auto filter = driver.executeAsync(
      timedScript("const el = document.querySelector('.library-search');"
                  "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '0999');"
                  "el.dispatchEvent(new Event('input', {bubbles: true}))",
                  count + " !== '" + std::to_string(files) + "'"));
  (void)driver.execute(kavrin::page::setValueScript(".library-search", ""));
  if (!truthy(driver.waitFor(count + " === '" + std::to_string(files) + "'", 30s))) return false;
  const pid_t web = kavrin::testing::descendantNamed(driver.programPid(), "WebKitWebProcess");
  const ThreadCpu cpuBefore = web > 0 ? threadCpu(web) : ThreadCpu{};
  auto scroll = driver.executeAsync(
      "const done = arguments[arguments.length - 1]; const list = document.querySelector('[data-testid=library-list]');"
      "const t0 = performance.now(); let steps = 0;"
      "const step = () => { if (steps === " +
      std::to_string(kScrollSteps) +
      ") return done(performance.now() - t0); steps += 1;"
      " list.scrollTop += 300; requestAnimationFrame(() => requestAnimationFrame(step)); };"
      "step();");
  const ThreadCpu cpuAfter = web > 0 ? threadCpu(web) : ThreadCpu{};
  const double pss = web > 0 ? kavrin::testing::memoryOf(web).pss : 0;
  x11.requestClose(window);
  (void)driver.waitForProgramExit(20s);
  driver.endSession();
  if (!open || !filter || !scroll || !open->is_number() || !filter->is_number() || !scroll->is_number()) return false;
  out.open.push_back(open->get<double>());
  out.filter.push_back(filter->get<double>());
  out.scroll.push_back(scroll->get<double>());
  out.webPss.push_back(pss);
  out.scrollPageCpu.push_back((cpuAfter.page - cpuBefore.page) / kScrollSteps);
  out.scrollOtherCpu.push_back((cpuAfter.others - cpuBefore.others) / kScrollSteps);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int rounds = 5;
  int files = 10000;
  std::string program = kavrin::testing::kavrinPath().string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--files" && i + 1 < argc) {
      files = std::max(1, std::atoi(argv[++i]));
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
  if (!windowEnv.display.ok()) {
    std::fprintf(stderr, "no X server: %s\n", windowEnv.display.error().c_str());
    return 1;
  }
  env.set("KAVRIN_TEST_AUTOMATION", "1");
  env.set("KAVRIN_DISABLE_DEBUG_LOG", "1");
  env.set("LANGUAGE", "de_DE:de");
  env.set("LANG", "de_DE.UTF-8");
  const fs::path library = fs::canonical(env.root()) / "Bibliothek";
  if (auto made = kavrin::testing::makeCachedLibrary(library, files); !made) {
    std::fprintf(stderr, "the library could not be made: %s\n", made.error().message().c_str());
    return 1;
  }
  const std::string loadBefore = kavrin::testing::loadAverage();
  Figures asRun, allOn;
  for (int i = 0; i < rounds; ++i) {
    for (const bool all : {false, true}) {
      for (const char* option : {"JSC_useJIT", "JSC_useDFGJIT", "JSC_useFTLJIT"}) {
        env.set(option, all ? std::optional<std::string>("true") : std::nullopt);
      }
      if (!round(program, windowEnv.display.name(), library, files, all ? allOn : asRun)) {
        std::fprintf(stderr, "a round %s failed\n", all ? "with all compilers" : "as the program runs");
        return 1;
      }
    }
  }
  std::printf("library page with %d files, %d rounds; load average before: %s, after: %s\n", files, rounds,
              loadBefore.c_str(), kavrin::testing::loadAverage().c_str());
  auto line = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::printf("%-7s as run %7.1f ms, all compilers %7.1f ms, ratio %.2f (target <= 1.10)\n", what, median(a),
                median(b), median(a) / median(b));
  };
  line("open:", asRun.open, allOn.open);
  line("filter:", asRun.filter, allOn.filter);
  line("scroll:", asRun.scroll, allOn.scroll);
  std::printf("web process PSS: as run %.0f MiB, all compilers %.0f MiB\n", median(asRun.webPss), median(allOn.webPss));
  std::printf(
      "CPU per scroll step: page thread as run %.1f ms, all compilers %.1f ms; the web process's other threads as "
      "run %.1f ms, all compilers %.1f ms\n",
      median(asRun.scrollPageCpu), median(allOn.scrollPageCpu), median(asRun.scrollOtherCpu),
      median(allOn.scrollOtherCpu));
  return 0;
}
