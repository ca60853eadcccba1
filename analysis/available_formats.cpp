#include <algorithm>
#include <utility>

#include "media/media_value_limits.h"
#include "media/quality_labels.h"
#include "analysis/unresolved_entry_format.h"

namespace kavrin {

namespace {

struct VideoSlot {
  std::string label;
  std::int64_t height;
  double fps;
};

struct AudioSlot {
  std::string_view label;
  double abr;
};

// yt-dlp writes "none" for a stream a format lacks; an absent or null codec
// (the decoder leaves it empty) only means it was not declared.
bool isDeclaredNone(const std::string& codec) { return codec == "none"; }
bool isAbsentCodec(const std::string& codec) { return codec.empty() || isDeclaredNone(codec); }

std::string_view audioBucket(double abr) {
  if (abr >= 288) return "320K";
  if (abr >= 176) return "192K";
  if (abr >= 112) return "128K";
  return {};
}

// Gathers the labels of one payload's formats; the lists stay small (one
// slot per label), so a linear look-up is the cheap choice.
class OfferCollector {
 public:
  void visit(const formatEntry& f) {
    if (formatHasDRM(f) || formatLooksLikeImageOnlyOrPlaceholder(f)) return;
    formatIdBytes_ = std::max<std::int64_t>(formatIdBytes_, static_cast<std::int64_t>(f.format_id.size()));
    // Only a declared "none" rules video out; an undeclared codec may be one.
    if (!isDeclaredNone(f.vcodec) && formatLooksLikeDownloadableMedia(f)) mayHaveVideo_ = true;
    if (!isDeclaredNone(f.acodec) && formatLooksLikeDownloadableMedia(f)) mayHaveAudio_ = true;
    classify(f);
  }

  void classify(const formatEntry& f) {
    // A video codec, declared or not, with a known height is video: HLS
    // masters without CODECS give only a resolution.
    if (!isDeclaredNone(f.vcodec) && formatVideoHeight(f) > 0) {
      realMedia_ = true;
      const std::int64_t height = normalizedVideoHeightForDisplay(f);
      const double fps = plausibleFrameRate(f.fps);
      keepVideo(videoQualityLabel(height, fps), height, fps);
      return;
    }
    if (isAbsentCodec(f.vcodec) && !isAbsentCodec(f.acodec) && f.abr > 0) {
      realMedia_ = true;
      if (auto bucket = audioBucket(f.abr); !bucket.empty()) keepAudio(bucket, f.abr);
      return;
    }
    // A direct media file, an HTML5 <video> source, a bare HLS media
    // playlist or an HDS manifest declare no codecs and often no height, yet
    // the tool downloads them: real media without a label.
    if (formatHasUndeclaredCodecs(f) || formatIsPlainMediaFile(f)) realMedia_ = true;
  }

  AvailableFormats finish() {
    std::stable_sort(video_.begin(), video_.end(), [](const VideoSlot& a, const VideoSlot& b) {
      if (a.height != b.height) return a.height > b.height;
      return a.fps > b.fps;
    });
    std::stable_sort(audio_.begin(), audio_.end(),
                     [](const AudioSlot& a, const AudioSlot& b) { return a.abr > b.abr; });
    AvailableFormats out;
    out.VideoQualities.emplace_back(kBestQuality);
    for (auto& slot : video_) out.VideoQualities.push_back(std::move(slot.label));
    out.AudioQualities.emplace_back(kBestQuality);
    for (const auto& slot : audio_) out.AudioQualities.emplace_back(slot.label);
    out.BestVideo = out.VideoQualities.size() > 1 ? out.VideoQualities[1] : std::string(kBestQuality);
    out.BestAudio = out.AudioQualities.size() > 1 ? out.AudioQualities[1] : std::string(kBestQuality);
    out.HasRealMedia = realMedia_;
    out.AudioOnly = realMedia_ && !mayHaveVideo_;
    out.VideoOnly = realMedia_ && mayHaveVideo_ && !mayHaveAudio_;
    out.FormatIdBytes = formatIdBytes_;
    return out;
  }

 private:
  void keepVideo(std::string label, std::int64_t height, double fps) {
    for (auto& slot : video_) {
      if (slot.label != label) continue;
      if (height > slot.height || (height == slot.height && fps > slot.fps)) {
        slot.height = height;
        slot.fps = fps;
      }
      return;
    }
    video_.push_back({std::move(label), height, fps});
  }

  void keepAudio(std::string_view label, double abr) {
    for (auto& slot : audio_) {
      if (slot.label != label) continue;
      slot.abr = std::max(slot.abr, abr);
      return;
    }
    audio_.push_back({label, abr});
  }

  std::vector<VideoSlot> video_;
  std::vector<AudioSlot> audio_;
  bool realMedia_ = false;
  bool mayHaveVideo_ = false;
  bool mayHaveAudio_ = false;
  std::int64_t formatIdBytes_ = 0;
};

void collect(const mediaProbePayload& payload, OfferCollector& collector) {
  for (const auto& f : payload.formats) collector.visit(f);
  // An entry of a flat listing has no formats; its link may still name a
  // media file.
  if (auto named = unresolvedEntryFormat(payload)) collector.visit(*named);
  for (const auto& entry : payload.entries) collect(entry, collector);
}

}  // namespace

AvailableFormats buildAvailableFormats(const mediaProbePayload& payload) {
  OfferCollector collector;
  collect(payload, collector);
  return collector.finish();
}

}  // namespace kavrin
