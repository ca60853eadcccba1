/*
 * Runs ffprobe on one media file and turns its JSON answer into duration, picture size, frame
 * rate, a quality label, tags and episode numbers. The name-based quality and the provider are set
 * before the tool runs, so each failure returns them beside its code. After a good run the stream
 * values are read first, because the quality label and the channel tags need them, and the tags
 * follow. The number parsers answer 0 for text they cannot read, which the later steps take as
 * unknown.
 */
#include "library/local_media_probe.h"

#include "library/channel_tags.h"
#include "media/library_comment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include <re2/re2.h>

#include "base/run_tool.h"
#include "base/tools.h"
#include "media/file_classification.h"
#include "media/library_identity.h"
#include "media/media_value_limits.h"
#include "media/quality_labels.h"
#include "text/ascii_text.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr auto kDefaultProbeLimit = std::chrono::seconds(20);

// Folder names are left out, so a file in a folder "1080p" gets no quality from it. Lower case
// lets the patterns below match "1080P" too.
std::string lowerLastElement(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return asciiLower(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A finite floating-point number written in full (an optional "+" allowed).
std::optional<double> parseFloatText(std::string_view text) {
  // from_chars takes no leading "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use and also reads "inf" and "nan", so both
  // the end and the value are checked: "25fps" is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Only `a` is lowered, so `b` must be given in lower case.
bool sameTypeIgnoringCase(std::string_view a, std::string_view b) { return asciiLower(a) == b; }

// Cover art is a video stream with attached_pic set; leaving it out keeps a song with a cover from
// getting the cover's height.
bool isPictureStream(const ffprobeStream& s) {
  return sameTypeIgnoringCase(s.codec_type, "video") && s.disposition.attached_pic == 0;
}

}  // namespace

const std::string& localMediaProbeEntries() {
  // Built on the first call and never freed, so the reference stays valid while other statics are
  // destroyed at exit.
  static const std::string& entries = *new std::string([] {
    const std::string tags =
        "title,artist,album,album_artist,albumartist,performer,genre,date,year,show,series,season,"
        "season_number,episode,episode_id,episode_number,episode_sort,source,provider,kavrin_source,"
        "kavrin_provider,kavrin_series,kavrin_season,kavrin_episode,webpage_url,purl,comment,track,"
        "kavrin_youtube_id,kavrin_target_quality";
    // The same tags are asked of the container and of the streams, since some formats, such as
    // Ogg, keep them on the stream.
    return "format=duration,bit_rate:format_tags=" + tags +
           ":stream=codec_type,width,height,bit_rate,avg_frame_rate,r_frame_rate"
           ":stream_disposition=attached_pic:stream_tags=" +
           tags;
  }());
  return entries;
}

std::string inferQualityFromName(std::string_view path) {
  // The leftmost match wins, with 50 or 60 taken along when it follows: "clip.1080p60.mp4" gives
  // "1080p60", "clip.1080p30.mp4" gives "1080p".
  static const RE2& re = *new RE2(R"(((?:2160|1440|1080|720|480|360|240|144)p(?:50|60)?))");
  std::string name = lowerLastElement(path);
  re2::StringPiece match;
  if (!RE2::PartialMatch(name, re, &match)) return {};
  return std::string(match.data(), match.size());
}

std::string inferAudioQualityFromName(std::string_view path) {
  // The guards refuse a number cut out of a longer one: "1320k" does not match as 320, while "song
  // 192 kbps.mp3" gives "192K".
  static const RE2& re = *new RE2(R"((?:^|[^0-9])(320|256|224|192|160|128|96|64)\s*k(?:bps)?(?:[^0-9]|$))");
  std::string name = lowerLastElement(path);
  re2::StringPiece number;
  if (!RE2::PartialMatch(name, re, &number)) return {};
  return std::string(number.data(), number.size()) + "K";
}

std::string inferLocalMediaQualityFromName(std::string_view path) {
  std::string video = inferQualityFromName(path);
  // The video form goes first: "live 720p 128k" gives "720p".
  return video.empty() ? inferAudioQualityFromName(path) : video;
}

// Audio believes the name before the measured rate, so an audio file named "song 320k" stays
// "320K" whatever was measured. Video believes the measured height before the name. A file of
// neither kind has only its name to go by.
std::string inferLocalMediaQuality(std::string_view path, std::int64_t height, double frameRate,
                                   std::int64_t audioBitRate) {
  const auto type = classifyLibraryFile(path).type;
  if (type == LibraryFileType::audio) {
    std::string named = inferAudioQualityFromName(path);
    if (!named.empty()) return named;
    return audioBitRate > 0 ? audioBitRateLabel(audioBitRate) : std::string();
  }
  if (type == LibraryFileType::video) {
    std::int64_t normalized = normalizeCommonVideoHeight(height);
    if (normalized > 0) return videoQualityLabel(normalized, frameRate);
    return inferQualityFromName(path);
  }
  return inferLocalMediaQualityFromName(path);
}

// Whole numbers are read exactly, others rounded to the nearest: "127999.6" gives 128000. Empty,
// negative or unreadable text gives 0.
std::int64_t parseBitRate(std::string_view text) {
  std::string trimmed = trimSpace(text);
  if (trimmed.empty()) return 0;
  std::string_view digits = trimmed;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t whole = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) {
    return whole > 0 ? whole : 0;
  }
  auto value = parseFloatText(trimmed);
  // The bound lies just below 2^63 (about 9.22e18), past which the cast would be undefined.
  // Integers too long for 64 bits fail above and end here as 0 too.
  if (!value || *value <= 0 || *value >= 9.2e18) return 0;
  return static_cast<std::int64_t>(*value + 0.5);
}

// ffprobe writes rates as fractions: "30000/1001" gives about 29.97. A side that is zero, negative
// or unreadable answers 0, so nothing is divided by zero.
double parseFrameRate(std::string_view text) {
  std::string trimmed = trimSpace(text);
  if (trimmed.empty() || trimmed == "0/0") return 0;
  if (std::size_t slash = trimmed.find('/'); slash != std::string::npos) {
    auto num = parseFloatText(trimSpace(std::string_view(trimmed).substr(0, slash)));
    auto den = parseFloatText(trimSpace(std::string_view(trimmed).substr(slash + 1)));
    if (!num || !den || *num <= 0 || *den <= 0) return 0;
    return *num / *den;
  }
  auto value = parseFloatText(trimmed);
  return value && *value > 0 ? *value : 0;
}

std::expected<ToolOutput, Error> runLocalMediaProbe(const CancelToken& deadline, const std::string& executable,
                                                    const std::vector<std::string>& args) {
  // Only standard output is captured, so messages ffprobe prints on standard error cannot mix into
  // the JSON.
  return runTool({.program = executable,
                  .args = args,
                  .token = deadline,
                  .waitDelay = std::chrono::seconds(1),
                  .out = StreamTarget::capture(),
                  .err = StreamTarget::null()});
}

localMediaProbeResult probeLocalMediaFileResultWith(std::string_view pathView, const LocalMediaToolResolver& resolver,
                                                    const LocalMediaProbeRunner& runner,
                                                    std::chrono::milliseconds limit, const CancelToken& cancel) {
  const std::string path(pathView);
  localMediaProbeResult result;
  localMediaProbeInfo& info = result.Info;
  info.Quality = inferLocalMediaQualityFromName(path);
  info.Provider = "local";
  auto fail = [&](std::string_view code) {
    result.Failure = std::string(code);
    return result;
  };

  // An unset resolver and a blank path end like a failed lookup, as tool_unavailable.
  auto executable = resolver ? resolver("ffprobe") : std::unexpected(Error("no resolver"));
  if (!executable || trimSpace(*executable).empty()) return fail(kProbeToolUnavailable);

  CancelSource limitSource(cancel, limit);
  const CancelToken token = limitSource.token();
  const std::vector<std::string> args = {"-v", "error", "-show_entries", localMediaProbeEntries(), "-of", "json", path};
  auto run = runner(token, *executable, args);
  // The token is asked besides the error: even a run that ended with output counts as a timeout
  // once its deadline has passed.
  if ((!run && run.error().has(ErrorKind::timedOut)) || token.reason() == CancelReason::DeadlineExceeded) {
    return fail(kProbeTimeout);
  }
  if (!run) return fail(kProbeProcessFailed);
  if (trimSpace(run->out).empty()) return fail(kProbeEmptyOutput);
  auto payload = decodeFFprobePayload(run->out);
  if (!payload) return fail(kProbeInvalidJSON);

  // Subtitles, data streams and cover art alone do not make a media file.
  const bool hasMedia = std::any_of(payload->streams.begin(), payload->streams.end(), [](const ffprobeStream& s) {
    return sameTypeIgnoringCase(s.codec_type, "audio") || isPictureStream(s);
  });
  if (!hasMedia) return fail(kProbeNoMediaStream);

  // Values no real file has (a duration of 1e300, a height of 2^63-1, an
  // endless frame rate) count as unknown, as in the analysis.
  if (auto duration = parseFloatText(trimSpace(payload->format.duration))) {
    info.DurationSeconds = plausibleDurationSeconds(*duration, WholeSeconds::Rounded);
  }
  std::int64_t audioBitRate = 0;
  for (const auto& stream : payload->streams) {
    // While the height is still 0 the next picture stream overwrites size and rate, so one without
    // a usable height does not block a later one.
    if (isPictureStream(stream) && info.Height == 0) {
      info.Width = pageSafeInteger(stream.width);
      info.Height = plausibleVideoHeight(stream.height);
      std::string rate = cleanEmbeddedMetadataValue(stream.avg_frame_rate);
      if (rate.empty()) rate = cleanEmbeddedMetadataValue(stream.r_frame_rate);
      info.FrameRate = plausibleFrameRate(parseFrameRate(rate));
    } else if (sameTypeIgnoringCase(stream.codec_type, "audio") && audioBitRate == 0) {
      audioBitRate = parseBitRate(stream.bit_rate);
    }
  }
  // The container's rate covers its other streams too, so it only stands in when no audio stream
  // gave its own.
  if (audioBitRate == 0) audioBitRate = parseBitRate(payload->format.bit_rate);

  // An empty answer leaves the name-based quality from the start in place.
  if (std::string measured = inferLocalMediaQuality(path, info.Height, info.FrameRate, audioBitRate);
      !measured.empty()) {
    info.Quality = measured;
  }

  FFprobeTagSet tags = collectFFprobeTags(*payload);
  // Done before the tags are read below, so those reads see what the library comment adds.
  enrichFFprobeTagsWithLibraryComment(tags);
  readChannelTags(&info, tags, path, audioBitRate);

  info.Title = firstFFprobeTag(tags, {"title"});
  info.Artist = firstFFprobeTag(tags, {"artist", "performer"});
  info.Album = firstFFprobeTag(tags, {"album"});
  info.AlbumArtist = firstFFprobeTag(tags, {"album_artist", "albumartist"});
  info.Genre = firstFFprobeTag(tags, {"genre"});
  info.MetadataYear = firstMetadataYearTag(tags, {"date", "year"});

  auto [season, episode] = episodeNumbersFromMetadata(tags, path);
  info.SeasonNumber = pageSafeInteger(season);
  info.EpisodeNumber = pageSafeInteger(episode);
  // The label is made from the numbers as read, not from the stored ones, which pageSafeInteger
  // may have changed.
  info.EpisodeLabel = formatEpisodeIdentifier(season, episode);

  // Runs last, so the plain tags above cannot overwrite what it sets.
  applyLibraryIdentityMetadata(&info, tags);
  return result;
}

localMediaProbeResult probeLocalMediaFileResult(const ToolLocator& tools, std::string_view path,
                                                const CancelToken& cancel) {
  // The lambda may hold `tools` by reference, as the probe is over when this call returns.
  return probeLocalMediaFileResultWith(
      path, [&tools](std::string_view tool) { return tools.toolExecutable(tool); }, runLocalMediaProbe,
      kDefaultProbeLimit, cancel);
}

}  // namespace kavrin
