#include "download/planned_output.h"

#include <chrono>
#include <filesystem>
#include <system_error>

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

namespace {

// The template's stem as literal pieces between the tool's fields: a field
// stands between every two pieces, and before the first or after the last
// where the flags say so.
struct TemplateShape {
  std::vector<std::string> pieces;
  bool fieldFirst = false;
  bool fieldLast = false;
};

TemplateShape templateShape(std::string_view stem) {
  TemplateShape shape;
  std::string piece;
  bool lastWasField = false;
  std::size_t i = 0;
  while (i < stem.size()) {
    if (stem.substr(i, 2) == "%%") {
      piece.push_back('%');
      i += 2;
      lastWasField = false;
      continue;
    }
    const std::size_t close = stem.substr(i, 2) == "%(" ? stem.find(")s", i + 2) : std::string_view::npos;
    if (close == std::string_view::npos) {
      piece.push_back(stem[i++]);
      lastWasField = false;
      continue;
    }
    if (shape.pieces.empty() && piece.empty() && !shape.fieldFirst) shape.fieldFirst = true;
    if (!piece.empty() || !shape.pieces.empty()) shape.pieces.push_back(std::move(piece));
    piece.clear();
    i = close + 2;
    lastWasField = true;
  }
  if (!piece.empty() || shape.pieces.empty()) shape.pieces.push_back(std::move(piece));
  shape.fieldLast = lastWasField;
  return shape;
}

}  // namespace

bool outputTemplateMayName(std::string_view outputTemplate, std::string_view fileName, std::string_view extension) {
  constexpr std::string_view kExt = ".%(ext)s";
  if (!outputTemplate.ends_with(kExt)) return true;  // no form this program writes: ask the tool
  const std::string suffix = "." + std::string(extension);
  if (!fileName.ends_with(suffix)) return false;
  std::string_view name = fileName.substr(0, fileName.size() - suffix.size());
  const TemplateShape shape = templateShape(outputTemplate.substr(0, outputTemplate.size() - kExt.size()));
  // Each field matches any text: the pieces must appear in order, the first
  // at the start and the last at the end unless a field stands there.
  const std::size_t count = shape.pieces.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& piece = shape.pieces[k];
    const bool first = k == 0;
    const bool last = k + 1 == count;
    if (last && !shape.fieldLast) {
      if (!name.ends_with(piece)) return false;
      if (first && !shape.fieldFirst) return name.size() == piece.size();
      return name.size() >= piece.size();
    }
    if (first && !shape.fieldFirst) {
      if (!name.starts_with(piece)) return false;
      name.remove_prefix(piece.size());
      continue;
    }
    const std::size_t at = name.find(piece);
    if (at == std::string_view::npos) return false;
    name.remove_prefix(at + piece.size());
  }
  return true;
}

bool folderMayHoldOutput(std::string_view outputTemplate, const std::string& folder, std::string_view extension) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    if (outputTemplateMayName(outputTemplate, entry.path().filename().string(), extension)) return true;
  }
  return false;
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
