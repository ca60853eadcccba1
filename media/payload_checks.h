#pragma once

#include <string>
#include <string_view>

#include "media/analysis_payload.h"
#include "media/source_provider.h"

namespace kavrin {

// Pure checks on a yt-dlp info document and on links. "parent" is the
// payload that contains an entry, or null.

// A playlist: "_type" playlist, more than one announced or listed entry;
// never an ORF multi-part video.
bool payloadLooksLikePlaylist(const mediaProbePayload& payload);

// A "multi_video" of an ORF video page (by its link or its extractor).
bool payloadIsORFONMultiVideo(const mediaProbePayload& payload);

// An HTTPS link to a single video on ORF's on-demand host (no user, no port).
bool isORFONVideoURL(std::string_view link);

// Live, post-live or upcoming: this item alone, or with any nested entry.
bool payloadIndicatesUnsupportedLive(const mediaProbePayload& payload);
bool payloadContainsUnsupportedLive(const mediaProbePayload& payload);
// What the user reads when a link is such a live stream.
inline constexpr std::string_view kLiveUnsupportedText =
    "Live-Streams werden derzeit nicht unterstützt. Bitte versuchen Sie es nach Ende des Streams erneut.";

// A link on the video platform's short-link domain, or its main or embed
// domain or any subdomain of them. The scheme is not looked at.
bool isYouTubeLikeURL(std::string_view link);

// The title is empty, a link, or the analysed link itself.
bool payloadTitleLooksLikeRawURL(std::string_view link, const mediaProbePayload& payload);

// Nothing usable came back: no formats, entries, thumbnail, page links or
// duration, and no real title.
bool payloadLooksUnavailableForURL(std::string_view link, const mediaProbePayload& payload);

// A video-platform result that hides behind a catalogue page (nothing
// downloadable and the signs of a protected title).
bool payloadLooksLikeProtectedCatalogContent(std::string_view link, const mediaProbePayload& payload);

// A video-platform link whose payload needs the format listing to find DRM.
bool payloadNeedsYouTubeDRMProbe(std::string_view link, const mediaProbePayload& payload);

// The provider of a payload by its page links, raw link and extractor names.
SourceProvider payloadProvider(const mediaProbePayload& payload);

// The entry (or its parent) belongs to a known broadcaster, whose entries
// get episode numbering.
bool isKnownMediathekPayload(const mediaProbePayload* parent, const mediaProbePayload& entry);

// The page link a download of the entry uses: its first absolute link, or
// for video-platform entries a watch link made from a relative path or a
// bare video id; empty when there is none. The tool's internal fragment
// (withoutToolLinkDecorations) is left out.
std::string derivePlayableWebpage(const mediaProbePayload* parent, const mediaProbePayload& entry);

// The link without the "#__youtubedl_smuggle=..." fragment that yt-dlp adds
// to links it hands itself (RSS and XSPF entries): tool-internal data that
// no stored or shown link carries. Other links come back unchanged.
std::string withoutToolLinkDecorations(std::string_view link);

// The first entry with a page link or a title; null when there is none.
const mediaProbePayload* firstPlayableEntry(const mediaProbePayload& payload);

// The message for a link that cannot be a valid address of a single video
// on the platform (a broken video id); empty when the link may be analysed.
inline constexpr std::string_view kInvalidLinkMessage =
    "Der eingegebene Link ist ungültig. Bitte prüfen Sie die Adresse und versuchen Sie es erneut.";
std::string classifyDirectURLInput(std::string_view link);

// Whether a link may be handed to yt-dlp as its last argument: not blank and
// not refused by classifyDirectURLInput, so an http or https address with a
// host. Anything else ("--config-locations=...", "-a/path") would reach the
// tool as an option; every analysis probe asks this before any child starts.
bool linkMayReachTool(std::string_view link);

}  // namespace kavrin
