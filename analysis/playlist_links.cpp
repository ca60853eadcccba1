/*
 * Takes video-platform links apart into playlist id and video id and rebuilds them in one
 * canonical form. The two extractors parse the link on their own and return an empty string for
 * whatever does not fit, so callers need no separate error path. The canonical builder relies on
 * both, and the candidate list puts its result behind the link as given.
 */
#include "analysis/playlist_links.h"

#include <optional>

#include "media/payload_checks.h"
#include "analysis/playlist_entries.h"
#include "media/source_provider.h"
#include "text/unicode_text.h"
#include "net/web_url.h"

namespace kavrin {

namespace {

constexpr std::string_view kPlaylistWatchPrefix = "https://www.youtube.com/watch?";
constexpr std::string_view kPlaylistPagePrefix = "https://www.youtube.com/playlist?";

// A missing key and a blank value both come back as an empty string, so callers test just for
// empty.
std::string queryValue(const WebURL& url, std::string_view key) {
  return std::string(trimView(firstQueryValue(url.rawQuery, key).value_or(std::string())));
}

// The host trimmed, lower-cased, without port and one leading "www.".
std::string videoHost(const WebURL& url) {
  std::string host = toLowerText(trimView(url.hostname()));
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// The character before the suffix must be a dot. A subdomain such as "m." passes, while a longer
// name that merely ends in the same letters does not.
bool onDomain(std::string_view host, std::string_view domain) {
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// "key=value" with the value escaped as a query value.
std::string queryPair(std::string_view key, std::string_view value) { return setURLQueryValue("", key, value); }

}  // namespace

std::string extractPlaylistID(std::string_view link) {
  std::string_view trimmed = trimView(link);
  if (trimmed.empty() || !isYouTubeLikeURL(trimmed)) return {};
  auto url = parseWebURL(trimmed);
  if (!url) return {};
  return queryValue(*url, "list");
}

std::string extractYouTubeVideoID(std::string_view link) {
  std::string_view trimmed = trimView(link);
  if (trimmed.empty()) return {};
  auto url = parseWebURL(trimmed);
  if (!url) return {};
  const std::string host = videoHost(*url);
  if (host == kYouTubeShortDomain) {
    std::string_view path = url->path;
    // Trimming repeats until nothing changes, because removing slashes can expose blanks and the
    // reverse. "/ abc /" becomes " abc " in the first round and "abc" in the second; the third
    // changes nothing and ends the loop.
    for (;;) {
      std::string_view before = path;
      path = trimView(path);
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      while (!path.empty() && path.back() == '/') path.remove_suffix(1);
      if (path == before) break;
    }
    return std::string(path);
  }
  if (onDomain(host, kYouTubeMainDomain) || onDomain(host, kYouTubeEmbedDomain)) return queryValue(*url, "v");
  return {};
}

std::string canonicalPlaylistURL(std::string_view link) {
  const std::string list = extractPlaylistID(link);
  if (list.empty()) return {};
  const std::string video = extractYouTubeVideoID(link);
  if (!video.empty()) {
    std::string watch = std::string(kPlaylistWatchPrefix) + queryPair("v", video) + "&" + queryPair("list", list);
    // A broken video id ("youtu.be/abc/?list=…") would make the playlist's
    // own link one that is refused before any tool sees it: the playlist
    // stands on its own then.
    if (classifyDirectURLInput(watch).empty()) return watch;
  }
  return std::string(kPlaylistPagePrefix) + queryPair("list", list);
}

std::vector<std::string> playlistCandidateURLs(std::string_view link) {
  std::vector<std::string> out;
  auto add = [&out](std::string candidate) {
    if (candidate.empty()) return;
    // A linear search is enough, as at most two candidates are ever added.
    for (const auto& seen : out) {
      if (seen == candidate) return;
    }
    out.push_back(std::move(candidate));
  };
  add(std::string(trimView(link)));
  add(canonicalPlaylistURL(link));
  return out;
}

// The platform's hosts, short links included, are folded into one source name so that its entries
// do not appear under several.
std::string playlistEntrySourceFromURL(std::string_view link) {
  if (isYouTubeLikeURL(link)) return std::string(kYouTubeMainDomain);
  return fallbackSourceFromURL(link);
}

}  // namespace kavrin
