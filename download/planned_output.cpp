#include "download/planned_output.h"

#include <chrono>

#include "base/run_tool.h"

namespace kavrin {

namespace {

// How many elements at the end of a job's list name what it downloads.
std::size_t inputArgCount(const std::vector<std::string>& args) {
  if (args.size() >= 2 && args[args.size() - 2] == "--load-info-json") return 2;
  return args.empty() ? 0 : 1;
}

}  // namespace

std::vector<std::string> plannedOutputArgs(const std::vector<std::string>& jobArgs) {
  const std::size_t input = inputArgCount(jobArgs);
  std::vector<std::string> args;
  args.reserve(jobArgs.size() + 3);
  // Nothing is transferred, so there is no progress to report: the run is
  // no download to whoever counts them.
  for (std::size_t i = 0; i + input < jobArgs.size(); ++i) {
    if (jobArgs[i] == "--progress-template") {
      ++i;
      continue;
    }
    if (jobArgs[i] == "--progress" || jobArgs[i] == "--newline") continue;
    args.push_back(jobArgs[i]);
  }
  // The last of --simulate and --no-simulate wins: nothing is downloaded or
  // written, and the name is printed once the format is chosen.
  args.insert(args.end(), {"--simulate", "--print", "video:" + std::string(kPlannedNameMarker) + "%(filename)s"});
  args.insert(args.end(), jobArgs.end() - static_cast<std::ptrdiff_t>(input), jobArgs.end());
  return args;
}

std::optional<std::string> parsePlannedOutputBase(std::string_view output) {
  std::optional<std::string> base;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(kPlannedNameMarker)) continue;
    std::string_view name = line.substr(kPlannedNameMarker.size());
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    // The template always ends in ".%(ext)s": the last dot starts the
    // extension of the format the tool would fetch, not the final one.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    base = std::string(name.substr(0, dot));
  }
  return base;
}

std::optional<std::string> askPlannedOutputBase(const std::string& ytdlp, const std::vector<std::string>& jobArgs,
                                                const std::vector<std::string>& env, const CancelToken& token) {
  ToolRun run{
      .program = ytdlp,
      .args = plannedOutputArgs(jobArgs),
      .token = token,
      // As long as an analysis of the link may take.
      .limit = std::chrono::seconds(90),
      .env = env,
      .waitDelay = std::chrono::seconds(1),
  };
  auto ran = runTool(run);
  if (!ran) return std::nullopt;
  return parsePlannedOutputBase(ran->out);
}

}  // namespace kavrin
