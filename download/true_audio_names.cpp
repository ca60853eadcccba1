#include "download/true_audio_names.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/json_document.h"
#include "base/run_tool.h"
#include "download/audio_label.h"
#include "download/download_args.h"
#include "download/name_limit.h"
#include "download/output_pattern.h"
#include "download/planned_output.h"
#include "media/requested_quality.h"

namespace kavrin {

namespace {

constexpr std::string_view kChosenAudioMarker = "KAVRIN_CHOSEN_AUDIO|";

// The job's literal base name with the audio quality `audioQuality` in
// place of the requested one: the same template the job's run is given,
// from the same request and payload.
std::optional<std::string> jobAudioOutputBase(const DownloadJob& job, std::string_view audioQuality) {
  DownloadRequest r = job.request;
  r.audioQuality = std::string(audioQuality);
  const jobOutputNames names = buildJobOutputTemplate(r, job.hasPayload, job.payload, folderNameMax(job.stagingDir),
                                                      jobFormatIdBytes(r, job.payload), folderNameMax(job.targetDir));
  return literalTemplateBase(names.outputTemplate);
}

// The chosen format's fields that decide whether its stream is kept.
struct chosenAudioFormat {
  std::string acodec;
  std::string ext;
  double abr = 0;
};

}  // namespace

template <>
struct WireRecord<chosenAudioFormat> {
  static constexpr std::string_view name = "chosenAudioFormat";
  static constexpr auto fields = std::tuple{
      wire::field("acodec", &chosenAudioFormat::acodec),
      wire::field("ext", &chosenAudioFormat::ext),
      wire::field("abr", &chosenAudioFormat::abr),
  };
};

namespace {

// The chosen format out of the tool's description of it (its info file, or
// the same fields printed); nothing when the text is no object of them.
std::optional<chosenAudioFormat> readChosenAudioFormat(std::string_view text) {
  chosenAudioFormat chosen;
  if (readJsonText(text, chosen) != JsonDocument::object) return std::nullopt;
  return chosen;
}

bool keptFor(const chosenAudioFormat& chosen, const DownloadRequest& r) {
  return toolKeepsSourceAudio(sourceAudioCodec(chosen.acodec, chosen.ext), r.audioFormat);
}

// The label a kept stream of `kbps` shows, as the request's own label is
// written ("128K").
std::string labelOf(std::int64_t kbps) {
  return kbps > 0 ? normalizeRequestedOutputQuality("audio", std::to_string(kbps)) : std::string();
}

std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ffprobeOf(const DownloadJob& job) {
  return job.parts.tools.uncheckedToolExecutable("ffprobe").value_or("");
}

// The chosen format as the tool reports it without downloading.
std::optional<chosenAudioFormat> askChosenAudioFormat(const DownloadJob& job, const std::vector<std::string>& jobArgs,
                                                      const std::vector<std::string>& env) {
  std::vector<std::string> args = plannedOutputArgs(jobArgs);
  for (std::size_t i = args.size(); i-- > 0;) {
    if (args[i] == "--simulate") {
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  {"--print", "video:" + std::string(kChosenAudioMarker) + "%(.{acodec,ext,abr})j"});
      break;
    }
  }
  auto ran = runTool({.program = job.ytdlp,
                      .args = std::move(args),
                      .token = job.childToken,
                      .limit = std::chrono::seconds(90),
                      .env = env,
                      .waitDelay = std::chrono::seconds(1)});
  if (!ran) return std::nullopt;
  std::optional<chosenAudioFormat> chosen;
  std::string_view out = ran->out;
  while (!out.empty()) {
    const std::size_t end = std::min(out.find('\n'), out.size());
    std::string_view line = out.substr(0, end);
    out.remove_prefix(std::min(end + 1, out.size()));
    if (!line.starts_with(kChosenAudioMarker)) continue;
    line.remove_prefix(kChosenAudioMarker.size());
    if (auto read = readChosenAudioFormat(line)) chosen = std::move(read);
  }
  return chosen;
}

}  // namespace

std::string trueAudioPublishName(const DownloadJob& job, const std::string& stagedPath) {
  if (job.multiPart || !audioLabelFollowsFile(job.request)) return {};
  const std::optional<std::string> requested = jobAudioOutputBase(job, job.request.audioQuality);
  if (!requested) return {};
  const std::string name = std::filesystem::path(stagedPath).filename().string();
  const std::string extension = extensionOf(name);
  if (name != *requested + extension) return {};
  const std::optional<std::string> info = keptSourceInfoText(job);
  if (!info) return {};
  const std::optional<chosenAudioFormat> chosen = readChosenAudioFormat(*info);
  if (!chosen || !keptFor(*chosen, job.request)) return {};
  const std::optional<finishedAudioRates> rates = probeFinishedAudioRates(ffprobeOf(job), stagedPath, job.childToken);
  const std::int64_t kbps =
      keptAudioKbps(rates ? rates->streamBitRate : 0, chosen->abr, rates ? rates->formatBitRate : 0);
  if (kbps <= 0) return {};
  const std::optional<std::string> labelled = jobAudioOutputBase(job, std::to_string(kbps));
  if (!labelled || *labelled == *requested) return {};
  return *labelled + extension;
}

std::string presentOutputUnderKeptAudioLabel(const DownloadJob& job, const std::vector<std::string>& jobArgs,
                                             const std::vector<std::string>& env) {
  if (job.multiPart || !audioLabelFollowsFile(job.request)) return {};
  // A label no rate gets marks where the label stands in the name.
  static constexpr std::string_view kMarkLabel = "9992K";
  const std::optional<std::string> marked = jobAudioOutputBase(job, "9992");
  if (!marked) return {};
  const std::size_t at = marked->find(kMarkLabel);
  if (at == std::string::npos || marked->find(kMarkLabel, at + 1) != std::string::npos) return {};
  const std::string extension = "." + finalOutputExtension(job.request);
  const std::string prefix = marked->substr(0, at);
  const std::string suffix = marked->substr(at + kMarkLabel.size()) + extension;

  struct Candidate {
    std::string path;
    std::string label;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(job.targetDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (std::string label = labelBetween(name, prefix, suffix); !label.empty()) {
      candidates.push_back({entry.path().string(), std::move(label)});
    }
  }
  if (candidates.empty()) return {};

  const std::optional<chosenAudioFormat> chosen = askChosenAudioFormat(job, jobArgs, env);
  if (!chosen || !keptFor(*chosen, job.request)) return {};
  const std::string declared = chosen->abr > 0 ? labelOf(std::llround(chosen->abr)) : std::string();
  const std::string ffprobe = ffprobeOf(job);
  for (const Candidate& c : candidates) {
    if (!declared.empty() && c.label == declared) return c.path;
    // A file whose label is its own rate is what the job would publish
    // from a kept stream (the published name reads the rate from the file).
    const std::optional<finishedAudioRates> rates = probeFinishedAudioRates(ffprobe, c.path, job.childToken);
    if (rates && labelOf(keptAudioKbps(rates->streamBitRate, 0, rates->formatBitRate)) == c.label) return c.path;
  }
  return {};
}

}  // namespace kavrin
