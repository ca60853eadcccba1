/*
 * Reduces YouTube links to two fixed forms: the videos page of a channel and the id of a single
 * video. Both readers parse the link, refuse other schemes and user info, and compare the
 * lower-cased host for equality, so a port or a longer host name matches nothing. What does not
 * fit gives the empty text, which callers must check for. The watch link is built in the other
 * direction and does not check its id.
 */
#include "media/channel_links.h"

#include <vector>

#include "media/source_provider.h"
#include "text/unicode_text.h"
#include "net/web_url.h"

namespace kavrin {

namespace {

constexpr std::string_view kYouTubeWebHost = "www.youtube.com";

bool isHTTPScheme(const WebURL& url) { return url.scheme == "http" || url.scheme == "https"; }

// The first value of a query key, decoded as a form value; pairs that do
// not decode (or hold a ";") are skipped.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    const auto amp = rawQuery.find('&');
    // Without a further "&", amp is npos and substr takes the whole rest; the next line then
    // empties rawQuery, which ends the loop.
    const std::string_view pair = rawQuery.substr(0, amp);
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    auto name = percentDecodeURLPart(pair.substr(0, eq), true);
    if (!name || *name != key) continue;
    auto value = percentDecodeURLPart(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (value) return value;
  }
  return std::nullopt;
}

// Returns at least one part, even for an empty path, so back() is valid for the caller. Empty
// segments are kept, and the parts are views into the text behind path, which must outlive them.
std::vector<std::string_view> splitSegments(std::string_view path) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

bool isChannelVideoID(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string youtubeWatchURLForID(std::string_view id) {
  return "https://" + std::string(kYouTubeWebHost) + "/watch?v=" + std::string(id);
}

std::string youtubeChannelVideosURL(std::string_view link) {
  auto url = parseWebURL(trimView(link));
  if (!url || !isHTTPScheme(*url) || url->hasUserInfo) return {};
  // The host with any port: a channel link with a port is not one of ours.
  const std::string host = toLowerText(url->host);
  if (host != kYouTubeMainDomain && host != kYouTubeMobileHost && host != kYouTubeWebHost) return {};

  // Must stay alive until the end: path and parts are views into this string.
  const std::string escaped = url->escapedPath();
  std::string_view path = escaped;
  if (path.starts_with('/')) path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> parts = splitSegments(path);
  // The size check keeps a lone "videos" in place, so "/videos" still has a part and is refused
  // below as neither handle nor named channel.
  if (parts.size() > 1 && parts.back() == "videos") parts.pop_back();

  // The last segment is checked in decoded form, because "a%2Fb" shows its slash only then; the
  // result is still built from the escaped parts.
  auto last = percentDecodeURLPart(parts.back(), false);
  if (!last || last->empty() || *last == "." || *last == "..") return {};
  if (last->find_first_of("/\\ \t\r\n") != std::string::npos) return {};

  // More than one character is required, which refuses a bare "@".
  const bool handle = parts.size() == 1 && parts[0].size() > 1 && parts[0].starts_with('@');
  const bool named = parts.size() == 2 && (parts[0] == "channel" || parts[0] == "c" || parts[0] == "user");
  if (!handle && !named) return {};

  std::string out = "https://" + std::string(kYouTubeWebHost);
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out + "/videos";
}

std::string channelVideoID(std::string_view link) {
  auto url = parseWebURL(link);
  if (!url || !isHTTPScheme(*url) || url->hasUserInfo) return {};
  const std::string host = toLowerText(url->host);
  std::string candidate;
  if (host == kYouTubeShortDomain) {
    std::string_view path = url->path;
    if (path.starts_with('/')) path.remove_prefix(1);
    candidate = path;
  } else if (host == kYouTubeMainDomain || host == kYouTubeMobileHost || host == kYouTubeWebHost ||
             host == kYouTubeMusicHost) {
    if (url->path == "/watch") {
      candidate = queryValue(url->rawQuery, "v").value_or("");
    } else if (std::string_view path = url->path; path.starts_with("/shorts/")) {
      // Skips the 8 characters of "/shorts/". Whatever follows is kept whole, so a further "/x"
      // makes the candidate 13 characters long and it fails the check at the end.
      candidate = path.substr(8);
    }
  }
  // Candidates from all branches pass this one check, so an empty or overlong one gives the empty
  // text.
  return isChannelVideoID(candidate) ? candidate : std::string();
}

}  // namespace kavrin
