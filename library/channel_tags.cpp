/*
 * Turns a file's tags into video id, track number and quality label. The id comes from the
 * program's own tag or else from the first link tag that yields one, and without an id the quality
 * is left alone. A missing quality tag is made up for from the bit rate or from the height and
 * frame rate already in the probe info.
 */
#include "library/channel_tags.h"

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "media/channel_links.h"
#include "media/file_classification.h"
#include "media/quality_labels.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::string channelTagValue(const FFprobeTagSet& tags, const char* key) {
  auto it = tags.find(key);
  return it == tags.end() ? std::string() : it->second;
}

}  // namespace

std::int64_t parseChannelTrackNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a minus but no plus, hence the plus removed above and the sign check here.
  // Trailing characters and overflow give 0 too.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return 0;
  return value;
}

void readChannelTags(localMediaProbeInfo* info, const FFprobeTagSet& tags, std::string_view path,
                     std::int64_t audioBitRate) {
  if (info == nullptr) return;
  std::string id = channelTagValue(tags, "kavrin_youtube_id");
  if (!isChannelVideoID(id)) {
    id.clear();
    for (const char* key : {"purl", "webpage_url", "comment"}) {
      id = channelVideoID(channelTagValue(tags, key));
      if (!id.empty()) break;
    }
  }

  const std::string track = channelTagValue(tags, "track");
  const std::string_view number = std::string_view(track).substr(0, track.find('/'));
  // Only the part before the slash counts: "12/40" gives 12. Ten characters or more leave the
  // field as it was.
  if (number.size() <= 9) info->TrackNumber = parseChannelTrackNumber(number);

  if (id.empty()) return;
  info->YouTubeID = id;
  std::string quality = toLowerText(channelTagValue(tags, "kavrin_target_quality"));
  if (quality.empty()) {
    const auto kind = classifyLibraryFile(path).type;
    if (kind == LibraryFileType::audio) {
      if (audioBitRate > 0 && audioBitRate % 1000 == 0) quality = fmt::format("{}k", audioBitRate / 1000);
    } else if (kind == LibraryFileType::video) {
      if (info->Height > 0 && info->FrameRate > 0) quality = videoQualityLabel(info->Height, info->FrameRate);
    }
  }
  info->DownloadQuality = quality;
}

}  // namespace kavrin
