#pragma once

// The update manifest of the stable channel: what the server sends, its
// checks, and the choice of the installer for the running platform.

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kavrin {

struct HttpsConnectSeams;

struct UpdateAsset {
  std::string url;           // "url"
  std::string installerUrl;  // "installerUrl", preferred over url
  std::string sha256;        // "sha256"
  std::int64_t size = 0;     // "size"; 0 = not stated
};

struct UpdateManifest {
  std::string product;
  std::string channel;
  std::string version;
  std::int64_t versionCode = 0;
  std::string installerUrl;  // read, not used
  std::string sha256;        // read, not used
  std::int64_t size = 0;     // read, not used
  std::string publishedUtc;
  bool mandatory = false;
  std::int64_t criticalBelowVersionCode = 0;
  std::vector<std::string> notes;
  std::map<std::string, UpdateAsset> assets;  // by platform key
};

inline constexpr std::size_t kUpdateManifestMaxBytes = 1'048'576;
inline constexpr std::int64_t kUpdateAssetMaxSize = 1'073'741'824;

// Decodes one JSON manifest. Unknown keys are ignored, a null leaves the
// field empty; a value of the wrong type or text that is not one JSON
// object fails.
std::expected<UpdateManifest, Error> decodeUpdateManifest(std::string_view bytes);

// Fetches and decodes the manifest at the address (30 s for the whole
// exchange, at most 4 redirects on the update host, 1 MiB).
std::expected<UpdateManifest, Error> fetchUpdateManifest(const HttpsConnectSeams& seams, const std::string& address);

// The first failed check, as a short English text ("wrong product",
// "version mismatch", ...).
std::expected<void, Error> validateUpdateManifest(const UpdateManifest& manifest);

// The platform keys of the running build, most preferred first
// ("linux-amd64" on this build).
std::vector<std::string> currentUpdateAssetKeys();

// The first asset under those keys that names an address.
std::expected<UpdateAsset, Error> selectUpdateAsset(const UpdateManifest& manifest);

// Digest, size and address of the chosen asset.
std::expected<void, Error> validateUpdateAsset(const UpdateAsset& asset);

// 64 hexadecimal digits (either case), as written.
bool isUpdateSHA256(std::string_view digest);

}  // namespace kavrin
