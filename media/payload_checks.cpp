/*
 * Classifies yt-dlp info documents and links: playlist or single video, live, unavailable,
 * protected, which provider, and which page link a download should use. The functions keep no
 * state beyond one compiled pattern and work on trimmed, mostly case-insensitive text. Payload
 * checks build on each other, so playlist detection asks the ORF check first and the DRM check
 * combines several others. Links are parsed with parseWebURL, and classifyDirectURLInput decides
 * by host and path whether a link is refused before it reaches the tool.
 */
#include "media/payload_checks.h"

#include <re2/re2.h>

#include <array>

#include "text/unicode_text.h"
#include "net/web_url.h"
#include "text/name_cleaners.h"

namespace kavrin {

namespace {

bool startsWithHTTP(std::string_view text) {
  const std::string lower = toLowerText(text.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// Host of a link: trimmed, lower-cased, one trailing "." dropped.
std::string linkHost(const WebURL& url) {
  std::string host = toLowerText(trimView(url.hostname()));
  if (host.ends_with('.')) host.pop_back();
  return host;
}

// The pattern is compiled once and deliberately not destroyed, so it stays usable during program
// exit. It accepts digits, then at most one further segment that starts with a letter or digit,
// then an optional slash: "/video/1/a" matches, "/video/1/-bad" and "/video/1/a/b" do not.
const RE2& orfVideoPathPattern() {
  static const RE2& re = *new RE2(R"(^/video/[0-9]+(?:/[a-zA-Z0-9][a-zA-Z0-9-]*)?/?$)");
  return re;
}

bool isVideoID(std::string_view id) {
  if (id.size() != 11) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The result is a view into the argument, so the text behind it has to outlive the result.
std::string_view trimSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool anyDownloadable(const mediaProbePayload& payload) {
  for (const auto& f : payload.formats) {
    if (formatLooksLikeDownloadableMedia(f)) return true;
  }
  return false;
}

// A name matches whole or up to a colon, so "ORFTVthek:Series" counts, while a longer name that
// merely starts with the same letters does not.
bool extractorNamesBroadcaster(const mediaProbePayload& p) {
  for (const std::string* name : {&p.extractor, &p.extractor_key, &p.ie_key}) {
    const std::string n = toLowerText(trimView(*name));
    if (n == "orftvthek" || n == "servustv" || n.starts_with("orftvthek:") || n.starts_with("servustv:")) {
      return true;
    }
  }
  return false;
}

// Searches for a substring, so variants such as "youtube:tab" count as well. A null parent is
// simply no hint.
bool mentionsYouTube(const mediaProbePayload* p) {
  if (p == nullptr) return false;
  for (const std::string* name : {&p->ie_key, &p->extractor_key, &p->extractor}) {
    if (toLowerText(trimView(*name)).find("youtube") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The type is a precondition; after that a link or an extractor name is enough. The original link
// is consulted only when the page link is empty after cleaning, so a page link elsewhere is not
// overruled by it.
bool payloadIsORFONMultiVideo(const mediaProbePayload& payload) {
  if (!equalFoldText(trimView(payload.type), "multi_video")) return false;
  std::string link = cleanEmbeddedMetadataValue(payload.webpage_url);
  if (link.empty()) link = cleanEmbeddedMetadataValue(payload.original_url);
  return (!link.empty() && isORFONVideoURL(link)) || equalFoldText(trimView(payload.extractor), "orf:on") ||
         equalFoldText(trimView(payload.extractor_key), "ORFON");
}

bool payloadLooksLikePlaylist(const mediaProbePayload& payload) {
  // Has to come first: the parts of such a video are listed as entries, and three of them would
  // otherwise pass the size test below.
  if (payloadIsORFONMultiVideo(payload)) return false;
  return equalFoldText(trimView(payload.type), "playlist") || payload.playlist_count > 1 || payload.entries.size() > 1;
}

bool isORFONVideoURL(std::string_view link) {
  auto url = parseWebURL(trimView(link));
  if (!url || url->hasUserInfo || !url->port().empty() || url->scheme != "https") return false;
  if (!equalFoldText(url->hostname(), kORFOnDemandHost)) return false;
  return RE2::PartialMatch(url->path, orfVideoPathPattern());
}

bool payloadIndicatesUnsupportedLive(const mediaProbePayload& payload) {
  if (payload.is_live) return true;
  const std::string status = toLowerText(trimView(payload.live_status));
  // "was_live" is not in this list, so the recording of a finished stream passes.
  return status == "is_live" || status == "post_live" || status == "is_upcoming";
}

bool payloadContainsUnsupportedLive(const mediaProbePayload& payload) {
  if (payloadIndicatesUnsupportedLive(payload)) return true;
  for (const auto& entry : payload.entries) {
    // Descends to any depth and stops at the first hit, because a live item may sit in a playlist
    // inside another playlist.
    if (payloadContainsUnsupportedLive(entry)) return true;
  }
  return false;
}

bool isYouTubeLikeURL(std::string_view link) {
  std::string_view trimmed = trimView(link);
  if (trimmed.empty()) return false;
  auto url = parseWebURL(trimmed);
  if (!url) return false;
  const std::string host = linkHost(*url);
  return host == kYouTubeShortDomain || hostMatchesDomain(host, kYouTubeMainDomain) ||
         hostMatchesDomain(host, kYouTubeEmbedDomain);
}

bool payloadTitleLooksLikeRawURL(std::string_view link, const mediaProbePayload& payload) {
  std::string_view title = trimView(payload.title);
  if (title.empty() || startsWithHTTP(title)) return true;
  std::string_view l = trimView(link);
  return !l.empty() && equalFoldText(l, title);
}

// Each early return is one sign that something did come back. The title test is narrower than in
// payloadTitleLooksLikeRawURL: a title that is some other link does not count as missing here.
bool payloadLooksUnavailableForURL(std::string_view link, const mediaProbePayload& payload) {
  if (!payload.formats.empty() || !payload.entries.empty()) return false;
  if (!trimView(payload.thumbnail).empty() || !trimView(payload.webpage_url).empty() ||
      !trimView(payload.original_url).empty()) {
    return false;
  }
  if (payload.duration > 0) return false;
  std::string_view title = trimView(payload.title);
  std::string_view l = trimView(link);
  return title.empty() || (!l.empty() && equalFoldText(title, l));
}

bool payloadLooksLikeProtectedCatalogContent(std::string_view link, const mediaProbePayload& payload) {
  if (!payload.entries.empty()) return false;
  std::string joined;
  for (const std::string* part : {&payload.webpage_url_domain, &payload.extractor, &payload.extractor_key,
                                  &payload.ie_key, &payload.webpage_url, &payload.original_url}) {
    // The blank keeps neighbouring fields apart, so the end of one and the start of the next
    // cannot together spell the name searched for below.
    if (!joined.empty()) joined.push_back(' ');
    joined.append(trimView(*part));
  }
  if (toLowerText(joined).find("youtube") == std::string::npos && !isYouTubeLikeURL(link)) return false;
  // The order matters from here on. A downloadable format settles the question before a missing
  // title can, and a link-like title then outweighs a known duration.
  if (anyDownloadable(payload)) return false;
  if (payloadTitleLooksLikeRawURL(link, payload)) return true;
  if (payload.duration > 0) return false;
  if (trimView(payload.webpage_url).empty() && trimView(payload.original_url).empty()) return true;
  // What remains has a real title and a page link but no duration, so formats of any kind, even
  // images, speak against a protected title.
  return payload.formats.empty();
}

bool payloadNeedsYouTubeDRMProbe(std::string_view link, const mediaProbePayload& payload) {
  // The link itself has to be on the platform; extractor names in the payload are not enough here,
  // unlike in payloadLooksLikeProtectedCatalogContent.
  if (!isYouTubeLikeURL(link)) return false;
  return payloadHasOnlyImageLikeFormats(payload) || payloadLooksLikeProtectedCatalogContent(link, payload) ||
         payloadTitleLooksLikeRawURL(link, payload) || !anyDownloadable(payload);
}

SourceProvider payloadProvider(const mediaProbePayload& payload) {
  std::string link = cleanEmbeddedMetadataValue(payload.webpage_url);
  if (link.empty()) link = cleanEmbeddedMetadataValue(payload.original_url);
  // The raw url may be a relative path such as "/watch?v=...", so it serves as the link only when
  // it is absolute. It is still passed along as a hint below.
  if (link.empty() && startsWithHTTP(trimView(payload.url))) link = payload.url;
  return DetectSourceProvider(link, {payload.webpage_url, payload.original_url, payload.webpage_url_domain, payload.url,
                                     payload.extractor, payload.extractor_key, payload.ie_key});
}

bool isKnownMediathekPayload(const mediaProbePayload* parent, const mediaProbePayload& entry) {
  SourceProvider provider = payloadProvider(entry);
  // The parent is asked only when the entry itself reveals no provider, so an entry's own origin
  // takes precedence over the list it is in.
  if (provider == kProviderGeneric && parent != nullptr) provider = payloadProvider(*parent);
  if (provider == kProviderARD || provider == kProviderORF || provider == kProviderZDF || provider == kProviderArte) {
    return true;
  }
  // Returns before the extractor names are compared, so a platform video listed by a broadcaster's
  // page does not count as the broadcaster's own.
  if (provider == kProviderYouTube) return false;
  return extractorNamesBroadcaster(entry) || (parent != nullptr && extractorNamesBroadcaster(*parent));
}

std::string withoutToolLinkDecorations(std::string_view link) {
  static constexpr std::string_view kSmuggleFragment = "#__youtubedl_smuggle=";
  // Without the fragment find returns npos, and substr then yields the whole link.
  return std::string(link.substr(0, link.find(kSmuggleFragment)));
}

// Tries the three link fields in order and takes the first that is absolute, or a "/watch" path if
// the entry or its parent points to the platform. Other relative values are skipped, so "/x" as
// page link still lets the original link win. Only then is a link built from the id.
std::string derivePlayableWebpage(const mediaProbePayload* parent, const mediaProbePayload& entry) {
  const bool platformHint = mentionsYouTube(&entry) || mentionsYouTube(parent);
  for (const std::string* candidate : {&entry.webpage_url, &entry.original_url, &entry.url}) {
    std::string_view c = trimView(*candidate);
    if (c.empty()) continue;
    if (startsWithHTTP(c)) return withoutToolLinkDecorations(c);
    if (platformHint && c.starts_with("/watch")) return std::string(kYouTubeWebOrigin) + std::string(c);
  }
  if (!platformHint) return {};
  std::string_view value = trimView(entry.id);
  if (value.empty()) value = trimView(entry.url);
  if (value.empty()) return {};
  const std::string origin(kYouTubeWebOrigin);
  // A value without "watch?v=" is taken for a bare id: "bareIdOnly1" becomes origin plus
  // "/watch?v=bareIdOnly1". Otherwise it already holds the query and lacks at most the origin and
  // a slash, as "watch?v=abc" does.
  if (value.find("watch?v=") == std::string_view::npos) return origin + "/watch?v=" + std::string(value);
  if (value.starts_with('/')) return origin + std::string(value);
  if (startsWithHTTP(value)) return std::string(value);
  return origin + "/" + std::string(value);
}

// The pointer leads into payload.entries. It is valid only while the payload lives and its entries
// are not resized, so a temporary must not be passed.
const mediaProbePayload* firstPlayableEntry(const mediaProbePayload& payload) {
  for (const auto& entry : payload.entries) {
    if (!derivePlayableWebpage(&payload, entry).empty() || !trimView(entry.title).empty()) return &entry;
  }
  return nullptr;
}

// The blank test is needed because classifyDirectURLInput also returns an empty text, meaning no
// objection, for a blank link.
bool linkMayReachTool(std::string_view link) { return !trimView(link).empty() && classifyDirectURLInput(link).empty(); }

std::string classifyDirectURLInput(std::string_view link) {
  std::string_view trimmed = trimView(link);
  if (trimmed.empty()) return {};
  const std::string refusal(kInvalidLinkMessage);
  auto url = parseWebURL(trimmed);
  if (!url) return refusal;
  const std::string scheme = toLowerText(trimView(url->scheme));
  if ((scheme != "http" && scheme != "https") || url->hostname().empty()) return refusal;
  std::string host = toLowerText(trimView(url->hostname()));
  if (host.starts_with("www.")) host.erase(0, 4);

  if (host == kYouTubeShortDomain) {
    std::string_view path = trimSlashes(trimView(url->path));
    path = trimSlashes(trimView(path));
    if (path.empty()) return {};
    return isVideoID(path.substr(0, path.find('/'))) ? std::string() : refusal;
  }
  // Other hosts are not checked for an id, so "gaming.youtube.com/watch?v=bad" passes like any
  // foreign site.
  if (host != kYouTubeMainDomain && host != kYouTubeMobileHost && host != kYouTubeMusicHost &&
      host != kYouTubeEmbedDomain) {
    return {};
  }
  // A v parameter decides alone, whatever the path is. A missing and a blank one are treated alike
  // and leave the decision to the path.
  const std::string v = std::string(trimView(firstQueryValue(url->rawQuery, "v").value_or("")));
  if (!v.empty()) return isVideoID(v) ? std::string() : refusal;
  std::string_view path = trimSlashes(url->path);
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string first = toLowerText(path.substr(0, slash));
  // Only behind these words is the next segment a video id. "/@channel/videos" is therefore
  // accepted, although "videos" would fail the id test.
  if (first != "live" && first != "embed" && first != "watch" && first != "shorts") return {};
  std::string_view rest = path.substr(slash + 1);
  std::string_view second = rest.substr(0, rest.find('/'));
  // A doubled slash, as in "/shorts//x", leaves an empty segment here and is accepted, like a path
  // that ends after the first word.
  if (second.empty()) return {};
  return isVideoID(second) ? std::string() : refusal;
}

}  // namespace kavrin
