#pragma once

// Which entries a test downloads (one for a single title; for a collection
// the first and, when two are allowed, the last), with the checks that the
// analysis fits the test, and the download request of each chosen entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/result_records.h"
#include "media/request_records.h"
#include "selftest/smoke_manifest.h"
#include "selftest/smoke_results.h"

namespace kavrin {

// The most a test ever downloads.
inline constexpr int kSmokeMaxDownloadsPerTest = 2;

struct SmokeEntrySelection {
  PlaylistEntry Entry;
  std::int64_t OriginalIndex = 1;  // 1-based position in the analysed list
};

struct SmokeDownloadSelection {
  std::vector<SmokeEntrySelection> selections;  // empty whenever a check is not PASS
  std::vector<SmokeCheck> checks;
};

// The size of an analysed collection: the larger of its entries and its
// announced count, an entry whose trimmed address repeats an earlier one
// counted in neither.
std::int64_t smokeCollectionSize(const MediaInfo& analysis);

SmokeDownloadSelection selectSmokeDownloads(std::int64_t collectionLimit, const SmokeTestCase& test,
                                            const MediaInfo& analysis);

// "{title}" for audio, "{title} - {quality}" otherwise.
std::string smokeFixedOutputPattern(DownloadMode mode);

// The request the application receives for one chosen entry (without an
// audit hook; the runner attaches one for audio tests).
DownloadRequest smokeDownloadRequest(std::string_view collectionTitle, std::string_view mediaFolder, std::int64_t jobId,
                                     const SmokeTestCase& test, const MediaInfo& analysis,
                                     const SmokeEntrySelection& selection);

}  // namespace kavrin
