#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {

// Provider id of a link: "youtube", "ard", "zdf", "orf", "arte" or
// "generic" (the library adds "local" for its own files). Kept as text
// because the ids cross the bridge, the saved queue and embedded tags.
using SourceProvider = std::string;

inline constexpr std::string_view kProviderYouTube = "youtube";
inline constexpr std::string_view kProviderARD = "ard";
inline constexpr std::string_view kProviderZDF = "zdf";
inline constexpr std::string_view kProviderORF = "orf";
inline constexpr std::string_view kProviderArte = "arte";
inline constexpr std::string_view kProviderGeneric = "generic";

// Host names used across the system (one place so the pieces agree).
inline constexpr std::string_view kYouTubeMainDomain = "youtube.com";
inline constexpr std::string_view kYouTubeEmbedDomain = "youtube-nocookie.com";
inline constexpr std::string_view kYouTubeShortDomain = "youtu.be";
inline constexpr std::string_view kYouTubeMobileHost = "m.youtube.com";
inline constexpr std::string_view kYouTubeMusicHost = "music.youtube.com";
inline constexpr std::string_view kYouTubeWebOrigin = "https://www.youtube.com";
inline constexpr std::string_view kARDMediathekDomain = "ardmediathek.de";
inline constexpr std::string_view kZDFDomain = "zdf.de";
inline constexpr std::string_view kORFDomain = "orf.at";
inline constexpr std::string_view kORFOnDemandHost = "on.orf.at";
inline constexpr std::string_view kArteDomain = "arte.tv";

// A host matches a domain when both (trimmed, one trailing "." dropped,
// lower-cased) are non-empty and equal, or the host ends with "." + domain.
bool hostMatchesDomain(std::string_view host, std::string_view domain);

// Provider of a bare host name by the host tables.
SourceProvider providerFromHost(std::string_view host);

// Provider of a link: "generic" unless it is an HTTP(S) URL without user
// information whose host is in a table.
SourceProvider providerFromURL(std::string_view link);

// Provider of one hint: a link, a bare host or an extractor name.
SourceProvider providerFromHint(std::string_view hint);

// The link's host first, then each hint in order; "generic" when nothing
// names a provider.
SourceProvider DetectSourceProvider(std::string_view link, std::span<const std::string_view> hints);
SourceProvider DetectSourceProvider(std::string_view link, std::initializer_list<std::string_view> hints = {});

}  // namespace kavrin
