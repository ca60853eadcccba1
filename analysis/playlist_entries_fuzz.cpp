// Turns arbitrary payload documents into the analysis's results: the
// playlist entries, the media record and their JSON for the page.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/media_info_from_payload.h"
#include "analysis/playlist_entries.h"
#include "analysis/result_records.h"
#include "base/json.h"
#include "media/analysis_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto payload = kavrin::decodeMediaProbePayloadText(text);
  if (!payload) return 0;
  for (const auto& entry : kavrin::buildPlaylistEntries(*payload)) {
    (void)kavrin::dumpJson(kavrin::toJson(entry));
  }
  (void)kavrin::probeSource(*payload);
  const auto single = kavrin::buildMediaInfoFromPayload(*payload, payload->webpage_url, "");
  (void)kavrin::dumpJson(kavrin::toJson(single));
  const auto listed = kavrin::buildMediaInfoFromPayload(*payload, payload->webpage_url, payload->webpage_url);
  (void)kavrin::dumpJson(kavrin::toJson(listed));
  return 0;
}
