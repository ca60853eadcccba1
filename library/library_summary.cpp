/*
 * Counts a listing by kind, finds which asked paths it lacks, and cuts it to its first entries,
 * which the summary then takes over.
 */
#include "library/library_summary.h"

#include <unordered_set>

namespace kavrin {

LibrarySummary summarizeLibraryListing(std::vector<LibraryFileEntry> listing, const std::vector<std::string>& asked,
                                       std::size_t newest) {
  LibrarySummary summary;
  summary.files = listing.size();
  std::unordered_set<std::string_view> listed;
  if (!asked.empty()) listed.reserve(listing.size());
  for (const LibraryFileEntry& entry : listing) {
    (entry.Type == LibraryFileType::video ? summary.videos : summary.audio) += 1;
    if (!asked.empty()) listed.insert(entry.Path);
  }
  std::unordered_set<std::string_view> answered;
  for (const std::string& path : asked) {
    if (!listed.contains(path) && answered.insert(path).second) summary.unlisted.push_back(path);
  }
  // Both sets hold views of strings owned elsewhere; those in `listed` would dangle once the
  // resize below destroys entries, so they are emptied first.
  listed.clear();
  answered.clear();
  if (listing.size() > newest) listing.resize(newest);
  summary.newest = std::move(listing);
  return summary;
}

}  // namespace kavrin
