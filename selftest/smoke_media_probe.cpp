/*
 * Measures one media file by running ffprobe and boiling its JSON down to a single flat record.
 * Control runs from the tool lookup through the bounded process run to the JSON parser, and each
 * of these steps can end the measurement with an error. The parser needs no process, so it can be
 * used on plain text. Numbers that cannot be read become 0 instead of failing the probe, so 0 has
 * to be taken as unknown by whoever reads the record.
 */
#include "selftest/smoke_media_probe.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "base/cancel_token.h"
#include "base/clean_path.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "library/local_media_probe.h"
#include "media/ffprobe_payload.h"
#include "media/library_identity.h"
#include "selftest/smoke_messages.h"
#include "selftest/smoke_results.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(20);

// The whole trimmed text has to be a number: "183.400000" gives 183.4, "N/A" gives 0. from_chars
// also accepts "inf" and "nan", which the isfinite test turns into 0.
double parseDuration(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  double value = 0;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return 0;
  return value;
}

std::int64_t parseWholeNumber(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  std::int64_t value = 0;
  const char* begin = trimmed.data();
  // from_chars rejects a leading plus, so it is stepped over here.
  if (!trimmed.empty() && trimmed[0] == '+') ++begin;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Half-read text counts as unknown: "12.5" stops at the dot and gives 0. A value too large for
  // 64 bits gives 0 as well.
  if (ec != std::errc() || ptr != end || begin == end) return 0;
  return value;
}

}  // namespace

const std::vector<std::string>& smokeMediaProbeArgs() {
  static const std::vector<std::string>& args = *new std::vector<std::string>{
      "-v",
      "error",
      "-show_entries",
      "stream=codec_type,codec_name,bit_rate,width,height,avg_frame_rate,r_frame_rate:"
      "stream_disposition=attached_pic,default:format=format_name,duration:format_tags=track,track_number",
      "-of",
      "json"};
  return args;
}

std::expected<SmokeMediaProbe, Error> parseSmokeMediaProbe(std::string_view output) {
  auto payload = decodeFFprobePayload(output);
  if (!payload) return std::unexpected(payload.error());
  SmokeMediaProbe probe;
  probe.FormatName = trimSpace(payload->format.format_name);
  probe.Track = firstFFprobeTag(normalizeFFprobeTags(payload->format.tags), {"track", "track_number"});
  probe.DurationSeconds = parseDuration(payload->format.duration);
  for (const ffprobeStream& st : payload->streams) {
    const std::string type = asciiLower(trimSpace(st.codec_type));
    if (type == "audio") {
      probe.HasAudio = true;
      // Codec and bit rate come from the same stream. The later audio streams are ignored once a
      // codec name is set, even if the first one had no bit rate.
      if (probe.AudioCodec.empty()) {
        probe.AudioCodec = asciiLower(trimSpace(st.codec_name));
        probe.AudioBitrate = parseWholeNumber(st.bit_rate);
      }
    } else if (type == "video") {
      if (st.disposition.attached_pic != 0) continue;  // cover art is no picture track
      probe.HasVideo = true;
      std::string rateText = cleanEmbeddedMetadataValue(st.avg_frame_rate);
      if (rateText.empty()) rateText = cleanEmbeddedMetadataValue(st.r_frame_rate);
      const double fps = parseFrameRate(rateText);
      // Height decides first and frame rate breaks ties. With 1920x1080 at 25 followed by
      // 1440x1080 at 50, the second wins; a third stream of the same height and rate changes
      // nothing.
      if (st.height > probe.Height || (st.height == probe.Height && fps > probe.FrameRate)) {
        probe.Width = st.width;
        probe.Height = st.height;
        probe.FrameRate = fps;
      }
    }
  }
  return probe;
}

std::expected<SmokeMediaProbe, Error> probeSmokeMediaFile(const ToolLocator& tools, std::string_view path) {
  auto executable = tools.toolExecutable("ffprobe");
  if (!executable || trimSpace(*executable).empty()) return std::unexpected(Error("ffprobe wurde nicht gefunden"));

  std::vector<std::string> args = smokeMediaProbeArgs();
  args.push_back(cleanPath(path));
  std::string output;
  // Error output goes into the same buffer as the JSON, so a failed run can quote the tool's own
  // words. That makes "-v error" matter, since other log text would reach the parser.
  auto ran = runTool({.program = *executable,
                      .args = std::move(args),
                      .limit = kProbeLimit,
                      .env = kavrinToolEnv(),
                      .waitDelay = std::chrono::seconds(1),
                      .out = collectInto(output),
                      .err = StreamTarget::sameAsStdout()});
  if (!ran) {
    if (ran.error().has(ErrorKind::timedOut)) return std::unexpected(Error("ffprobe-Zeitlimit überschritten"));
    return std::unexpected(ran.error().wrap("ffprobe fehlgeschlagen: " + smokeCleanMessage(output)));
  }
  auto probe = parseSmokeMediaProbe(output);
  if (!probe) return std::unexpected(probe.error().wrap("ffprobe-Ausgabe ist ungültig: " + probe.error().message()));
  return *probe;
}

}  // namespace kavrin
