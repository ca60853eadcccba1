/*
 * Maps a link, a bare host name or the name of a download extractor to one of five known
 * providers, or to "generic" when nothing fits. Hosts are matched against domain tables, extractor
 * names against a second table of exact names and prefixes. DetectSourceProvider asks the link
 * first and turns to the hints, in their given order, only if the link stays generic. "Generic"
 * therefore means "not decided yet" at each step, and a step hands over to the next instead of
 * returning it early.
 */
#include "media/source_provider.h"

#include <array>

#include "net/web_url.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Holds views only, so the domain lists must outlive it; they are constants at namespace scope and
// do.
struct HostTable {
  std::string_view provider;
  std::span<const std::string_view> domains;
};

constexpr std::array<std::string_view, 3> kYouTubeDomains = {kYouTubeMainDomain, kYouTubeEmbedDomain,
                                                             kYouTubeShortDomain};
// The media library, ARD itself, its first channel, the member broadcasters
// and their news, sport and regional services.
constexpr std::array<std::string_view, 17> kARDDomains = {kARDMediathekDomain,
                                                          "ard.de",
                                                          "daserste.de",
                                                          "br.de",
                                                          "br24.de",
                                                          "hr.de",
                                                          "hessenschau.de",
                                                          "mdr.de",
                                                          "ndr.de",
                                                          "radiobremen.de",
                                                          "rbb-online.de",
                                                          "rbb24.de",
                                                          "sr.de",
                                                          "swr.de",
                                                          "wdr.de",
                                                          "tagesschau.de",
                                                          "sportschau.de"};
constexpr std::array<std::string_view, 2> kZDFDomains = {kZDFDomain, "3sat.de"};
constexpr std::array<std::string_view, 1> kORFDomains = {kORFDomain};
constexpr std::array<std::string_view, 1> kArteDomains = {kArteDomain};

// Built on the first call and never destroyed, so the reference stays valid even while other
// static objects are torn down.
const std::array<HostTable, 5>& hostTables() {
  static const std::array<HostTable, 5>& tables = *new std::array<HostTable, 5>{{
      {kProviderYouTube, kYouTubeDomains},
      {kProviderARD, kARDDomains},
      {kProviderZDF, kZDFDomains},
      {kProviderORF, kORFDomains},
      {kProviderArte, kArteDomains},
  }};
  return tables;
}

// Names are compared with a lower-cased hint, so entries must be lower case or they can never
// match. The prefix catches variants such as "youtube:tab", while "youtubetab" has no colon and
// needs its own exact entry.
struct ExtractorRow {
  std::string_view provider;
  std::array<std::string_view, 4> equal;  // empty slots unused
  std::string_view prefix;
};

constexpr std::array<ExtractorRow, 5> kExtractorRows = {{
    {kProviderYouTube, {"youtube", "youtubetab", "youtubeplaylist", ""}, "youtube:"},
    {kProviderARD, {"ard", "ardmediathekcollection", "ardmediathek", "kavrin:ardcollection"}, "ard:"},
    {kProviderZDF, {"zdf", "", "", ""}, "zdf:"},
    {kProviderORF, {"orf", "orfon", "orf:on", "kavrin:orfonseries"}, "orf:"},
    {kProviderArte, {"arte", "artetv", "", ""}, "arte:"},
}};

// Trimmed, without one trailing ".", lower-cased.
std::string canonicalHost(std::string_view host) {
  std::string_view h = trimView(host);
  if (h.ends_with('.')) h.remove_suffix(1);
  return toLowerText(h);
}

bool isGeneric(std::string_view provider) { return provider == kProviderGeneric; }

}  // namespace

bool hostMatchesDomain(std::string_view host, std::string_view domain) {
  std::string h = canonicalHost(host);
  std::string d = canonicalHost(domain);
  // Without this check an empty host would equal an empty domain and count as a match.
  if (h.empty() || d.empty()) return false;
  if (h == d) return true;
  return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

SourceProvider providerFromHost(std::string_view host) {
  std::string h = canonicalHost(host);
  for (const auto& table : hostTables()) {
    for (auto domain : table.domains) {
      if (hostMatchesDomain(h, domain)) return SourceProvider(table.provider);
    }
  }
  return SourceProvider(kProviderGeneric);
}

SourceProvider providerFromURL(std::string_view link) {
  auto url = parseWebURL(trimView(link));
  // Links with user information or a scheme other than http and https stay generic, even if their
  // host is in a table.
  if (!url || url->hasUserInfo || (url->scheme != "http" && url->scheme != "https")) {
    return SourceProvider(kProviderGeneric);
  }
  return providerFromHost(url->hostname());
}

SourceProvider providerFromHint(std::string_view hint) {
  std::string_view h = trimView(hint);
  if (h.empty()) return SourceProvider(kProviderGeneric);
  if (auto p = providerFromURL(h); !isGeneric(p)) return p;
  // Only a bare host gets the scheme put in front. A hint such as "ard.de/video" has a slash,
  // skips this step and, matching no extractor name either, ends as generic.
  if (h.find_first_of(" /\\") == std::string_view::npos) {
    std::string asLink = "https://";
    asLink.append(h);
    if (auto p = providerFromURL(asLink); !isGeneric(p)) return p;
  }
  const std::string lower = toLowerText(h);
  for (const auto& row : kExtractorRows) {
    for (auto name : row.equal) {
      if (!name.empty() && lower == name) return SourceProvider(row.provider);
    }
    if (lower.starts_with(row.prefix)) return SourceProvider(row.provider);
  }
  return SourceProvider(kProviderGeneric);
}

SourceProvider DetectSourceProvider(std::string_view link, std::span<const std::string_view> hints) {
  // A recognised link wins over any hint, so a hint that contradicts it has no effect.
  if (auto p = providerFromURL(link); !isGeneric(p)) return p;
  for (auto hint : hints) {
    if (auto p = providerFromHint(hint); !isGeneric(p)) return p;
  }
  return SourceProvider(kProviderGeneric);
}

// Lets callers write the hints as a braced list, which does not convert to a span by itself in
// C++20. The span refers to the list's own storage, which lasts for the duration of the call.
SourceProvider DetectSourceProvider(std::string_view link, std::initializer_list<std::string_view> hints) {
  return DetectSourceProvider(link, std::span<const std::string_view>(hints.begin(), hints.size()));
}

}  // namespace kavrin
