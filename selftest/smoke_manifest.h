#pragma once

// The self-test manifest: the expected version, optional tool versions and
// up to 16 end-to-end tests. Read strictly (a small plain JSON file, no
// unknown keys, nothing after the object), normalised and validated with
// German messages; a manifest that passes uses HTTPS links on known hosts
// of each test's source and is bounded in tests, downloads and time.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/wire_record.h"
#include "media/request_records.h"

namespace kavrin {

inline constexpr std::int64_t kSmokeManifestMaxBytes = 262144;
inline constexpr int kSmokeMaxTests = 16;
inline constexpr int kSmokeMaxDownloadsPerRun = 16;
inline constexpr int kSmokeMaxDownloadsPerCollection = 2;
inline constexpr int kSmokeDefaultTimeoutSeconds = 1200;
inline constexpr int kSmokeMaxTimeoutSeconds = 3600;

// What one test expects of its analysis and files.
struct SmokeTestExpectation {
  std::string analysisErrorCode;
  std::int64_t minCollectionEntries = 0;
  std::int64_t maxCollectionEntries = 0;
  std::int64_t minSizeBytes = 0;
  std::int64_t minDurationSeconds = 0;
  std::int64_t maxDurationSeconds = 0;
  std::int64_t minHeight = 0;
  std::int64_t maxHeight = 0;
  std::string container;
  bool requireMetadata = false;
  bool requireThumbnail = false;
  bool requireEpisodeMetadata = false;
  std::string collectionTitleContains;
  std::string titleContains;
};

// What a test downloads: one title, or entries of a collection.
enum class SmokeTestKind : std::uint8_t { single, collection };
template <>
struct WireChoice<SmokeTestKind> {
  static constexpr std::string_view name = "SmokeTestKind";
  static constexpr WireWord<SmokeTestKind> words[] = {{SmokeTestKind::single, "single"},
                                                      {SmokeTestKind::collection, "collection"}};
};

// One test; after validation its words are trimmed and lower-cased (audio
// quality upper-cased) and the defaults filled in.
struct SmokeTestCase {
  std::string id;
  bool skip = false;
  std::string skipReason;
  std::string source;
  // The kind and the mode as the manifest wrote them. A skipped test is
  // validated for its id only, so its words may be any text and are
  // reported as written; an enabled test's are normalised.
  std::string kindWord;
  std::string url;
  std::string modeWord;
  std::string videoQuality;
  std::string videoFormat;
  std::optional<bool> mp4OlderMacCompatibility;  // absent and false differ
  std::string audioQuality;
  std::string audioFormat;
  bool filenameOptionsEnabled = false;
  bool filenameArtist = false;
  bool filenameQuality = false;
  bool filenameCompatibilityFilter = false;
  bool playlistOrderNumbering = false;
  std::int64_t timeoutSeconds = 0;
  SmokeTestExpectation expected;
  // What the words stand for, set when the manifest is validated: an
  // enabled test without them is refused; a skipped test's word that names
  // neither leaves its value empty.
  std::optional<SmokeTestKind> kind;
  std::optional<DownloadMode> mode;
};

struct SmokeManifest {
  std::int64_t schemaVersion = 0;
  std::string suite;
  bool localOnly = false;
  std::int64_t maxDownloadsPerCollection = 0;
  std::string expectedKavrinVersion;
  // Keys and values as written; consumers normalise the key
  // (normalizeSmokeComponentName).
  std::map<std::string, std::string> expectedComponentVersions;
  std::vector<SmokeTestCase> tests;
};

// The normalised manifest and the lower-case hex SHA-256 of the file's
// bytes. The hash also travels with every failure after the bytes were read
// (empty before), so a configuration failure can name the file.
struct SmokeManifestLoad {
  std::optional<SmokeManifest> manifest;
  std::string sha256;
  std::optional<Error> error;
};
SmokeManifestLoad loadSmokeManifestWithHash(std::string_view path);

// Validation and normalisation in place; the first failure ends it.
std::optional<Error> validateSmokeManifest(SmokeManifest* manifest);
std::optional<Error> normalizeAndValidateSmokeTest(SmokeTestCase& test);

// HTTPS, no user information, port or fragment, and a host of the source.
std::optional<Error> validateSmokeSourceURL(std::string_view source, std::string_view url);

// What a kind's or a mode's word stands for, trimmed and in any case;
// none for a word that names neither.
std::optional<SmokeTestKind> smokeTestKindOf(std::string_view word);
std::optional<DownloadMode> smokeTestModeOf(std::string_view word);

// Trimmed, lower-cased, "-" and "_" removed: "yt-dlp" and "YT_DLP" both
// give "ytdlp".
std::string normalizeSmokeComponentName(std::string_view name);

// The hosts allowed per source ("youtube", "ard", "zdf", "orf"), lower case.
const std::map<std::string, std::vector<std::string>, std::less<>>& smokeSourceHosts();

// Downloads an enabled test plans: 0 when it expects an analysis error,
// the per-collection limit for a collection, else 1.
int smokePlannedDownloads(const SmokeTestCase& test, std::int64_t maxDownloadsPerCollection);

}  // namespace kavrin
