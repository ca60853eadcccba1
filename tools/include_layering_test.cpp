// Folders stand on floors, and a folder includes only from its own floor or
// below. The few crossings the behaviour needs are listed here one by one,
// so a new one is an edit of this table that a reviewer sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Lower floors first. Every folder with C++ code has a floor.
const std::map<std::string, int>& floors() {
  static const std::map<std::string, int> table = {
      {"text", 0},                                         // Unicode and name vocabulary
      {"shell", 1},                                        // App, bridge, processes, tools, folders
      {"internal", 2},      {"net", 2},                    // state lock; HTTPS, URLs, HTML
      {"platform/files", 2},                               // our file layer under the subsystems
      {"analysis", 3},      {"download", 3},  {"library", 3}, {"diagnostics", 3},
      {"support", 3},       {"update", 3},    {"selftest", 3},
      {"platform/window", 4}, {"platform/updater", 4},   // the window shell on top,
      {"platform/media", 4}, {"platform/ytdlp-plugin", 4},  // the playback probe's backend, the plug-in
      {"testing", 4},                                      // test support, for tests only
      {"app", 5},           {"tools", 5},                  // the program's entry and the harness
  };
  return table;
}

// Allowed crossings: who may include (a folder, or one file's stem; tests
// count with the file they test) and the header's stem.
const std::set<std::pair<std::string, std::string>>& allowedCrossings() {
  static const std::set<std::pair<std::string, std::string>> table = {
      // App holds the diagnostics records, and the shell's hooks and the
      // component check write the session's events into them.
      {"shell/app", "diagnostics/frontend_metrics"},
      {"shell/app", "diagnostics/session_event"},
      {"shell/component_check", "diagnostics/session_events"},
      {"shell/lifecycle", "diagnostics/session_events"},
      // The diagnostic report reads the update check's remembered outcome.
      {"diagnostics/update_cache_section", "update/update_meta"},
      // The update calls and the support request leave session events, read
      // and write times as the report does, and the support request
      // attaches the report.
      {"update", "diagnostics/session_events"},
      {"update", "diagnostics/diagnostic_text"},
      {"support", "diagnostics/session_events"},
      {"support", "diagnostics/diagnostic_report"},
      // The process test holds the state lock while a child runs.
      {"shell/process", "internal/localstate/state_lock"},
      // The analysis fills the download's request, quality and audio-name
      // records, and lists a channel's files with the library's probe.
      {"analysis", "download/request_records"},
      {"analysis", "download/requested_quality"},
      {"analysis", "download/audio_metadata"},
      {"analysis", "library/file_classification"},
      {"analysis", "library/local_media_probe"},
      {"analysis", "library/library_identity"},
      // A download works from the analysis's payload and its checks, errors,
      // providers and qualities, and channel entries are named as the channel
      // analysis names them.
      {"download", "analysis/probe_payload"},
      {"download", "analysis/payload_checks"},
      {"download", "analysis/source_errors"},
      {"download", "analysis/source_provider"},
      {"download", "analysis/quality_labels"},
      {"download", "analysis/channel_append"},
      {"download", "analysis/channel_links"},
      // A job whose link was not analysed probes it again, in the analysis slot.
      {"download/download_job", "analysis/media_probe"},
      // It writes into the library: identity tags, checked files, reserved
      // targets, and probes what it wrote.
      {"download", "library/library_identity"},
      {"download", "library/file_identity"},
      {"download", "library/download_targets"},
      {"download", "library/ffprobe_payload"},
      {"download", "library/local_media_probe"},
      // Its finishing steps judge files as the library does: media kinds,
      // containment, an empty "_thumbs", the thumbnail search and the
      // managed-folder rule.
      {"download", "library/file_classification"},
      {"download", "library/path_containment"},
      {"download", "library/sidecar_thumbnails"},
      // The library names providers and qualities as the analysis does; its
      // probe reads the channel tags and the embedded library record with the
      // readers of the parts that write them.
      {"library", "analysis/source_provider"},
      {"library", "analysis/quality_labels"},
      {"library", "analysis/media_value_limits"},
      {"library/local_media_probe", "analysis/channel_inventory"},
      {"library/local_media_probe", "download/library_metadata"},
      // The self-test drives the application's own analysis, downloads and
      // listing, rates source errors as the analysis classifies them and
      // cleans its reports with the diagnostic sanitiser.
      {"selftest", "analysis/source_errors"},
      {"selftest", "analysis/source_provider"},
      {"selftest", "analysis/media_info_queries"},
      {"selftest", "analysis/result_records"},
      {"selftest", "analysis/quality_labels"},
      {"selftest", "download/request_records"},
      {"selftest", "download/progress_events"},
      {"selftest", "download/progress_runs"},
      {"selftest", "download/download_job"},
      {"selftest", "download/run_control"},
      {"selftest", "library/library_listing"},
      {"selftest", "diagnostics/privacy_sanitizer"},
      // Its file checks read tags and measure files as the library does, and
      // expect the track tag the download writes.
      {"selftest", "download/download_args"},
      {"selftest", "library/library_identity"},
      {"selftest", "library/local_media_probe"},
      {"selftest", "library/ffprobe_payload"},
      // Its end-to-end test installs the program with the media backend
      // module that the download's playback check loads.
      {"selftest/smoke_end_to_end", "download/media_backend"},
  };
  return table;
}


