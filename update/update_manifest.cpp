#include "update/update_manifest.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/runtime_info.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"
#include "update/update_server.h"
#include "update/version_code.h"

namespace kavrin {

namespace {

constexpr std::size_t kMaxReleaseNotes = 50;
constexpr std::size_t kMaxReleaseNoteRunes = 500;

// Field readers: a missing key or a null keeps the zero value; any other
// type than the field's fails the decoding, naming the key.
std::expected<void, Error> readText(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(Error(fmt::format("json: \"{}\" is not a string", key)));
  out = it->get<std::string>();
  return {};
}

std::expected<void, Error> readInt(const Json& object, const char* key, std::int64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_number_unsigned()) {
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(Error(fmt::format("json: \"{}\" overflows", key)));
    }
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
    return {};
  }
  if (!it->is_number_integer()) return std::unexpected(Error(fmt::format("json: \"{}\" is not an integer", key)));
  out = it->get<std::int64_t>();
  return {};
}

std::expected<void, Error> readFlag(const Json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return std::unexpected(Error(fmt::format("json: \"{}\" is not a bool", key)));
  out = it->get<bool>();
  return {};
}

std::expected<UpdateAsset, Error> decodeAsset(const Json& value, const std::string& key) {
  UpdateAsset asset;
  if (value.is_null()) return asset;
  if (!value.is_object()) return std::unexpected(Error(fmt::format("json: asset \"{}\" is not an object", key)));
  for (auto step : {readText(value, "url", asset.url), readText(value, "installerUrl", asset.installerUrl),
                    readText(value, "sha256", asset.sha256), readInt(value, "size", asset.size)}) {
    if (!step) return std::unexpected(step.error());
  }
  return asset;
}

std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decodeRuneAt(text, pos).length;
  return count;
}

}  // namespace

std::expected<UpdateManifest, Error> decodeUpdateManifest(std::string_view bytes) {
  // Broken UTF-8 reads as U+FFFD rather than failing the whole manifest.
  const Json doc = parseJsonText(toValidUTF8(bytes));
  if (doc.is_discarded()) return std::unexpected(Error("json: the manifest is not valid JSON"));
  UpdateManifest m;
  if (doc.is_null()) return m;
  if (!doc.is_object()) return std::unexpected(Error("json: the manifest is not an object"));
  for (auto step :
       {readText(doc, "product", m.product), readText(doc, "channel", m.channel), readText(doc, "version", m.version),
        readInt(doc, "versionCode", m.versionCode), readText(doc, "installerUrl", m.installerUrl),
        readText(doc, "sha256", m.sha256), readInt(doc, "size", m.size), readText(doc, "publishedUtc", m.publishedUtc),
        readFlag(doc, "mandatory", m.mandatory),
        readInt(doc, "criticalBelowVersionCode", m.criticalBelowVersionCode)}) {
    if (!step) return std::unexpected(step.error());
  }
  if (auto it = doc.find("notes"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(Error("json: \"notes\" is not a list"));
    for (const auto& note : *it) {
      if (note.is_null()) {
        m.notes.emplace_back();
      } else if (note.is_string()) {
        m.notes.push_back(note.get<std::string>());
      } else {
        return std::unexpected(Error("json: a note is not a string"));
      }
    }
  }
  if (auto it = doc.find("assets"); it != doc.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(Error("json: \"assets\" is not an object"));
    for (const auto& [key, value] : it->items()) {
      auto asset = decodeAsset(value, key);
      if (!asset) return std::unexpected(asset.error());
      m.assets[key] = std::move(*asset);
    }
  }
  return m;
}

std::expected<UpdateManifest, Error> fetchUpdateManifest(const HttpsConnectSeams& seams, const std::string& address) {
  if (auto refused = validateUpdateDownloadURL(address)) return std::unexpected(Error(*refused));
  HttpsGetRequest request = updateHTTPRequest(seams, trimSpace(address), std::chrono::seconds(30),
                                              {"Accept: application/json", "User-Agent: KAVRIN-Updater"});
  request.maxBodyBytes = kUpdateManifestMaxBytes;
  auto response = httpsGet(request);
  if (!response) {
    if (httpsErrorKind(response.error()) == HttpsErrorKind::BodyTooLarge) {
      return std::unexpected(response.error().wrap("manifest too large"));
    }
    return std::unexpected(response.error());
  }
  if (response->status != 200) return std::unexpected(Error(fmt::format("http {}", response->status)));
  return decodeUpdateManifest(response->body);
}

std::expected<void, Error> validateUpdateManifest(const UpdateManifest& m) {
  if (!equalFoldText(trimView(m.product), "KAVRIN")) return std::unexpected(Error("wrong product"));
  if (!equalFoldText(trimView(m.channel), "stable")) return std::unexpected(Error("wrong channel"));
  if (trimView(m.version).empty() || m.versionCode <= 0) return std::unexpected(Error("missing version"));
  if (versionCodeFromString(m.version) != m.versionCode) return std::unexpected(Error("version mismatch"));
  if (m.criticalBelowVersionCode < 0 || m.criticalBelowVersionCode > m.versionCode) {
    return std::unexpected(Error("invalid critical version threshold"));
  }
  if (m.notes.size() > kMaxReleaseNotes) return std::unexpected(Error("too many release notes"));
  for (const auto& note : m.notes) {
    if (runeCount(note) > kMaxReleaseNoteRunes) return std::unexpected(Error("release note too long"));
  }
  return {};
}

std::vector<std::string> currentUpdateAssetKeys() {
  return {asciiLower(trimView(kHostOs)) + "-" + asciiLower(trimView(kHostArch))};
}

std::expected<UpdateAsset, Error> selectUpdateAsset(const UpdateManifest& m) {
  for (const auto& key : currentUpdateAssetKeys()) {
    auto it = m.assets.find(key);
    if (it == m.assets.end()) continue;
    if (!trimView(it->second.installerUrl).empty() || !trimView(it->second.url).empty()) return it->second;
  }
  return std::unexpected(Error("missing platform asset"));
}

bool isUpdateSHA256(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::expected<void, Error> validateUpdateAsset(const UpdateAsset& asset) {
  if (!isUpdateSHA256(trimView(asset.sha256))) return std::unexpected(Error("invalid sha256"));
  if (asset.size < 0 || asset.size > kUpdateAssetMaxSize) return std::unexpected(Error("invalid size"));
  std::string_view address = trimView(asset.installerUrl);
  if (address.empty()) address = trimView(asset.url);
  if (auto refused = validateUpdateDownloadURL(address)) return std::unexpected(Error(*refused));
  return {};
}

}  // namespace kavrin
