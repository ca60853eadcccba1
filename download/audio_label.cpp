/*
 * Supplies the decisions and values behind the bit-rate label in an audio file's name.
 * sourceAudioCodec reduces a format's fields to one codec name, which toolKeepsSourceAudio
 * compares with the target format. probeFinishedAudioRates reads the rates of the finished file,
 * and keptAudioKbps picks one number from such rates and the source's declared one. The functions
 * share no state, and what they cannot tell comes back as empty text, 0, false or nothing.
 */
#include "download/audio_label.h"

#include <array>
#include <chrono>
#include <cmath>

#include "base/run_tool.h"
#include "library/local_media_probe.h"
#include "media/ffprobe_payload.h"
#include "media/requested_quality.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::string lowerTrimmedText(std::string_view text) { return asciiLower(trimSpace(text)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string sourceAudioCodec(std::string_view acodecText, std::string_view extText) {
  std::string acodec = lowerTrimmedText(acodecText);
  // Cuts the profile off: "mp4a.40.2" becomes "mp4a", which the next line maps to "aac".
  if (const std::size_t dot = acodec.find('.'); dot != std::string::npos) acodec.resize(dot);
  if (acodec == "mp4a" || acodec == "aac") return "aac";
  if (acodec == "mp3" || acodec == "opus" || acodec == "vorbis" || acodec == "flac" || acodec == "alac") return acodec;
  // Other codecs pass through under their own names; only an empty, "none" or "na" value falls
  // back to the extension.
  if (!acodec.empty() && acodec != "none" && acodec != "na") return acodec;
  // A direct file declares no codec; its extension names the one it holds
  // where the extension belongs to a single codec.
  const std::string ext = lowerTrimmedText(extText);
  // "webm" is left out because it can hold Opus or Vorbis, so it yields an empty codec.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kByExtension = {
      {{"mp3", "mp3"}, {"m4a", "aac"}, {"aac", "aac"}, {"opus", "opus"}, {"flac", "flac"}, {"oga", "vorbis"}}};
  for (const auto& [extension, codec] : kByExtension) {
    if (ext == extension) return std::string(codec);
  }
  return {};
}

bool toolKeepsSourceAudio(std::string_view sourceCodec, std::string_view targetFormatText) {
  std::string target = lowerTrimmedText(targetFormatText);
  if (target.empty()) target = "mp3";
  const std::string codec = lowerTrimmedText(sourceCodec);
  // An unknown codec counts as not kept.
  if (codec.empty()) return false;
  // AAC goes into M4A unchanged; otherwise only a codec named as the
  // target is kept.
  if (target == "m4a") return codec == "aac";
  return codec == target;
}

bool audioLabelFollowsFile(const DownloadRequest& r) {
  if (!isAudioDownloadMode(r.mode)) return false;
  // A request such as "best" normalizes to empty: it fixes no rate to put in a label.
  if (normalizeRequestedOutputQuality(r.mode, r.audioQuality).empty()) return false;
  std::string format = lowerTrimmedText(r.audioFormat);
  if (format.empty()) format = "mp3";
  return format == "mp3" || format == "m4a" || format == "opus";
}

std::int64_t keptAudioKbps(std::int64_t streamBitRate, double sourceAbr, std::int64_t formatBitRate) {
  // Adding 500 rounds to the nearest kilobit: 127600 gives 128100 / 1000 = 128.
  if (streamBitRate > 0) return (streamBitRate + 500) / 1000;
  // The checks keep NaN, infinities and absurd values away from llround; 129.852 gives 130, while
  // -3 falls through to the file's overall rate.
  if (std::isfinite(sourceAbr) && sourceAbr > 0 && sourceAbr < 100000) return std::llround(sourceAbr);
  if (formatBitRate > 0) return (formatBitRate + 500) / 1000;
  return 0;
}

std::string labelBetween(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // Also keeps the subtraction below from wrapping and prefix and suffix from overlapping. "Folge
  // 1 - 128K.mp3" has 18 characters, less 10 and 4 leaves the 4 of "128K".
  if (name.size() < prefix.size() + suffix.size() + 2) return {};
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return {};
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Two to four digits and a capital "K": "64K" and "1000K" pass, "K" and "128k" do not.
  if (middle.size() < 3 || middle.size() > 5 || middle.back() != 'K') return {};
  for (std::size_t i = 0; i + 1 < middle.size(); ++i) {
    if (!isDigit(middle[i])) return {};
  }
  return std::string(middle);
}

std::optional<finishedAudioRates> probeFinishedAudioRates(const std::string& ffprobe, const std::string& path,
                                                          const CancelToken& token) {
  if (ffprobe.empty()) return std::nullopt;
  // Ends the probe after 30 seconds or when the caller cancels, whichever comes first.
  CancelSource limit(token, std::chrono::seconds(30));
  auto run = runTool(
      {.program = ffprobe,
       .args = {"-v", "error", "-show_entries", "format=bit_rate:stream=codec_type,bit_rate", "-of", "json", path},
       .token = limit.token(),
       .waitDelay = std::chrono::seconds(1),
       .out = StreamTarget::capture(),
       .err = StreamTarget::null()});
  if (!run) return std::nullopt;
  auto payload = decodeFFprobePayload(run->out);
  if (!payload) return std::nullopt;
  finishedAudioRates rates;
  for (const auto& stream : payload->streams) {
    // Only the first audio stream counts; streams of other types, such as cover art, are passed
    // over.
    if (asciiLower(trimSpace(stream.codec_type)) == "audio") {
      rates.streamBitRate = parseBitRate(stream.bit_rate);
      break;
    }
  }
  rates.formatBitRate = parseBitRate(payload->format.bit_rate);
  return rates;
}

}  // namespace kavrin
