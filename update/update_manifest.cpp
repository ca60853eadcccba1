/*
 * Turns the bytes of the update server into an UpdateManifest and judges whether it can be used.
 * fetchUpdateManifest checks the address, loads the body and decodes it, but decoding looks only
 * at JSON types. A caller must then run validateUpdateManifest, pick the platform's entry with
 * selectUpdateAsset and pass that to validateUpdateAsset. The functions keep no state between
 * calls, and each step reports the first failure it meets as an Error.
 */
#include "update/update_manifest.h"

#include <fmt/format.h>

#include "base/json.h"
#include "base/json_document.h"
#include "base/runtime_info.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"
#include "update/update_server.h"
#include "update/version_code.h"

namespace kavrin {

// A missing key or a null keeps the zero value; any other type than the
// field's fails the decoding, naming the key.
template <>
struct WireRecord<UpdateAsset> {
  static constexpr std::string_view name = "UpdateAsset";
  static constexpr auto fields = std::tuple{
      wire::field("url", &UpdateAsset::url),
      wire::field("installerUrl", &UpdateAsset::installerUrl),
      wire::field("sha256", &UpdateAsset::sha256),
      wire::field("size", &UpdateAsset::size),
  };
};

// The assets are read through the record above, so the path in a refusal can run through both, as
// in "assets.linux-amd64.size".
template <>
struct WireRecord<UpdateManifest> {
  static constexpr std::string_view name = "UpdateManifest";
  static constexpr auto fields = std::tuple{
      wire::field("product", &UpdateManifest::product),
      wire::field("channel", &UpdateManifest::channel),
      wire::field("version", &UpdateManifest::version),
      wire::field("versionCode", &UpdateManifest::versionCode),
      wire::field("installerUrl", &UpdateManifest::installerUrl),
      wire::field("sha256", &UpdateManifest::sha256),
      wire::field("size", &UpdateManifest::size),
      wire::field("publishedUtc", &UpdateManifest::publishedUtc),
      wire::field("mandatory", &UpdateManifest::mandatory),
      wire::field("criticalBelowVersionCode", &UpdateManifest::criticalBelowVersionCode),
      wire::field("notes", &UpdateManifest::notes),
      wire::field("assets", &UpdateManifest::assets),
  };
};

namespace {

// Both limits are inclusive: 50 notes of 500 runes each still pass validateUpdateManifest.
constexpr std::size_t kMaxReleaseNotes = 50;
constexpr std::size_t kMaxReleaseNoteRunes = 500;

// Counts code points, not bytes, so that a note in German gets the same room as one in plain
// ASCII: 500 times "ü" are 1000 bytes but count as 500. The loop needs decodeRuneAt to report a
// length of at least 1, or it would not end.
std::size_t runeCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decodeRuneAt(text, pos).length;
  return count;
}

}  // namespace

std::expected<UpdateManifest, Error> decodeUpdateManifest(std::string_view bytes) {
  // Broken UTF-8 reads as U+FFFD rather than failing the whole manifest.
  const Json doc = parseJsonText(toValidUTF8(bytes));
  // Asked before the fields are read, so that broken text gets its own message and is not reported
  // as a wrong type.
  if (doc.is_discarded()) return std::unexpected(Error("json: the manifest is not valid JSON"));
  UpdateManifest m;
  // With failsDocument one wrong value refuses the whole manifest; {"notes": ["a", 2]} gives:
  // json: "notes[1]" is not a string. The literal null passes here as an empty manifest and fails
  // later, in validateUpdateManifest, with "wrong product".
  const JsonReadResult read = readJsonValue(doc, m, {.mismatch = JsonMismatch::failsDocument});
  if (!read) {
    if (read.error().atRoot) return std::unexpected(Error("json: the manifest is not an object"));
    return std::unexpected(Error(fmt::format("json: \"{}\" is not {}", read.error().path, read.error().wanted)));
  }
  return m;
}

std::expected<UpdateManifest, Error> fetchUpdateManifest(const HttpsConnectSeams& seams, const std::string& address) {
  // Comes before the request is built, so a refused address causes no traffic.
  if (auto refused = validateUpdateDownloadURL(address)) return std::unexpected(Error(*refused));
  HttpsGetRequest request = updateHTTPRequest(seams, trimSpace(address), std::chrono::seconds(30),
                                              {"Accept: application/json", "User-Agent: KAVRIN-Updater"});
  request.maxBodyBytes = kUpdateManifestMaxBytes;
  auto response = httpsGet(request);
  if (!response) {
    // Only the body limit set above gets the added text; other transport errors are handed on as
    // they are.
    if (httpsErrorKind(response.error()) == HttpsErrorKind::BodyTooLarge) {
      return std::unexpected(response.error().wrap("manifest too large"));
    }
    return std::unexpected(response.error());
  }
  // Any other status ends here, so an error page is never decoded as a manifest.
  if (response->status != 200) return std::unexpected(Error(fmt::format("http {}", response->status)));
  return decodeUpdateManifest(response->body);
}

std::expected<void, Error> validateUpdateManifest(const UpdateManifest& m) {
  if (!equalFoldText(trimView(m.product), "KAVRIN")) return std::unexpected(Error("wrong product"));
  if (!equalFoldText(trimView(m.channel), "stable")) return std::unexpected(Error("wrong channel"));
  if (trimView(m.version).empty() || m.versionCode <= 0) return std::unexpected(Error("missing version"));
  // The text and the number must name the same version: "1.9.25" belongs to 10925, and a manifest
  // that pairs it with 10926 is refused.
  if (versionCodeFromString(m.version) != m.versionCode) return std::unexpected(Error("version mismatch"));
  // The threshold may be 0 up to and including the offered code; with 10925 on offer, 10925 passes
  // and 10926 does not.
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
    // An entry with two blank addresses counts as missing. The asset is returned as written, with
    // any spaces, which is why validateUpdateAsset trims again.
    if (!trimView(it->second.installerUrl).empty() || !trimView(it->second.url).empty()) return it->second;
  }
  return std::unexpected(Error("missing platform asset"));
}

// Does not trim, so a digest with a space around it fails; validateUpdateAsset trims before it
// asks. The plain character ranges keep the result independent of the locale.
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
  // Size 0 passes because it means that the manifest states none; exactly 1 GiB passes as well.
  if (asset.size < 0 || asset.size > kUpdateAssetMaxSize) return std::unexpected(Error("invalid size"));
  // The url counts only when installerUrl is blank. An installerUrl that is present but refused
  // fails the asset, even if its url would pass.
  std::string_view address = trimView(asset.installerUrl);
  if (address.empty()) address = trimView(asset.url);
  if (auto refused = validateUpdateDownloadURL(address)) return std::unexpected(Error(*refused));
  return {};
}

}  // namespace kavrin
