#pragma once

// Records of the broadcaster collection resolver: a matched collection link,
// one resolved video, what a resolver (or one ORF page) gives, the error of a
// resolution and the fetch operation the resolvers read pages through.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "media/source_provider.h"

namespace kavrin {

// The broadcasters' hosts beside kARDMediathekDomain and kORFOnDemandHost.
// The ARD website host is never fetched: only the API and the ORF series
// pages are on the fetch allowlist.
inline constexpr std::string_view kARDMediathekWebsiteHost = "www.ardmediathek.de";
inline constexpr std::string_view kARDMediathekAPIHost = "api.ardmediathek.de";

inline constexpr std::string_view kMediathekUserAgent = "KAVRIN-Mediathek-Resolver";
inline constexpr std::string_view kARDCollectionExtractor = "KAVRIN:ARDCollection";
inline constexpr std::string_view kORFSeriesExtractor = "KAVRIN:ORFONSeries";

// Limits of one resolution.
inline constexpr auto kMediathekResolutionTimeout = std::chrono::seconds(20);
inline constexpr auto kMediathekRequestTimeout = std::chrono::seconds(20);
inline constexpr int kMediathekMaxRedirects = 4;
inline constexpr std::size_t kMediathekMaxBodyBytes = 4 * 1024 * 1024;
inline constexpr int kARDCollectionPageSize = 100;
inline constexpr int kARDCollectionMaxPages = 5;   // page numbers 0 to 4
inline constexpr int kORFSeriesLastPage = 5;       // the page itself, then 2 to 5
inline constexpr std::size_t kMediathekMaxEntries = 500;
inline constexpr int kMediathekFormatProbeAttempts = 3;

struct knownMediathekCollection {
  std::string Provider;   // "ard" or "orf"
  std::string ID;         // ARD: the UUID in lower case; ORF: the series number
  std::string Slug;       // as written; may be empty for ORF
  std::string PageURL;
  std::string Source;
  std::string Extractor;
  std::string Prefix;     // ARD: the optional segment before "sammlung"

  bool operator==(const knownMediathekCollection&) const = default;
};

struct mediathekResolvedEntry {
  std::string Title;
  std::string Webpage;
  std::string Thumbnail;
  std::int64_t Duration = 0;
  std::string Series;
  std::int64_t SeasonNumber = 0;
  std::int64_t EpisodeNumber = 0;
  bool hasSeason = false;
  bool hasEpisode = false;
  bool isEpisode = false;
};

struct mediathekCollectionResult {
  std::string Title;
  std::string Thumbnail;
  std::int64_t DeclaredCount = 0;  // the size the service announces; 0 when unknown
  std::vector<mediathekResolvedEntry> Entries;
};

// The failure of a resolution. `canceled` marks the cancellation error
// (CancelAnalysis or the caller's token); a time limit that runs out is an
// ordinary failure.
// A collection failure that is no cancellation.
inline Error mediathekFailure(std::string message) { return Error(std::move(message)); }

// Fetches one page: (cancellation context, URL) to the body bytes.
using MediathekFetcher = std::function<std::expected<std::string, Error>(const CancelToken&, const std::string& url)>;

}  // namespace kavrin