std::string unitOf(const std::string& path) {
  auto slash = path.find('/');
  if (slash == std::string::npos) return "";
  std::string top = path.substr(0, slash);
  if (top == "platform") {
    auto next = path.find('/', slash + 1);
    return next == std::string::npos ? top : path.substr(0, next);
  }
  return top;
}

std::string stemOf(std::string path) {
  if (auto dot = path.rfind('.'); dot != std::string::npos) path.resize(dot);
  for (std::string_view suffix : {"_test", "_bench"}) {
    if (path.ends_with(suffix)) path.resize(path.size() - suffix.size());
  }
  return path;
}

bool crossingAllowed(const std::string& file, const std::string& unit, const std::string& header) {
  const std::string target = stemOf(header);
  return allowedCrossings().contains({stemOf(file), target}) || allowedCrossings().contains({unit, target});
}

bool isTestFile(const std::string& path) {
  return path.ends_with("_test.cpp") || path.ends_with("_bench.cpp");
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
      auto start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
      auto open = line.find('"', start);
      auto close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos) continue;
      out.push_back({file, line.substr(open + 1, close - open - 1)});
    }
  }
  return out;
}

// The includes that break the floors and are not listed.
std::vector<std::string> violations(const std::vector<Include>& includes) {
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
    if (crossingAllowed(inc.file, from, inc.header)) continue;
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

// The shell reaches the download pipeline and the self-test only through the
// small interfaces it defines (its close hooks take the downloads' close
// work), never through a listed crossing.
TEST(IncludeLayering, TheShellIncludesNeitherDownloadsNorTheSelfTest) {
  std::vector<std::string> found;
  for (const auto& inc : projectIncludes(testing::sourceDir())) {
    const std::string to = unitOf(inc.header);
    if (unitOf(inc.file) == "shell" && (to == "download" || to == "selftest")) {
      found.push_back(inc.file + " -> " + inc.header);
    }
  }
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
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
      {"analysis/media_probe.cpp", "shell/app.h"},                  // down: fine
      {"library/x.cpp", "platform/files/trash.h"},                  // down: fine
      {"library/local_media_probe.cpp", "media/quality_labels.h"},  // listed
      {"analysis/x_test.cpp", "testing/test_env.h"},                // tests use test support
      {"shell/tools.cpp", "download/output_names.h"},               // up: refused
      {"analysis/x.cpp", "library/trash_index.h"},                  // sideways, unlisted
      {"library/x.cpp", "testing/test_env.h"},                      // test support in code
      {"net/x.cpp", "platform/window/gtk_window_shell.h"},          // up: refused
  };
  EXPECT_EQ(violations(includes),
            (std::vector<std::string>{"analysis/x.cpp -> library/trash_index.h",
                                      "library/x.cpp -> testing/test_env.h (test support)",
                                      "net/x.cpp -> platform/window/gtk_window_shell.h",
                                      "shell/tools.cpp -> download/output_names.h"}));
}

}  // namespace
}  // namespace kavrin
