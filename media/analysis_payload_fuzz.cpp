// Feeds arbitrary tool output to the payload reader, and checks that the
// streaming decoder and the one over a parsed JSON tree agree on every
// document both accept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "media/payload_checks.h"
#include "media/analysis_payload.h"

namespace {

// Runs the format and payload predicates over one record and drops their results, since the run
// looks for crashes and not for particular answers.
void touchChecks(const kavrin::mediaProbePayload& payload, int depth = 0) {
  for (const auto& format : payload.formats) {
    (void)kavrin::formatHasDRM(format);
    (void)kavrin::formatLooksLikeDownloadableMedia(format);
    (void)kavrin::formatIsPlainMediaFile(format);
  }
  (void)kavrin::payloadHasOnlyImageLikeFormats(payload);
  (void)kavrin::payloadLooksLikePlaylist(payload);
  (void)kavrin::payloadContainsUnsupportedLive(payload);
  (void)kavrin::payloadLooksUnavailableForURL(payload.webpage_url, payload);
  (void)kavrin::payloadLooksLikeProtectedCatalogContent(payload.webpage_url, payload);
  (void)kavrin::payloadNeedsYouTubeDRMProbe(payload.webpage_url, payload);
  // Entries are records themselves, so the walk recurses; depth 0 to 3 descend, which covers five
  // levels at most.
  if (depth < 4) {
    for (const auto& entry : payload.entries) touchChecks(entry, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto picked = kavrin::parseMediaProbePayload(text)) touchChecks(*picked);

  auto streamed = kavrin::decodeMediaProbePayloadText(text);
  // A failed parse comes back as a discarded value. The text decoder repairs bad bytes and lone
  // surrogates first, so it may accept input that has no tree to compare with.
  const kavrin::Json tree = kavrin::parseJsonText(text);
  if (!tree.is_discarded()) {
    auto fromTree = kavrin::decodeMediaProbePayload(tree);
    // Presence is compared first, so both optionals hold a value when they are dereferenced.
    if (streamed.has_value() != fromTree.has_value() || (streamed && !(*streamed == *fromTree))) std::abort();
  }
  return 0;
}
