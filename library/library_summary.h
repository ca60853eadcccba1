#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/wire_record.h"
#include "library/library_listing.h"

namespace kavrin {

// What the start page shows of the library without holding its listing: the
// counts by kind, the newest files, and which of the files the page asked
// about the listing lacks (the queue's published files that are gone).
// Everything is taken from one listing, the same the library page gets.
struct LibrarySummary {
  std::size_t files = 0;
  std::size_t videos = 0;
  std::size_t audio = 0;
  // The listing's first entries: the newest, in its order.
  std::vector<LibraryFileEntry> newest;
  // The asked paths no listed entry has, in the order asked (once each).
  std::vector<std::string> unlisted;
};
template <>
struct WireRecord<LibrarySummary> {
  static constexpr std::string_view name = "LibrarySummary";
  static constexpr std::string_view about =
      "The library folder's listing summed up: counts by kind, the newest files, the asked paths it lacks.";
  static constexpr WireErrors errors{"Ungültige Bibliotheksübersicht"};
  static constexpr auto fields = std::tuple{
      wire::field("files", &LibrarySummary::files),       wire::field("videos", &LibrarySummary::videos),
      wire::field("audio", &LibrarySummary::audio),       wire::field("newest", &LibrarySummary::newest),
      wire::field("unlisted", &LibrarySummary::unlisted),
  };
};
inline Json toJson(const LibrarySummary& summary) { return recordToJson(summary); }

// As many newest files as the start page shows.
inline constexpr std::size_t kLibrarySummaryNewest = 3;

// Sums up a listing (newest first, as listLibraryFiles answers it). A path
// is listed when an entry's path is the same text.
LibrarySummary summarizeLibraryListing(std::vector<LibraryFileEntry> listing, const std::vector<std::string>& asked,
                                       std::size_t newest = kLibrarySummaryNewest);

}  // namespace kavrin
