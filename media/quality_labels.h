#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"
#include "media/analysis_payload.h"
#include "media/source_errors.h"

namespace kavrin {

// Quality words: every choice list starts with "best"; a video quality is
// "%dp" (and the rounded frame rate from 49.5 fps on, "1080p60"); an audio
// quality is "%dK".
inline constexpr std::string_view kBestQuality = "best";

// "%dp", or "%dp%d" with fps rounded half up when fps >= 49.5. The height
// is not checked; a frame rate that plausibleFrameRate calls unknown (not a
// number, above 1000) is not shown.
std::string videoQualityLabel(std::int64_t height, double fps);

// The nearest common height (4320 ... 240) within a twelfth of it (at least
// 24 pixels); ties go to the larger; otherwise the height unchanged; 0 for
// 0 or less.
std::int64_t normalizeCommonVideoHeight(std::int64_t height);

// The height a text names ("4k", "1080p", "fhd", "720p60", "1088p"), or 0.
// Names count only as whole words, so a format id such as "hls-1624k" names
// no height.
std::int64_t extractNamedVideoHeight(std::string_view text);

// A format's height: its own when plausible, else the one of a resolution
// "WxH"; 0 when neither is known.
std::int64_t formatVideoHeight(const formatEntry& format);

// The height under which a format is offered: its snapped height when one is
// known, else a height named in its note, resolution or format text, else 0.
std::int64_t normalizedVideoHeightForDisplay(const formatEntry& format);

// The real heights offered under a label of `labelHeight` lines: a common
// height stands for its whole snapping band (360p for 330 to 390 lines),
// any other height only for itself.
struct VideoHeightBand {
  std::int64_t floor;
  std::int64_t ceiling;
};
VideoHeightBand videoLabelHeightBand(std::int64_t labelHeight);

// The common heights, largest first, each with its snapping band.
struct CommonVideoHeightBand {
  std::int64_t height;
  VideoHeightBand band;
};
std::vector<CommonVideoHeightBand> commonVideoHeightBands();

// The nearest common rate (320 ... 64) within its tolerance, else rounded to
// a multiple of 8 (at least 32); 0 for 0 or less.
std::int64_t normalizeCommonAudioKbps(std::int64_t kbps);

// "%dK" of the snapped rate of a bit rate in bits per second; empty for a
// rate under 500 bit/s.
std::string audioBitRateLabel(std::int64_t bitsPerSecond);

// The quality offer of one item.
struct AvailableFormats {
  std::vector<std::string> VideoQualities;  // JSON null when empty (an error result)
  std::vector<std::string> AudioQualities;  // JSON null when empty
  std::string BestVideo;
  std::string BestAudio;
  bool HasRealMedia = false;
  // Real media, and every format of it declares that it has no video (a
  // podcast episode, an audio-only manifest): a video download cannot work.
  bool AudioOnly = false;
  // Real media, and every format of it declares that it has no audio (a
  // silent stream, a video-only manifest): an audio download cannot work.
  bool VideoOnly = false;
  // The longest format id (bytes) among the formats: the tool writes its
  // intermediate files under the name and a format id, so a download names
  // its file short enough for that.
  std::int64_t FormatIdBytes = 0;
  std::string ErrorMessage;
  LinkRefusal Refusal = LinkRefusal::none;  // what `ErrorMessage` says, when it is a refusal of the link
  std::optional<SourceErrorInfo> SourceError;

  bool operator==(const AvailableFormats&) const = default;
};

// videoQualities, audioQualities (null when empty), then bestVideo,
// bestAudio, hasRealMedia, audioOnly, videoOnly, errorMessage and sourceError, each left
// out when empty.
template <>
struct WireRecord<AvailableFormats> {
  static constexpr std::string_view name = "AvailableFormats";
  static constexpr std::string_view about =
      "The quality offer of one item. Lists are null when the answer carries an error; "
      "`audioOnly`: every format declares that it has no video (a podcast episode, an audio-only "
      "manifest).";
  static constexpr WireErrors errors{"Ungültiges Qualitätsangebot"};
  static constexpr auto fields = std::tuple{
      wire::nullWhenEmpty("videoQualities", &AvailableFormats::VideoQualities),
      wire::nullWhenEmpty("audioQualities", &AvailableFormats::AudioQualities),
      wire::omitEmpty("bestVideo", &AvailableFormats::BestVideo),
      wire::omitEmpty("bestAudio", &AvailableFormats::BestAudio),
      wire::omitEmpty("hasRealMedia", &AvailableFormats::HasRealMedia),
      wire::omitEmpty("audioOnly", &AvailableFormats::AudioOnly),
      wire::omitEmpty("videoOnly", &AvailableFormats::VideoOnly),
      wire::omitEmpty("formatIdBytes", &AvailableFormats::FormatIdBytes),
      wire::omitEmpty("errorMessage", &AvailableFormats::ErrorMessage),
      wire::omitEmpty("refusal", &AvailableFormats::Refusal),
      wire::omitEmpty("sourceError", &AvailableFormats::SourceError),
  };
};
inline void to_json(Json& out, const AvailableFormats& formats) { out = recordToJson(formats); }

// The offer of a payload: the formats of the item and of every nested entry;
// DRM and image formats skipped; video labels by height and frame rate, audio
// buckets 320K/192K/128K by abr; both lists start with "best". Formats that
// are plain media files over HTTP(S) (a direct link, an HTML5 <video>) give
// no label but count as real media; so does the link of an unresolved entry
// that names a media file (unresolvedEntryFormat).
AvailableFormats buildAvailableFormats(const mediaProbePayload& payload);

}  // namespace kavrin
