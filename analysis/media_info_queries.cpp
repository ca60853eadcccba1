#include "analysis/media_info_queries.h"

#include <algorithm>
#include <utility>

#include "analysis/analysis_slot.h"
#include "analysis/channel_analysis.h"
#include "analysis/log_quote.h"
#include "analysis/media_info_from_payload.h"
#include "analysis/link_analysis.h"
#include "analysis/mediathek_collection.h"
#include "analysis/playlist_links.h"
#include "analysis/playlist_analysis.h"
#include "base/debug_log.h"
#include "media/channel_links.h"
#include "net/web_url.h"
#include "media/payload_checks.h"
#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

std::unexpected<Error> canceled() {
  return std::unexpected(Error(std::string(kAnalysisCanceledMessage), ErrorKind::canceled));
}

// A list as the log writes it: "[best 720p]".
std::string listForLog(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

MediaInfo fallbackWithError(std::string_view link, std::string_view playlistLink, SourceErrorInfo error) {
  MediaInfo info = buildFallbackMediaInfo(link, playlistLink);
  info.SourceError = std::move(error);
  return info;
}

AvailableFormats formatsError(std::string message, std::optional<SourceErrorInfo> error = std::nullopt) {
  AvailableFormats out;
  out.ErrorMessage = std::move(message);
  out.SourceError = std::move(error);
  return out;
}

AvailableFormats formatsSourceError(SourceErrorInfo error) {
  std::string message = error.Message;
  return formatsError(std::move(message), std::move(error));
}

}  // namespace

AvailableFormats defaultAvailableFormats() {
  AvailableFormats out;
  out.VideoQualities = {"best", "1080p", "720p", "480p", "360p"};
  out.AudioQualities = {"best", "320K", "192K", "128K"};
  return out;
}

namespace {

// The fallback of a link that classifyDirectURLInput refuses, with its
// reason as unsupportedReason.
MediaInfo refusedLinkInfo(std::string_view link, std::string_view playlistLink, std::string reason) {
  MediaInfo info = buildFallbackMediaInfo(link, playlistLink);
  info.UnsupportedReason = std::move(reason);
  info.Refusal = LinkRefusal::invalid;
  return info;
}

AvailableFormats refusedFormats(std::string reason, LinkRefusal refusal) {
  AvailableFormats out = formatsError(std::move(reason));
  out.Refusal = refusal;
  return out;
}

// Whether a refused link is a web address all the same (http or https with
// a host), refused only for its broken video id; its playlist, whose own
// link the program builds, may still be resolved.
bool refusedOnlyForItsVideo(std::string_view link) {
  auto url = parseWebURL(trimView(link));
  if (!url || url->hostname().empty()) return false;
  const std::string scheme = toLowerText(trimView(url->scheme));
  return scheme == "http" || scheme == "https";
}

// The playlist of a playlist link, else the fallback with the reason its
// listing and its probe gave: what a failed playlist answers is its own
// error, never the refusal of the link it came in.
std::expected<MediaInfo, Error> playlistOrItsError(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                   const std::string& playlistLink, const CancelToken& analysis) {
  if (auto playlist = resolvePlaylistMediaInfo(runs, events, playlistLink, analysis)) return std::move(*playlist);
  if (analysis.done()) return canceled();
  LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, playlistLink, false, analysis);
  if (analysis.done()) return canceled();
  SourceErrorInfo error =
      probe.sourceError ? std::move(*probe.sourceError) : ClassifySourceError(playlistLink, kPlaylistUnresolvedDetail);
  return fallbackWithError(playlistLink, playlistLink, std::move(error));
}

