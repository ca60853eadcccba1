// Folders stand on floors, and a folder includes only from its own floor or
// below. The few crossings the behaviour needs are listed here one by one,
// so a new one is an edit of this table that a reviewer sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "testing/source_lines.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Lower floors first. Every folder with C++ code has a floor. The shared
// vocabulary sits below the subsystems, so a subsystem reads another's
// records without reaching up into it. Folders that share a floor do not
// include each other; where one needs the other, it stands a floor higher.
const std::map<std::string, int>& floors() {
  static const std::map<std::string, int> table = {
      {"text", 0},                                         // Unicode, names, diagnostic text
      {"base", 1},  // errors, JSON, processes, tools, files, journal, state lock
      {"net", 2},  // HTTPS, URLs, HTML
      {"platform", 2},  // the OS's file layer: exclusive rename, trash, open
      {"media", 3},  // media vocabulary, reads links with net/
      {"core", 4},  // App and its state, the bridge, the window's interface
      {"library", 5},  // the local library
      {"analysis", 6},  // analyses links, lists channels' files
      {"download", 7},  // the queue's jobs, into the library
      {"update", 8},  // update check and install
      {"diagnostics", 9},  // the report, with the update's outcome
      {"support", 10},  // the support request, with the report
      {"selftest", 11},  // drives all of the above
      {"window", 12},  // the window shell on top,
      {"media_backend", 12},  // the playback check's media backend,
      {"ytdlp_postprocessor", 12},  // yt-dlp's post-processor (its test)
      {"programs", 13},  // the bridge table, the program's entries
      {"devtools", 14},  // the harness, over the bridge table
      {"testing", 15},  // test support, for tests only
  };
  return table;
}

// Allowed crossings: who may include (a folder, or one file's stem; tests
// count with the file they test) and the header's stem. At most a handful,
// each with its reason.
using Crossings = std::set<std::pair<std::string, std::string>>;

const Crossings& allowedCrossings() {
  static const Crossings table = {};
  return table;
}

constexpr std::size_t kMostCrossings = 6;

std::string unitOf(const std::string& path) {
  auto slash = path.find('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash);
}

std::string stemOf(std::string path) {
  if (auto dot = path.rfind('.'); dot != std::string::npos) path.resize(dot);
  for (std::string_view suffix : {"_test", "_bench"}) {
    if (path.ends_with(suffix)) path.resize(path.size() - suffix.size());
  }
  return path;
}

bool crossingAllowed(const Crossings& crossings, const std::string& file, const std::string& unit,
                     const std::string& header) {
  const std::string target = stemOf(header);
  return crossings.contains({stemOf(file), target}) || crossings.contains({unit, target});
}

bool isTestFile(const std::string& path) { return path.ends_with("_test.cpp") || path.ends_with("_bench.cpp"); }

// The header a line includes, in any spelling the preprocessor takes
// ("#include", "#  include", "# include", quotes or angle brackets). A
// header in angle brackets counts when it names one of our folders
// (<download/staging.h>); the system's and the libraries' headers do not.
std::optional<std::string> projectHeaderOf(std::string_view line) {
  static const RE2 directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::string quote;
  std::string header;
  if (!RE2::PartialMatch(line, directive, &quote, &header)) return std::nullopt;
  if (quote == "<" && !floors().contains(unitOf(header))) return std::nullopt;
  return header;
}

struct Include {
  std::string file;
  std::string header;
};

std::vector<Include> projectIncludes(const fs::path& root) {
  std::vector<Include> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || name.starts_with("build") || name == "frontend" || name == "node_modules") {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string file = fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      if (auto header = projectHeaderOf(line)) out.push_back({file, *header});
    }
  }
  return out;
}

