#include "selftest/smoke_media_probe.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "base/cancel_token.h"
#include "base/clean_path.h"
#include "base/json.h"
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

// A member of the wrong type fails the decoding, as a strict reader of this
// shape would; a missing member or a null reads as empty.
bool readString(const Json& obj, const char* key, std::string& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) {
    error = std::string(key) + " ist keine Zeichenkette";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool readInteger(const Json& obj, const char* key, std::int64_t& out, std::string& error) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return true;
  }
  error = std::string(key) + " ist keine ganze Zahl";
  return false;
}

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
  if (!trimmed.empty() && trimmed[0] == '+') ++begin;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return 0;
  return value;
}

}  // namespace

const std::vector<std::string>& smokeMediaProbeArgs() {
  static const std::vector<std::string>& args = *new std::vector<std::string>{
      "-v", "error", "-show_entries",
      "stream=codec_type,codec_name,bit_rate,width,height,avg_frame_rate,r_frame_rate:"
      "stream_disposition=attached_pic,default:format=format_name,duration:format_tags=track,track_number",
      "-of", "json"};
  return args;
}

std::expected<SmokeMediaProbe, Error> parseSmokeMediaProbe(std::string_view output) {
  const Json doc = parseJsonText(output);
  if (doc.is_discarded()) return std::unexpected(Error("keine gültige JSON-Ausgabe"));
  if (!doc.is_object()) return std::unexpected(Error("JSON-Objekt erwartet"));

  SmokeMediaProbe probe;
  std::string error;
  std::string formatName, duration;
  FFprobeTagSet tags;
  if (auto it = doc.find("format"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(Error("format ist kein Objekt"));
    if (!readString(*it, "format_name", formatName, error) || !readString(*it, "duration", duration, error)) {
      return std::unexpected(Error(error));
    }
    if (auto t = it->find("tags"); t != it->end() && !t->is_null()) {
      if (!t->is_object()) return std::unexpected(Error("tags ist kein Objekt"));
      for (const auto& [key, value] : t->items()) {
        if (!value.is_string()) return std::unexpected(Error("tags." + key + " ist keine Zeichenkette"));
        tags[key] = value.get<std::string>();
      }
    }
  }

  struct Stream {
    std::string type, codec, bitRate, avgRate, rRate;
    std::int64_t width = 0, height = 0, attachedPic = 0;
  };
  std::vector<Stream> streams;
  if (auto it = doc.find("streams"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(Error("streams ist keine Liste"));
    for (const auto& s : *it) {
      if (!s.is_object()) return std::unexpected(Error("Stream ist kein Objekt"));
      Stream st;
      if (!readString(s, "codec_type", st.type, error) || !readString(s, "codec_name", st.codec, error) ||
          !readString(s, "bit_rate", st.bitRate, error) || !readString(s, "avg_frame_rate", st.avgRate, error) ||
          !readString(s, "r_frame_rate", st.rRate, error) || !readInteger(s, "width", st.width, error) ||
          !readInteger(s, "height", st.height, error)) {
        return std::unexpected(Error(error));
      }
      if (auto d = s.find("disposition"); d != s.end() && !d->is_null()) {
        if (!d->is_object()) return std::unexpected(Error("disposition ist kein Objekt"));
        if (!readInteger(*d, "attached_pic", st.attachedPic, error)) return std::unexpected(Error(error));
      }
      streams.push_back(std::move(st));
    }
  }

  probe.FormatName = trimSpace(formatName);
  probe.Track = firstFFprobeTag(normalizeFFprobeTags(tags), {"track", "track_number"});
  probe.DurationSeconds = parseDuration(duration);
  for (const Stream& st : streams) {
    const std::string type = asciiLower(trimSpace(st.type));
    if (type == "audio") {
      probe.HasAudio = true;
      if (probe.AudioCodec.empty()) {
        probe.AudioCodec = asciiLower(trimSpace(st.codec));
        probe.AudioBitrate = parseWholeNumber(st.bitRate);
      }
    } else if (type == "video") {
      if (st.attachedPic != 0) continue;  // cover art is no picture track
      probe.HasVideo = true;
      std::string rateText = cleanEmbeddedMetadataValue(st.avgRate);
      if (rateText.empty()) rateText = cleanEmbeddedMetadataValue(st.rRate);
      const double fps = parseFrameRate(rateText);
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
