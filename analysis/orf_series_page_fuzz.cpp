// Reads arbitrary HTML as an ORF series page, with and without a page
// address to resolve its links against.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/orf_series_page.h"
#include "net/web_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kavrin::WebURL page = *kavrin::parseWebURL("https://on.orf.at/sendereihe/1234/soko-donau");
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  // The first byte picks whether links have a base, so both ways are reached.
  const bool withBase = size == 0 || (data[0] & 1) == 0;
  auto result = kavrin::parseORFCollectionHTML(body, withBase ? &page : nullptr);
  if (result) {
    kavrin::sortMediathekEntriesByEpisodeIfComplete(result->Entries);
  } else {
    (void)result.error().message();
  }
  (void)kavrin::parseSimpleISODuration(body.substr(0, 64));
  return 0;
}
