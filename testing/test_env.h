#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrin::testing {

// Gives one test its own HOME, XDG_* folders and TMPDIR inside a fresh
// temporary folder, and puts the old values back (and removes the folder)
// when it goes out of scope.
class ScopedTestEnv {
 public:
  ScopedTestEnv();
  ~ScopedTestEnv();
  ScopedTestEnv(const ScopedTestEnv&) = delete;
  ScopedTestEnv& operator=(const ScopedTestEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path tmp() const { return root_ / "tmp"; }

  // Sets (or, with nullopt, unsets) a variable until the end of the scope.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// The interpreter of the test servers and stand-ins: Debian's own, the one
// the packed yt-dlp runs on. "env python3" would go through whatever PATH
// offers first, a version manager's shim that adds a slow start to each run.
inline constexpr const char* kPython = "/usr/bin/python3";

// How much longer than usual a test may take for work whose time it bounds:
// KAVRIN_TEST_TIME_SCALE (the sanitized run sets it, since the checks make
// everything several times slower), else 1.
double testTimeScale();
template <class Rep, class Period>
std::chrono::nanoseconds scaledLimit(std::chrono::duration<Rep, Period> limit) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(limit * testTimeScale());
}

// The CPU time the calling thread has used so far. Work that the program
// bounds by CPU time (the HTML parser's budget) is measured by it too: a
// busy machine makes such work wait longer, but not use more of it.
std::chrono::nanoseconds threadCpuTime();

// Waits up to `limit` for the process to end (gone, or a zombie waiting for
// its reaper); true when it did.
bool processEndsWithin(int pid, std::chrono::nanoseconds limit);

// Polls `done` until it holds or the scaled limit has passed; answers
// whether it held. For states that a loaded machine reaches late (a window
// mapped, a process reaped), instead of a fixed sleep.
bool waitUntil(const std::function<bool()>& done, std::chrono::nanoseconds limit);

// Where the build put the real tools and the harness.
std::filesystem::path toolsDir();
std::filesystem::path kavrinCallPath();
std::filesystem::path kavrinPath();
std::filesystem::path sourceDir();
// The build folder: the program, the harness, the plug-in and screenshots.
std::filesystem::path binaryDir();

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> sortedNames(const std::filesystem::path& dir);

struct CommandResult {
  int exitCode = -1;  // 128+signal when killed
  std::string out;
  std::string err;
};

// Runs a program (argv[0] is a path) to its end and captures its output;
// its standard input is `input`, or empty.
CommandResult runCommand(const std::vector<std::string>& argv, const std::optional<std::string>& input = std::nullopt);

// The names in a folder (none when it cannot be read).
std::set<std::string> namesIn(const std::filesystem::path& dir);

// Writes a file, creating its folder.
void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

}  // namespace kavrin::testing