std::expected<MediaInfo, Error> mediaInfoOf(const AnalysisToolRuns& runs, const EventEmitter& events,
                                            const std::string& link, const CancelToken& analysis) {
  if (link.empty()) return MediaInfo{};
  // A refused link (not http or https: "-a/path" would reach yt-dlp as an
  // option) starts no child at all. One refused for a broken video id next
  // to a playlist ("youtu.be/abc/?list=PL…") has its playlist tried first;
  // the link itself never reaches a tool.
  if (std::string reason = classifyDirectURLInput(link); !reason.empty()) {
    const std::string playlistLink = canonicalPlaylistURL(link);
    if (!playlistLink.empty() && refusedOnlyForItsVideo(link))
      return playlistOrItsError(runs, events, playlistLink, analysis);
    return refusedLinkInfo(link, playlistLink, std::move(reason));
  }

  if (std::string videos = youtubeChannelVideosURL(link); !videos.empty()) {
    return resolveYouTubeChannel(runs, videos, analysis);
  }

  const std::string playlistLink = canonicalPlaylistURL(link);
  if (!playlistLink.empty()) {
    if (auto playlist = resolvePlaylistMediaInfo(runs, events, playlistLink, analysis)) return std::move(*playlist);
    if (analysis.done()) return canceled();
  }

  LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, link, false, analysis);
  appendDebugAnalysisLog(
      "GetMediaInfo probe ok=" + std::string(boolForLog(probe.usable)) + " errorCode=" +
      quoteForLog(probe.sourceError ? sourceErrorCodeWord(probe.sourceError->Code) : std::string_view()) +
      " title=" + quoteForLog(probe.payload.title) + " extractor=" + quoteForLog(probe.payload.extractor) +
      " formats=" + std::to_string(probe.payload.formats.size()));

  if (probe.usable) {
    MediaInfo info = buildMediaInfoFromPayload(probe.payload, link, playlistLink);
    if (payloadContainsUnsupportedLive(probe.payload)) {
      info.IsLive = true;
      info.UnsupportedReason = std::string(kLiveUnsupportedText);
      info.Refusal = LinkRefusal::live;
    }
    return info;
  }
  if (analysis.done()) return canceled();
  if (probe.sourceError && probe.sourceError->Code == kErrCollectionIncomplete) {
    return fallbackWithError(link, playlistLink, std::move(*probe.sourceError));
  }

  std::optional<SourceErrorInfo> sourceError = std::move(probe.sourceError);
  MediathekResolution collection = tryResolveKnownMediathekCollection(
      runs.slot, runs.seams, link,
      [&runs, &analysis](const std::string& page) {
        LinkAnalysisResult entry = probeMediaPayloadDetailed(runs, page, true, analysis);
        return MediathekProbeAnswer{std::move(entry.payload), entry.usable};
      },
      analysis);
  if (collection.handled) {
    appendDebugAnalysisLog("GetMediaInfo Mediathek fallback err=" +
                           errorForLog(collection.error ? collection.error->message() : std::string()) +
                           " entries=" + std::to_string(collection.info.Entries.size()));
    if (!collection.error) return std::move(collection.info);
    if (analysis.done() || collection.error->has(ErrorKind::canceled)) return canceled();
    if (!sourceError || sourceError->Code == kErrUnknownSource) {
      sourceError = ClassifySourceError(link, sourceErrorTechnicalDetails("", collection.error->message()));
    }
  } else if (probe.sourceUnreachable) {
    // The source did not answer at all; a live stream cannot be behind it.
    appendDebugAnalysisLog("GetMediaInfo live probe skipped: source unreachable");
  } else if (probePrintedUnsupportedLive(runs, link, analysis)) {
    MediaInfo info = buildFallbackMediaInfo(link, playlistLink);
    info.IsLive = true;
    info.UnsupportedReason = std::string(kLiveUnsupportedText);
    info.Refusal = LinkRefusal::live;
    return info;
  }

  if (analysis.done()) return canceled();
  if (sourceError) return fallbackWithError(link, playlistLink, std::move(*sourceError));
  return fallbackWithError(link, playlistLink, ClassifySourceError(link, ""));
}

std::expected<MediaInfo, Error> playlistInfoOf(const AnalysisToolRuns& runs, const EventEmitter& events,
                                               const std::string& link, const CancelToken& analysis) {
  const std::string playlistLink = canonicalPlaylistURL(link);
  // A refused link starts no child at all; one refused only for a broken
  // video id goes on with its playlist, which is all that reaches a tool.
  const std::string reason = classifyDirectURLInput(link);
  if (!reason.empty() && (playlistLink.empty() || !refusedOnlyForItsVideo(link))) {
    if (playlistLink.empty()) return std::unexpected(Error(std::string(kNoPlaylistMessage)));
    return refusedLinkInfo(playlistLink, playlistLink, reason);
  }
  if (std::string videos = reason.empty() ? youtubeChannelVideosURL(link) : std::string(); !videos.empty()) {
    return resolveYouTubeChannel(runs, videos, analysis);
  }
  if (playlistLink.empty()) return std::unexpected(Error(std::string(kNoPlaylistMessage)));
  return playlistOrItsError(runs, events, playlistLink, analysis);
}

