// The playback check's media backend on libavformat/libavcodec: the same
// questions the system player's frameworks answer elsewhere. Each track is
// counted, checked for its codec, then read through a reader of its own until
// one frame decodes (at most 8 of its packets).

#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "download/media_backend.h"

namespace kavrin {

namespace {

constexpr int kMaxTrackPackets = 8;
// Packets of other tracks read past while looking for this track's ones.
constexpr int kMaxForeignPackets = 4096;

struct FormatCloser {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
struct CodecFreer {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Opens the file itself and nothing it refers to: only the file protocol
// is allowed, so nothing on the network is reached; only containers that
// hold their media themselves are read (playlists and concatenation lists
// would open other files), and MP4 data references to other files stay off.
int openFile(const std::string& path, FormatPtr& out) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,aac", 0);
  av_dict_set(&options, "enable_drefs", "0", 0);
  AVFormatContext* ctx = nullptr;
  const std::string url = "file:" + path;
  int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) return rc;
  out.reset(ctx);
  return 0;
}

bool isCoverArt(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

std::string fourcc(std::uint32_t tag) {
  std::string out(4, ' ');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  return out;
}

// The media subtype the codec check sees: the sample-entry code for video
// ("avc1", "hvc1", "hev1", "av01"); for audio "aac " when the stream is AAC,
// else its tag (MP3 inside MP4 is tagged "mp4a" but is not AAC).
std::string mediaSubtype(const AVCodecParameters* par) {
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_AAC) return "aac ";
  return fourcc(par->codec_tag);
}

// Decoding one track through a reader of its own. Answers nothing when a
// frame decoded, else the stage that failed with its error code.
std::optional<PlaybackTrackFailure> decodeOneTrack(const std::string& path, int index, bool video) {
  PlaybackTrackFailure failure{video, "open", 0};
  FormatPtr reader;
  if (int rc = openFile(path, reader); rc < 0) {
    failure.code = rc;
    return failure;
  }
  if (index >= static_cast<int>(reader->nb_streams)) return failure;
  const AVStream* stream = reader->streams[index];
  failure.stage = "unplayable";
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return failure;

  failure.stage = "output";
  CodecPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) return failure;
  if (int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar); rc < 0) {
    failure.code = rc;
    return failure;
  }
  decoder->thread_count = 1;
  if (int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) {
    failure.code = rc;
    return failure;
  }
  for (unsigned i = 0; i < reader->nb_streams; ++i) {
    if (static_cast<int>(i) != index) reader->streams[i]->discard = AVDISCARD_ALL;
  }

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return failure;
  auto frameDecoded = [&] {
    for (;;) {
      int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc < 0) {
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) failure.code = rc;
        return false;
      }
      const bool decoded = video ? (frame->width > 0 && frame->height > 0) : frame->nb_samples > 0;
      av_frame_unref(frame.get());
      if (decoded) return true;
    }
  };

  failure.stage = "start";
  int own = 0;
  int foreign = 0;
  bool started = false;
  while (own < kMaxTrackPackets && foreign < kMaxForeignPackets) {
    int rc = av_read_frame(reader.get(), packet.get());
    if (rc < 0) {
      if (!started) failure.code = rc;
      break;
    }
    if (!started) {
      started = true;
      failure.stage = "sample";
    }
    if (packet->stream_index != index) {
      ++foreign;
      av_packet_unref(packet.get());
      continue;
    }
    ++own;
    rc = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (rc < 0 && rc != AVERROR(EAGAIN)) failure.code = rc;
    if (frameDecoded()) return std::nullopt;
  }
  if (started && own > 0) {
    // A decoder may hold frames back for reordering: drain what it has.
    avcodec_send_packet(decoder.get(), nullptr);
    if (frameDecoded()) return std::nullopt;
  }
  return failure;
}

// Counts the tracks, checks their codecs and decodes each. The path is
// valid UTF-8 (the caller checked it).
PlaybackCheckReport decodeTracks(const std::string& path, PlaybackCheckMode mode, PlaybackCodecCheck allowed) {
  PlaybackCheckReport report;
  // The check's only output is its own lines.
  av_log_set_level(AV_LOG_QUIET);
  FormatPtr file;
  if (openFile(path, file) < 0) return report;

  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVStream* stream = file->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || isCoverArt(stream)) continue;
    const bool video = type == AVMEDIA_TYPE_VIDEO;
    const int bit = video ? kPlaybackVideoPassed : kPlaybackAudioPassed;
    (video ? report.videoTracks : report.audioTracks) += 1;

    if (!allowed(video, mediaSubtype(stream->codecpar), mode)) {
      report.failures.push_back({video, "codec", 0});
      report.bits &= ~bit;
      continue;
    }
    if (auto failure = decodeOneTrack(path, static_cast<int>(i), video)) {
      report.failures.push_back(*failure);
      report.bits &= ~bit;
    }
  }
  return report;
}

constexpr MediaBackend kBackend{&decodeTracks};

}  // namespace
}  // namespace kavrin

extern "C" __attribute__((visibility("default"))) const kavrin::MediaBackend* kavrin_media_backend() {
  return &kavrin::kBackend;
}
