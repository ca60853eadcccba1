#include "analysis/channel_analysis.h"

#include "analysis/media_info_from_payload.h"
#include "analysis/media_info_queries.h"
#include "analysis/playlist_analysis.h"
#include "base/json_document.h"
#include "base/tools.h"
#include "media/channel_links.h"
#include "media/payload_checks.h"
#include "media/analysis_payload.h"
#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Only whether a listing holds "entries" (a null is none).
struct ListingEntriesKey {
  std::optional<Json> entries;
};

}  // namespace

template <>
struct WireRecord<ListingEntriesKey> {
  static constexpr std::string_view name = "ListingEntriesKey";
  static constexpr auto fields = std::tuple{wire::field("entries", &ListingEntriesKey::entries)};
};

namespace {

MediaInfo channelFailure(std::string_view videosLink, SourceErrorInfo error) {
  MediaInfo info;
  info.IsYouTubeChannel = true;
  info.IsPlaylist = true;
  info.Webpage = std::string(videosLink);
  info.Source = std::string(kYouTubeMainDomain);
  info.SourceError = std::move(error);
  return info;
}

// The tool's own messages: every line that is blank or is not a JSON line,
// as it came.
std::string nonJSONLines(std::string_view output) {
  std::string kept;
  bool first = true;
  while (true) {
    const auto lf = output.find('\n');
    const std::string_view line = output.substr(0, lf);
    const std::string_view trimmed = trimView(line);
    if (trimmed.empty() || !trimmed.starts_with('{')) {
      if (!first) kept.push_back('\n');
      kept.append(line);
      first = false;
    }
    if (lf == std::string_view::npos) break;
    output.remove_prefix(lf + 1);
  }
  return kept;
}

// Whether the document the payload was read from has "entries" at all (an
// empty list counts, a missing key or null does not). The payload record
// cannot tell an empty list from a missing one, so the document is found
// again the way parseMediaProbePayload picks it: the last line starting
// with "{" that reads as a payload, else the whole output. Only asked when
// the payload has no entries, so the document is small.
bool listingHasEntriesKey(std::string_view output) {
  auto check = [](std::string_view text) -> std::optional<bool> {
    const Json doc = parseJsonText(toValidUTF8(text));
    if (doc.is_discarded() || !decodeMediaProbePayload(doc)) return std::nullopt;
    ListingEntriesKey listing;
    return readJsonValue(doc, listing) && listing.entries.has_value();
  };
  const std::string_view trimmed = trimView(output);
  std::size_t end = trimmed.size();
  while (true) {
    const std::size_t nl = end == 0 ? std::string_view::npos : trimmed.rfind('\n', end - 1);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    const std::string_view line = trimView(trimmed.substr(begin, end - begin));
    if (line.starts_with('{')) {
      if (auto found = check(line)) return *found;
    }
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  return check(trimmed).value_or(false);
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) { return toLowerText(a) == toLowerText(b); }

}  // namespace

MediaInfo youtubeChannelResult(std::string_view videosLink, std::string_view output,
                               const std::optional<std::string>& runError) {
  if (runError) {
    // A channel without a videos tab is classified where yt-dlp's words are read.
    const std::string details = sourceErrorTechnicalDetails(nonJSONLines(output), *runError);
    return channelFailure(videosLink, ClassifySourceError(videosLink, details));
  }

  auto incomplete = [&](std::string_view detail) {
    return channelFailure(videosLink, sourceErrorForCode(videosLink, kErrCollectionIncomplete, detail));
  };
  std::optional<mediaProbePayload> payload = parseMediaProbePayload(output);
  if (!payload || payload->type != "playlist") return incomplete(kChannelListIncomplete);
  if (payload->entries.empty() && !listingHasEntriesKey(output)) return incomplete(kChannelListIncomplete);
  if (payload->playlist_count > static_cast<std::int64_t>(payload->entries.size())) {
    return incomplete(kChannelListIncomplete);
  }

  std::vector<mediaProbePayload> kept;
  kept.reserve(payload->entries.size());
  std::int64_t skippedLive = 0;
  for (mediaProbePayload& entry : payload->entries) {
    if (payloadIndicatesUnsupportedLive(entry)) {
      ++skippedLive;
      continue;
    }
    const bool foreignExtractor = !entry.ie_key.empty() && !sameTextIgnoringCase(entry.ie_key, "Youtube");
    if (!isChannelVideoID(entry.id) || foreignExtractor || entry.type == "playlist" || !entry.entries.empty()) {
      return incomplete(kChannelEntryWithoutID);
    }
    entry.webpage_url = youtubeWatchURLForID(entry.id);
    kept.push_back(std::move(entry));
  }
  if (kept.empty()) return channelFailure(videosLink, sourceErrorForCode(videosLink, kErrYouTubeChannelNoVideos, ""));

  payload->playlist_count = static_cast<std::int64_t>(kept.size());
  payload->entries = std::move(kept);
  MediaInfo info = buildMediaInfoFromPayload(*payload, videosLink, videosLink);
  const auto count = static_cast<std::int64_t>(info.Entries.size());
  info.PlaylistCount = count;
  for (std::int64_t i = 0; i < count; ++i) {
    info.Entries[static_cast<std::size_t>(i)].PlaylistIndex = i + 1;
    info.Entries[static_cast<std::size_t>(i)].PlaylistCount = count;
  }
  info.IsYouTubeChannel = true;
  info.SkippedLiveCount = skippedLive;
  return info;
}

std::expected<MediaInfo, Error> resolveYouTubeChannel(const AnalysisToolRuns& runs, std::string_view videosLink,
                                                      const CancelToken& parent) {
  auto executable = runs.tools.toolExecutable("yt-dlp", parent);
  if (parent.done()) return std::unexpected(Error(std::string(kAnalysisCanceledMessage), ErrorKind::canceled));
  if (!executable) {
    MediaInfo info;
    info.SourceError = componentUnavailableSourceError(videosLink, "yt-dlp", executable.error().message());
    return info;
  }
  std::string output;
  const auto ran = runFlatPlaylistProbe(runs, *executable, videosLink, output, parent);
  if (parent.done() || analysisRunCanceled(ran)) {
    return std::unexpected(Error(std::string(kAnalysisCanceledMessage), ErrorKind::canceled));
  }
  return youtubeChannelResult(videosLink, output,
                              ran ? std::nullopt : std::optional<std::string>(ran.error().message()));
}

}  // namespace kavrin
