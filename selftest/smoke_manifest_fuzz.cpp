// Reads arbitrary bytes as a self-test manifest, then validates and
// normalises what was decoded, as a run does before it starts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "selftest/smoke_manifest.h"
#include "selftest/smoke_manifest_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kavrin::SmokeManifest manifest;
  if (auto error = kavrin::decodeSmokeManifest(text, manifest)) {
    (void)error->message();
    return 0;
  }
  (void)kavrin::validateSmokeManifest(&manifest);
  for (const auto& test : manifest.tests) {
    (void)kavrin::smokePlannedDownloads(test, manifest.maxDownloadsPerCollection);
  }
  for (const auto& [name, version] : manifest.expectedComponentVersions) {
    (void)kavrin::normalizeSmokeComponentName(name);
  }
  return 0;
}