std::expected<AvailableFormats, Error> formatsOf(const AnalysisToolRuns& runs, const std::string& link,
                                                 const CancelToken& analysis) {
  if (link.empty()) return defaultAvailableFormats();
  // A refused link starts no child at all.
  if (std::string reason = classifyDirectURLInput(link); !reason.empty()) {
    return refusedFormats(std::move(reason), LinkRefusal::invalid);
  }

  if (sourceIsUnsupportedLive(runs, link, true, analysis)) {
    if (analysis.done()) return canceled();
    return refusedFormats(std::string(kLiveUnsupportedText), LinkRefusal::live);
  }
  if (analysis.done()) return canceled();

  if (isYouTubeLikeURL(link)) {
    if (auto listed = probeYouTubeFormatListingForDRM(runs, link, analysis)) {
      if (analysis.done()) return canceled();
      appendDebugAnalysisLog("GetAvailableFormats direct source probe matched=" +
                             quoteForLog(sourceErrorCodeWord(listed->Code)));
      return formatsSourceError(std::move(*listed));
    }
    appendDebugAnalysisLog("GetAvailableFormats direct source probe no-match");
  }

  LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, link, true, analysis);
  const bool hasDownloadable = anyFormat(probe.payload, formatLooksLikeDownloadableMedia);
  const bool hasDRM = anyFormat(probe.payload, formatHasDRM);
  appendDebugAnalysisLog(
      "GetAvailableFormats payload ok=" + std::string(boolForLog(probe.usable)) + " errorCode=" +
      quoteForLog(probe.sourceError ? sourceErrorCodeWord(probe.sourceError->Code) : std::string_view()) +
      " title=" + quoteForLog(probe.payload.title) + " extractor=" + quoteForLog(probe.payload.extractor) +
      " formats=" + std::to_string(probe.payload.formats.size()) +
      " hasDownloadable=" + std::string(boolForLog(hasDownloadable)) + " hasDRM=" + std::string(boolForLog(hasDRM)));
  if (analysis.done()) return canceled();

  if (!probe.usable) {
    if (probe.sourceError) return formatsSourceError(std::move(*probe.sourceError));
    return formatsSourceError(ClassifySourceError(link, ""));
  }
  if (payloadContainsUnsupportedLive(probe.payload)) {
    return refusedFormats(std::string(kLiveUnsupportedText), LinkRefusal::live);
  }
  if (hasDRM && !hasDownloadable) {
    return formatsSourceError(sourceErrorForCode(link, kErrDRMProtected, kOnlyDRMFormatsDetail));
  }

  AvailableFormats offer = buildAvailableFormats(probe.payload);
  appendDebugAnalysisLog("GetAvailableFormats built video=" + listForLog(offer.VideoQualities) + " audio=" +
                         listForLog(offer.AudioQualities) + " hasReal=" + std::string(boolForLog(offer.HasRealMedia)));
  if (offer.HasRealMedia) return offer;
  if (hasDRM) return formatsSourceError(sourceErrorForCode(link, kErrDRMProtected, kDRMWithoutQualityDetail));
  return formatsSourceError(ClassifySourceError(link, kNoUsableFormatsDetail));
}

// Runs one analysis entry in flight: registered before its first step, so
// a cancel in any of its moments (also while the tools are still being
// looked up) reaches it. Once cancelled it ends as cancelled, whatever its
// steps made of their cancelled probes.
template <typename Step>
auto runAnalysis(AnalysisSlot& slot, Step step) -> decltype(step(std::declval<const CancelToken&>())) {
  AnalysisInFlight analysis(slot);
  auto answer = step(analysis.token());
  if (analysis.canceled()) return canceled();
  return answer;
}

}  // namespace

std::expected<MediaInfo, Error> GetMediaInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                             std::string_view rawLink) {
  return runAnalysis(runs.slot, [&](const CancelToken& analysis) {
    const std::string link(trimView(rawLink));
    appendDebugAnalysisLog("GetMediaInfo start url=" + link);
    // Both checks of a fresh process at once: yt-dlp runs with deno's path.
    // A cancelled analysis takes its checks along unless another call waits.
    static constexpr std::string_view kAnalysisTools[] = {"yt-dlp", "deno"};
    runs.tools.startToolChecks(kAnalysisTools, analysis);
    return mediaInfoOf(runs, events, link, analysis);
  });
}

std::expected<MediaInfo, Error> ResolvePlaylistInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                    std::string_view rawLink) {
  return runAnalysis(runs.slot, [&](const CancelToken& analysis) {
    return playlistInfoOf(runs, events, std::string(trimView(rawLink)), analysis);
  });
}

std::expected<AvailableFormats, Error> GetAvailableFormats(const AnalysisToolRuns& runs, std::string_view rawLink) {
  return runAnalysis(runs.slot, [&](const CancelToken& analysis) {
    const std::string link(trimView(rawLink));
    appendDebugAnalysisLog("GetAvailableFormats start url=" + link);
    return formatsOf(runs, link, analysis);
  });
}

}  // namespace kavrin
