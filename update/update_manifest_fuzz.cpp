// Reads arbitrary bytes as the update manifest and runs every check the
// update call runs on a manifest it decoded.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = kavrin::decodeUpdateManifest(bytes);
  if (!manifest) return 0;
  (void)kavrin::validateUpdateManifest(*manifest);
  if (auto asset = kavrin::selectUpdateAsset(*manifest)) (void)kavrin::validateUpdateAsset(*asset);
  for (const auto& [key, asset] : manifest->assets) {
    (void)kavrin::validateUpdateAsset(asset);
    (void)kavrin::isUpdateSHA256(asset.sha256);
  }
  return 0;
}