// The includes that break the floors and are not listed.
std::vector<std::string> violations(const std::vector<Include>& includes,
                                    const Crossings& crossings = allowedCrossings()) {
  std::vector<std::string> out;
  for (const auto& inc : includes) {
    const std::string from = unitOf(inc.file);
    const std::string to = unitOf(inc.header);
    if (from == to) continue;
    auto fromFloor = floors().find(from);
    auto toFloor = floors().find(to);
    if (fromFloor == floors().end() || toFloor == floors().end()) {
      out.push_back(inc.file + " -> " + inc.header + " (a folder without a floor)");
      continue;
    }
    if (to == "testing") {
      if (!isTestFile(inc.file) && from != "testing") out.push_back(inc.file + " -> " + inc.header + " (test support)");
      continue;
    }
    if (toFloor->second < fromFloor->second) continue;
    if (crossingAllowed(crossings, inc.file, from, inc.header)) continue;
    out.push_back(inc.file + " -> " + inc.header);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IncludeLayering, NoFolderIncludesFromAboveExceptTheListedCrossings) {
  auto includes = projectIncludes(testing::sourceDir());
  ASSERT_GT(includes.size(), 200u) << "the source tree was not found";
  std::string report;
  for (const auto& v : violations(includes)) report += "\n  " + v;
  EXPECT_TRUE(report.empty()) << "includes that cross the floors without a listed reason:" << report;
}

// The core reaches the download pipeline and the self-test only through the
// small interfaces it defines (its close hooks take the downloads' close
// work), never through a listed crossing.
TEST(IncludeLayering, TheCoreIncludesNeitherDownloadsNorTheSelfTest) {
  std::vector<std::string> found;
  for (const auto& inc : projectIncludes(testing::sourceDir())) {
    const std::string to = unitOf(inc.header);
    if (unitOf(inc.file) == "core" && (to == "download" || to == "selftest")) {
      found.push_back(inc.file + " -> " + inc.header);
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

// The line includes the application's header or names App in its code.
bool seesTheApp(std::string_view line) {
  static const RE2 app(R"(\bApp\b)");
  return projectHeaderOf(line) == "core/app.h" || RE2::PartialMatch(testing::codeOfLine(line), app);
}

// The subsystems take the small interfaces they need (the tools, the state
// folder, the event emitter, the journal, the run state, the library lock,
// the analysis slot, ...); only the exported methods at the bridge (each
// subsystem's methods.cpp) and the self-test's own application, which drives
// every subsystem as the page does, see the whole App. No other source of a
// subsystem includes App, declares it or names it in its code.
TEST(IncludeLayering, OnlyTheExportedMethodsOfASubsystemSeeTheWholeApp) {
  const fs::path root = testing::sourceDir();
  std::vector<std::string> found;
  for (const char* folder : {"analysis", "download", "library", "diagnostics", "support", "update", "selftest"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string file = fs::relative(entry.path(), root).generic_string();
      if (!file.ends_with(".cpp") && !file.ends_with(".h")) continue;
      if (file.ends_with("/methods.cpp") || file == "selftest/smoke_application.cpp") continue;
      if (isTestFile(file) || file.ends_with("_fuzz.cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (seesTheApp(line)) found.push_back(file + ":" + std::to_string(number));
      }
    }
  }
  EXPECT_TRUE(found.empty()) << "take the small interfaces instead: " << ::testing::PrintToString(found);
}

TEST(IncludeLayering, TellsCodeThatNamesTheAppFromCommentsAndTexts) {
  const std::pair<const char*, bool> cases[] = {
      {"void run(App& app);", true},
      {"class App;", true},
      {"#include \"core/app.h\"", true},
      {"  const App* app = nullptr;  // none", true},
      {"// the App holds the run state", false},
      {R"(return fail("App-Kontext fehlt.");)", false},
      {R"(x = "say \"App\"" + App::name();)", true},
      {"AppTestSeams seams; Apple apple; MyApp a;", false},
  };
  for (const auto& [line, sees] : cases) EXPECT_EQ(seesTheApp(line), sees) << line;
}

TEST(IncludeLayering, EveryListedCrossingIsStillUsed) {
  // A crossing that no file needs any more is taken off the list, so the
  // list stays the true picture.
  std::set<std::pair<std::string, std::string>> used;
  for (const auto& inc : projectIncludes(testing::sourceDir())) {
    used.insert({stemOf(inc.file), stemOf(inc.header)});
    used.insert({unitOf(inc.file), stemOf(inc.header)});
  }
  for (const auto& crossing : allowedCrossings()) {
    EXPECT_TRUE(used.contains(crossing)) << crossing.first << " -> " << crossing.second;
  }
}

TEST(IncludeLayering, TellsAllowedFromForbiddenIncludes) {
  const std::vector<Include> includes = {
      {"analysis/link_analysis.cpp", "core/app.h"},  // down: fine
      {"library/x.cpp", "platform/files/trash.h"},  // down: fine
      {"download/x.cpp", "analysis/link_analysis.h"},  // down: fine
      {"library/x.cpp", "media/quality_labels.h"},  // down: fine
      {"base/process_test.cpp", "net/web_url.h"},  // listed below
      {"analysis/x_test.cpp", "testing/test_env.h"},  // tests use test support
      {"base/tools.cpp", "download/output_names.h"},  // up: refused
      {"base/x.cpp", "core/app.h"},  // up: refused
      {"library/x.cpp", "analysis/link_analysis.h"},  // up: refused
      {"media/x.cpp", "library/trash_index.h"},  // up: refused
      {"net/x.cpp", "platform/files/trash.h"},  // sideways, unlisted
      {"library/x.cpp", "testing/test_env.h"},  // test support in code
      {"net/x.cpp", "window/gtk_window_shell.h"},  // up: refused
  };
  // A crossing listed for a file lets that file and its test through.
  const Crossings crossings = {{"base/process", "net/web_url"}};
  EXPECT_EQ(violations(includes, crossings),
            (std::vector<std::string>{"base/tools.cpp -> download/output_names.h", "base/x.cpp -> core/app.h",
                                      "library/x.cpp -> analysis/link_analysis.h",
                                      "library/x.cpp -> testing/test_env.h (test support)",
                                      "media/x.cpp -> library/trash_index.h", "net/x.cpp -> platform/files/trash.h",
                                      "net/x.cpp -> window/gtk_window_shell.h"}));
}

TEST(IncludeLayering, ReadsEveryIncludeSpelling) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"#include \"download/run_control.h\"", "download/run_control.h"},
      {"#  include \"download/run_control.h\"", "download/run_control.h"},
      {"  # include <download/staging.h>", "download/staging.h"},
      {"#include<platform/files/trash.h>", "platform/files/trash.h"},
      {"#include <gtest/gtest.h>", std::nullopt},  // not ours
      {"#include <string>", std::nullopt},
      {"// #include \"download/staging.h\"", std::nullopt},
      {"x = \"#include \\\"download/staging.h\\\"\";", std::nullopt},
  };
  for (const auto& [line, header] : cases) EXPECT_EQ(projectHeaderOf(line), header) << line;
  // Both spellings that slipped past the old reader are refused from library/.
  std::vector<Include> includes;
  for (const char* line : {"#include <download/staging.h>", "#  include \"download/run_control.h\""}) {
    includes.push_back({"library/x.cpp", *projectHeaderOf(line)});
  }
  EXPECT_EQ(violations(includes), (std::vector<std::string>{"library/x.cpp -> download/run_control.h",
                                                            "library/x.cpp -> download/staging.h"}));
}

// The crossings stay a short list: a new one is a reason to move the
// vocabulary it needs down a floor instead.
TEST(IncludeLayering, TheCrossingListStaysShort) { EXPECT_LE(allowedCrossings().size(), kMostCrossings); }

}  // namespace
}  // namespace kavrin
