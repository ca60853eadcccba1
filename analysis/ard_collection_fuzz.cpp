// Reads arbitrary bodies as pages of the ARD collection API.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/ard_collection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto page = kavrin::parseARDCollectionPage(body);
  if (page) {
    for (const auto& entry : page->entries) (void)entry.Webpage.size();
  } else {
    (void)page.error().message();
  }
  return 0;
}
