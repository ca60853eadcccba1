/*
 * Finds out which Python modules are missing for a yt-dlp script by asking the interpreter that
 * script would start on. The script's first line is read and split into a command, that command is
 * run with a one-line lookup, and its output is split into names again. A failure at any step
 * gives an empty list, so callers cannot tell it from nothing missing.
 */
#include "base/ytdlp_modules.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The first line of a file, at most 256 bytes of it.
std::string firstLine(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return {};
  char buffer[256];
  // One read is enough: without a newline in these bytes the result is empty, so a cut-off
  // interpreter path is never used.
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return {};
  std::string_view text(buffer, static_cast<std::size_t>(n));
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(0, end));
}

// Carriage returns count as blanks, so a line ending in CRLF leaves none on its last word.
// Newlines do not; callers must remove them first.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string pythonModulePackage(std::string_view module) {
  if (asciiLower(module) == "cryptodome" || asciiLower(module) == "crypto") return "python3-pycryptodome";
  return "python3-" + asciiLower(module);
}

std::vector<std::string> ytDlpInterpreter(const std::string& ytDlpPath) {
  const std::string line = firstLine(ytDlpPath);
  if (!line.starts_with("#!")) return {};
  std::vector<std::string> argv = words(std::string_view(line).substr(2));
  if (argv.empty()) return {};
  std::string_view program = argv.front();
  // For "/usr/bin/env python3" the name to test is the second word, but the returned command still
  // starts with env.
  if (program.ends_with("/env") && argv.size() >= 2) program = argv[1];
  const auto slash = program.rfind('/');
  // Only the last path component counts, and as a prefix: "/usr/bin/python3.11" passes.
  if (!program.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("python")) return {};
  return argv;
}

std::vector<std::string> missingYtDlpModules(const std::string& ytDlpPath, std::span<const std::string_view> modules,
                                             const CancelToken& token) {
  std::vector<std::string> argv = ytDlpInterpreter(ytDlpPath);
  if (argv.empty() || modules.empty()) return {};
  // find_spec looks a module up without importing it: quick, and a module
  // that is there but fails to import is yt-dlp's to report.
  argv.insert(argv.end(), {"-s", "-c",
                           "import importlib.util, sys\n"
                           "print(' '.join(m for m in sys.argv[1:] if importlib.util.find_spec(m) is None))"});
  // Names follow the script as arguments and reach it through sys.argv[1:], so they never become
  // part of its code.
  for (auto m : modules) argv.emplace_back(m);
  // Copied before the erase, which leaves only the arguments: with env, python3 becomes the first
  // of them.
  const std::string program = argv.front();
  argv.erase(argv.begin());
  auto ran = runTool({.program = program,
                      .args = std::move(argv),
                      .token = token,
                      .limit = std::chrono::seconds(30),
                      .ownTimeLimit = std::chrono::seconds(10),
                      .env = kavrinToolEnv(),
                      .err = StreamTarget::null()});
  if (!ran) return {};
  // When every module is found, print gives a bare newline, which must be trimmed or it would
  // count as a word.
  return words(trimView(ran->out));
}

}  // namespace kavrin
