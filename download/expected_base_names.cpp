/*
 * Gathers candidate names from one normalised copy of the request, then filters them in a single
 * pass. Blanks and repeats are dropped before the channel suffix goes on, because a blank name
 * with a suffix would no longer test as empty.
 */
#include "download/expected_base_names.h"

#include <algorithm>

#include "analysis/channel_append.h"
#include "download/file_prefixes.h"
#include "download/output_names.h"
#include "download/requested_quality.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

std::vector<std::string> expectedDownloadBaseNames(const DownloadRequest& request, const mediaProbePayload& payload,
                                                   bool hasPayload, const audioDownloadMetadata& audio,
                                                   std::string_view quality) {
  const downloadFilenameOptions options = resolveDownloadFilenameOptions(request);
  const DownloadRequest r = normalizeDownloadRequestFilenameFields(options, request);
  const std::string suffix = channelAppendSuffix(r);

  std::vector<std::string> candidates;
  candidates.push_back(trimSpace(withDownloadFilePrefixes(audio.baseName, r)));
  candidates.push_back(trimSpace(renderExpectedOutputBase(hasPayload, quality, r, payload)));
  if (const std::string_view title = trimView(r.title); !title.empty()) {
    const std::string t = options.compatibilityFilter ? cleanFilenameCompatibilityText(r.title) : r.title;
    candidates.push_back(trimSpace(withDownloadFilePrefixes(cleanFilenameSegment(t), r)));
    // A quality that normalises to nothing adds no further name: "Clip" with "1080p" also gives
    // "Clip - 1080p", with "best" it stays "Clip" alone.
    if (const std::string q = normalizeRequestedOutputQuality(r.mode, quality); !q.empty()) {
      candidates.push_back(trimSpace(withDownloadFilePrefixes(cleanFilenameSegment(t + " - " + q), r)));
    }
  }

  std::vector<std::string> seen, out;
  // The first of equal names keeps its place, so the order of the pushes above is the order of the
  // result.
  for (auto& candidate : candidates) {
    if (candidate.empty() || std::find(seen.begin(), seen.end(), candidate) != seen.end()) continue;
    seen.push_back(candidate);
    out.push_back(candidate + suffix);
  }
  return out;
}

}  // namespace kavrin
