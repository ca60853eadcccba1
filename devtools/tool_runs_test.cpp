// Every tool the program waits for runs through runTool: its token, its
// hold, its supervisor and its group kill are the one way a tool starts.
// Only the process runtime itself, the desktop's opener (whose viewer must
// outlive the program) and the restart (the program's next run) make a
// child process of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "testing/source_lines.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

bool startsAChild(std::string_view line) {
  static const RE2 child(R"(\b(BackgroundCommand|fork|vfork|posix_spawnp?|execv[pe]?|execl[pe]?|popen|system)\b)");
  return RE2::PartialMatch(testing::codeOfLine(line), child);
}

bool isTestSource(const std::string& path) {
  return path.ends_with("_test.cpp") || path.ends_with("_bench.cpp") || path.ends_with("_fuzz.cpp");
}

// The files that may start a child process themselves, each with its reason.
const std::set<std::string>& ownChildren() {
  static const std::set<std::string> files = {
      "base/process.h",                    // the process runtime
      "base/process.cpp",                  // the process runtime
      "base/supervisor_client.cpp",        // starts the tool supervisor, or forks when it is missing
      "base/tool_supervisor.cpp",          // the tool supervisor's own program, which starts the tools
      "base/run_tool.h",                   // the one way a feature runs a tool
      "base/run_tool.cpp",
      "platform/files/open_command.cpp",   // the opener: its viewer outlives the program
      "window/window_app.cpp",             // the restart: the program's next run outlives this one
  };
  return files;
}

TEST(ToolRuns, EveryToolStartsThroughRunTool) {
  const fs::path root = testing::sourceDir();
  std::vector<std::string> found;
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || name.starts_with("build") || name == "frontend" || name == "node_modules" ||
          name == "testing" || name == "devtools") {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    const std::string file = fs::relative(it->path(), root).generic_string();
    if (isTestSource(file) || ownChildren().contains(file)) continue;
    ++files;
    std::ifstream in(it->path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (startsAChild(line)) found.push_back(file + ":" + std::to_string(number) + ": " + line);
    }
  }
  ASSERT_GT(files, 200u) << "the source tree was not found";
  std::string report;
  for (const auto& f : found) report += "\n  " + f;
  EXPECT_TRUE(report.empty()) << "a child process started outside runTool:" << report;
}

TEST(ToolRuns, TellsAChildsStartFromItsMention) {
  const std::pair<const char*, bool> cases[] = {
      {"  auto cmd = std::make_shared<BackgroundCommand>(path, args, token);", true},
      {"  BackgroundCommand command(program, args);", true},
      {"  if (::fork() == 0) {", true},
      {"  execvp(argv[0], argv);", true},
      {"  std::system(line.c_str());", true},
      {"  // a BackgroundCommand of its own would not be supervised", false},
      {R"(  log("fork failed");)", false},
      {"  const bool forked = true;  // systemd", false},
      {"  auto ran = runTool(run);", false},
  };
  for (const auto& [line, starts] : cases) EXPECT_EQ(startsAChild(line), starts) << line;
}

}  // namespace
}  // namespace kavrin
