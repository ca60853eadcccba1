/*
 * Turns the path of a self-test manifest into a checked manifest and the SHA-256 of its bytes. The
 * loader cleans the path, reads the file once under a size limit, hashes those bytes, decodes them
 * and validates the result, stopping at the first error. Validation also rewrites: it trims and
 * lower-cases words, fills in defaults and resolves kind and mode, so later code can rely on the
 * normalised values. Skipped tests are the exception and keep their fields largely as written. The
 * host table and the patterns are built on first use and kept until the process ends.
 */
#include "selftest/smoke_manifest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "analysis/log_quote.h"
#include "base/clean_path.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "net/web_url.h"
#include "selftest/smoke_manifest_decode.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

// The new text is the prefix, a colon and the cause's message. It goes through the cause's own
// wrap instead of starting a fresh Error.
Error wrapCause(const Error& cause, std::string_view prefix) {
  return cause.wrap(fmt::format("{}: {}", prefix, cause.message()));
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  // Two digits per byte, padded with a zero: the byte 10 becomes "0a". The 32 bytes of the digest
  // thus give 64 characters.
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// Looks only at the last path component, so a dot in a folder name does not count: "a.json/smoke"
// has no extension here.
bool hasJsonExtension(std::string_view cleaned) {
  const std::size_t slash = cleaned.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? cleaned : cleaned.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = base.substr(dot);
  // The size is compared as well, so only an ending of exactly five bytes passes, however the
  // comparison folds letters outside ASCII. ".JSON" is accepted.
  return ext.size() == 5 && equalFoldText(ext, ".json");
}

// Shared by the checks before and after opening and by the read itself, so a file of the wrong
// size gets the same message wherever it is noticed.
Error sizeError() {
  return Error(fmt::format("Smoke-Test-Manifest muss zwischen 1 und {} Bytes groß sein", kSmokeManifestMaxBytes));
}

// The file's bytes, read from one descriptor that was opened without
// following a link and checked as a small regular file; reading stops one
// byte past the limit, so a file that grows after the check is still
// refused rather than read without bound.
std::expected<std::string, Error> readManifestBytes(const std::string& path) {
  // lstat describes a link itself and not its target, which allows the clear refusal below. The
  // path can still change before the open, so the same conditions are checked again on the
  // descriptor.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    return std::unexpected(
        wrapCause(Error::fromErrno("lstat " + path, errno), "Smoke-Test-Manifest konnte nicht gelesen werden"));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(Error("Smoke-Test-Manifest darf kein symbolischer Link sein"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error("Smoke-Test-Manifest ist keine reguläre Datei"));
  if (st.st_size <= 0 || st.st_size > kSmokeManifestMaxBytes) return std::unexpected(sizeError());

  // O_NONBLOCK: a FIFO swapped in after the check must not hang the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // Saved at once, because later calls may overwrite errno before the message is built.
    const int err = errno;
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a link, so a link put there
    // after the lstat gets the same message as one found by it.
    if (err == ELOOP) return std::unexpected(Error("Smoke-Test-Manifest darf kein symbolischer Link sein"));
    return std::unexpected(
        wrapCause(Error::fromErrno("open " + path, err), "Smoke-Test-Manifest konnte nicht gelesen werden"));
  }
  // Asks the open descriptor and not the path, so the type and size belong to the very file that
  // is read next.
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(
        wrapCause(Error::fromErrno("fstat " + path, errno), "Smoke-Test-Manifest konnte nicht gelesen werden"));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error("Smoke-Test-Manifest ist keine reguläre Datei"));
  if (st.st_size <= 0 || st.st_size > kSmokeManifestMaxBytes) return std::unexpected(sizeError());

  auto bytes = readSmallFile(fd.get(), path, kSmokeManifestMaxBytes);
  if (!bytes) {
    if (bytes.error().has(std::errc::file_too_large)) return std::unexpected(sizeError());
    return std::unexpected(wrapCause(bytes.error(), "Smoke-Test-Manifest konnte nicht gelesen werden"));
  }
  // A file emptied after the fstat reads without an error, so the lower limit is checked once more
  // on the bytes themselves.
  if (bytes->empty()) return std::unexpected(sizeError());
  return bytes;
}

// Accepts "V1.9.24" and "V1.9.24-T3". The number after T runs from 1 to 9999 without leading
// zeros, so "-T0" and "-T03" are refused. The object is never deleted, so it stays usable while
// the process shuts down.
const RE2& versionPattern() {
  static const RE2& re = *new RE2(R"(^V\d+\.\d+\.\d+(?:-T[1-9]\d{0,3})?$)");
  return re;
}

// One to 64 characters, beginning with a letter or digit. Slashes and dots are excluded, which
// matters because a test's files lie in a folder named after its ID.
const RE2& testIdPattern() {
  static const RE2& re = *new RE2(R"(^[a-z0-9][a-z0-9_-]{0,63}$)");
  return re;
}

// Compares exactly, including case, so callers normalise the value first.
bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (auto a : allowed) {
    if (value == a) return true;
  }
  return false;
}

std::string lowerTrimmed(std::string_view text) { return toLowerText(trimSpace(text)); }

}  // namespace

// The keys are lower case because lookups use the lower-cased source. Hosts are listed in full and
// compared whole, so a new subdomain needs an entry of its own. std::less<> permits lookups by
// string_view without building a string.
const std::map<std::string, std::vector<std::string>, std::less<>>& smokeSourceHosts() {
  static const std::map<std::string, std::vector<std::string>, std::less<>>& table =
      *new std::map<std::string, std::vector<std::string>, std::less<>>{
          {"youtube", {"youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be"}},
          {"ard",
           {"ard.de", "www.ard.de", "ardmediathek.de", "www.ardmediathek.de", "beta.ardmediathek.de",
            "classic.ardmediathek.de"}},
          {"zdf", {"zdf.de", "www.zdf.de"}},
          {"orf", {"orf.at", "www.orf.at", "on.orf.at", "www.on.orf.at", "tvthek.orf.at", "www.tvthek.orf.at"}},
      };
  return table;
}

// Maps spellings of one component to one name: "yt-dlp", "YT_DLP" and "ytdlp" all become "ytdlp".
// Blanks inside the name stay, so "yt dlp" remains unknown.
std::string normalizeSmokeComponentName(std::string_view name) {
  std::string out;
  for (char c : lowerTrimmed(name)) {
    if (c != '-' && c != '_') out += c;
  }
  return out;
}

std::optional<SmokeTestKind> smokeTestKindOf(std::string_view word) {
  return wireChoiceFromWord<SmokeTestKind>(lowerTrimmed(word));
}

std::optional<DownloadMode> smokeTestModeOf(std::string_view word) {
  return wireChoiceFromWord<DownloadMode>(lowerTrimmed(word));
}

// An upper bound for the plan, not a forecast: a collection counts with its full maximum even if
// it turns out to have fewer entries. An expected analysis error is looked at first, since such a
// test downloads nothing whatever its kind.
int smokePlannedDownloads(const SmokeTestCase& test, std::int64_t maxDownloadsPerCollection) {
  if (!test.expected.analysisErrorCode.empty()) return 0;
  if (test.kind == SmokeTestKind::collection) return static_cast<int>(maxDownloadsPerCollection);
  return 1;
}

// Can be called with a source that is not yet normalised, as it trims and lower-cases its own
// copy. Returns the first objection, or nothing when the URL fits the source.
std::optional<Error> validateSmokeSourceURL(std::string_view source, std::string_view url) {
  if (trimSpace(url).empty()) return Error("URL fehlt");
  // The bytes are taken as unsigned, because with a signed char the bytes of a UTF-8 letter would
  // be negative and count as control characters.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return Error("URL enthält Steuerzeichen");
  }
  auto parsed = parseWebURL(url);
  if (!parsed || parsed->scheme.empty()) return Error("URL ist ungültig");
  if (parsed->scheme != "https") return Error("Smoke-Test-URLs müssen HTTPS verwenden");
  if (parsed->hasUserInfo) return Error("Smoke-Test-URL darf keine Zugangsdaten enthalten");
  if (!parsed->port().empty()) return Error("Smoke-Test-URL darf keinen eigenen Port verwenden");
  if (parsed->hasFragment) return Error("Smoke-Test-URL darf kein Fragment enthalten");
  std::string host = parsed->hostname();
  if (host.ends_with('.')) host.pop_back();
  host = toLowerText(host);
  const std::string normalizedSource = lowerTrimmed(source);
  auto hosts = smokeSourceHosts().find(normalizedSource);
  if (hosts == smokeSourceHosts().end()) return Error("nicht unterstützte Quelle " + quoteForLog(normalizedSource));
  // Whole names are compared, not endings, so "notzdf.de" does not pass as zdf.de.
  for (const auto& allowed : hosts->second) {
    if (allowed == host) return std::nullopt;
  }
  return Error(fmt::format("Host {} gehört nicht zur Quelle {}", quoteForLog(host), normalizedSource));
}

// Works in place and returns at the first error, which leaves the test partly normalised; callers
// must not use it then. The words are normalised first because the lookups and comparisons below
// expect lower case.
std::optional<Error> normalizeAndValidateSmokeTest(SmokeTestCase& test) {
  test.source = lowerTrimmed(test.source);
  test.kindWord = lowerTrimmed(test.kindWord);
  test.modeWord = lowerTrimmed(test.modeWord);
  test.kind = smokeTestKindOf(test.kindWord);
  test.mode = smokeTestModeOf(test.modeWord);
  test.url = trimSpace(test.url);
  if (!smokeSourceHosts().contains(test.source)) return Error("nicht unterstützte Quelle " + quoteForLog(test.source));
  if (!test.kind) return Error("kind muss single oder collection sein");
  if (!test.mode) return Error("mode muss video oder audio sein");
  if (auto error = validateSmokeSourceURL(test.source, test.url)) return error;

  const SmokeTestExpectation& e = test.expected;
  if (!e.analysisErrorCode.empty()) {
    if (e.analysisErrorCode != "CONTENT_REMOVED") {
      return Error("nicht unterstützter erwarteter Analysefehler " + quoteForLog(e.analysisErrorCode));
    }
    // Each field is compared with its unset value, so a negative number also counts as an
    // expectation here.
    const bool others = e.minCollectionEntries != 0 || e.maxCollectionEntries != 0 || e.minSizeBytes != 0 ||
                        e.minDurationSeconds != 0 || e.maxDurationSeconds != 0 || e.minHeight != 0 ||
                        e.maxHeight != 0 || !e.container.empty() || e.requireMetadata || e.requireThumbnail ||
                        e.requireEpisodeMetadata || !e.collectionTitleContains.empty() || !e.titleContains.empty();
    if (others) return Error("ein erwarteter Analysefehler darf keine Medienerwartungen enthalten");
  }

  // Only a truly empty format takes the default; blanks fail below.
  if (test.videoFormat.empty()) test.videoFormat = "mp4";
  test.videoFormat = lowerTrimmed(test.videoFormat);
  if (!oneOf(test.videoFormat, {"mp4", "mkv", "avi"})) return Error("videoFormat muss mp4, mkv oder avi sein");
  if (test.audioFormat.empty()) test.audioFormat = "mp3";
  test.audioFormat = lowerTrimmed(test.audioFormat);
  if (!oneOf(test.audioFormat, {"mp3", "m4a", "opus", "wav"})) {
    return Error("audioFormat muss mp3, m4a, opus oder wav sein");
  }
  // Trimmed before the test for empty, unlike the two formats above, so a quality of blanks takes
  // the default 360p.
  test.videoQuality = lowerTrimmed(test.videoQuality);
  if (test.videoQuality.empty()) test.videoQuality = "360p";
  if (!oneOf(test.videoQuality, {"best", "2160p", "1440p", "1080p", "720p", "480p", "360p"})) {
    return Error("videoQuality muss best, 2160p, 1440p, 1080p, 720p, 480p oder 360p sein");
  }
  // "best" is handled apart because the other values are upper-cased: "192k" becomes "192K", while
  // "BEST" would miss the list below.
  std::string audioQuality = trimSpace(test.audioQuality);
  if (audioQuality.empty() || equalFoldText(audioQuality, "best")) {
    test.audioQuality = "best";
  } else {
    test.audioQuality = toUpperText(audioQuality);
  }
  if (!oneOf(test.audioQuality, {"best", "320K", "192K", "128K"})) {
    return Error("audioQuality muss best, 320K, 192K oder 128K sein");
  }
  // Zero stands for a value left out and is replaced before the range check, which would otherwise
  // refuse it.
  if (test.timeoutSeconds == 0) test.timeoutSeconds = kSmokeDefaultTimeoutSeconds;
  if (test.timeoutSeconds < 30 || test.timeoutSeconds > kSmokeMaxTimeoutSeconds) {
    return Error(fmt::format("timeoutSeconds muss zwischen 30 und {} liegen", kSmokeMaxTimeoutSeconds));
  }
  if (e.minCollectionEntries < 0 || e.maxCollectionEntries < 0 || e.minSizeBytes < 0 || e.minDurationSeconds < 0 ||
      e.maxDurationSeconds < 0 || e.minHeight < 0 || e.maxHeight < 0) {
    return Error("Erwartungswerte dürfen nicht negativ sein");
  }
  // A maximum of 0 means no upper limit, so a minimum of 5 with a maximum of 0 is valid, while 3
  // with 2 is refused. Duration and height below follow the same rule.
  if (e.maxCollectionEntries > 0 && e.maxCollectionEntries < e.minCollectionEntries) {
    return Error("maxCollectionEntries ist kleiner als minCollectionEntries");
  }
  if (e.maxDurationSeconds > 0 && e.maxDurationSeconds < e.minDurationSeconds) {
    return Error("maxDurationSeconds ist kleiner als minDurationSeconds");
  }
  if (e.maxHeight > 0 && e.maxHeight < e.minHeight) return Error("maxHeight ist kleiner als minHeight");
  return std::nullopt;
}

// Normalises the caller's manifest in place, so after an error it may be half changed. The
// download maximum has to be settled before the loop over the tests, which uses it for the planned
// total.
std::optional<Error> validateSmokeManifest(SmokeManifest* manifest) {
  if (manifest == nullptr) return Error("Smoke-Test-Manifest fehlt");
  SmokeManifest& m = *manifest;
  if (m.schemaVersion != 1) {
    return Error(fmt::format("nicht unterstützte Manifestversion {} (erwartet: {})", m.schemaVersion, 1));
  }
  m.suite = trimSpace(m.suite);
  if (m.suite.empty()) m.suite = "quick";
  // size() counts bytes, so an umlaut in UTF-8 uses up two of the 64.
  if (m.suite.size() > 64) return Error("Suite-Name ist zu lang");
  m.expectedKavrinVersion = trimSpace(m.expectedKavrinVersion);
  if (m.expectedKavrinVersion.empty()) {
    return Error("expectedKavrinVersion ist für einen Release-Smoke-Test erforderlich");
  }
  if (m.expectedKavrinVersion.size() > 32) return Error("expectedKavrinVersion ist zu lang");
  if (!RE2::FullMatch(m.expectedKavrinVersion, versionPattern())) {
    return Error("expectedKavrinVersion muss die Form Vx.y.z oder Vx.y.z-Tn haben");
  }
  if (m.maxDownloadsPerCollection == 0) m.maxDownloadsPerCollection = kSmokeMaxDownloadsPerCollection;
  if (m.maxDownloadsPerCollection < 1 || m.maxDownloadsPerCollection > kSmokeMaxDownloadsPerCollection) {
    return Error(
        fmt::format("maxDownloadsPerCollection muss zwischen 1 und {} liegen", kSmokeMaxDownloadsPerCollection));
  }
  if (m.tests.size() > static_cast<std::size_t>(kSmokeMaxTests)) {
    return Error(fmt::format("Smoke-Test-Manifest darf höchstens {} Tests enthalten", kSmokeMaxTests));
  }
  // Holds the normalised names, so "yt-dlp" beside "yt_dlp" is refused as a duplicate although the
  // two keys differ in the map.
  std::set<std::string> components;
  for (const auto& [key, value] : m.expectedComponentVersions) {
    const std::string name = normalizeSmokeComponentName(key);
    if (!oneOf(name, {"ytdlp", "ffmpeg", "ffprobe", "deno"})) {
      return Error("unbekannte Komponente in expectedComponentVersions: " + key);
    }
    if (!components.insert(name).second) {
      return Error("Komponente ist in expectedComponentVersions mehrfach oder als Alias vorhanden: " + key);
    }
    if (trimSpace(value).empty()) return Error(fmt::format("erwartete Version für {} darf nicht leer sein", key));
  }
  std::set<std::string> ids;
  int enabled = 0;
  std::int64_t planned = 0;
  for (std::size_t i = 0; i < m.tests.size(); ++i) {
    SmokeTestCase& test = m.tests[i];
    test.id = lowerTrimmed(test.id);
    // The message gives the test's position counted from 1, as an invalid ID is no use for naming
    // it.
    if (!RE2::FullMatch(test.id, testIdPattern())) return Error(fmt::format("Test {} hat eine ungültige ID", i + 1));
    // Compared after lower-casing, so "Zdf" and "zdf" collide. Skipped tests take part too,
    // because this comes before the skip.
    if (!ids.insert(test.id).second) return Error("Test-ID ist doppelt vorhanden: " + test.id);
    if (test.skip) {
      // Not normalised: its words stay as written, and only a word as it
      // stands (in any case) names what labels the test.
      const auto asWritten = [](std::string_view word) { return trimSpace(word).size() == word.size(); };
      test.kind = asWritten(test.kindWord) ? smokeTestKindOf(test.kindWord) : std::nullopt;
      test.mode = asWritten(test.modeWord) ? smokeTestModeOf(test.modeWord) : std::nullopt;
      continue;
    }
    if (auto error = normalizeAndValidateSmokeTest(test)) {
      return error->wrap(fmt::format("Test {}: {}", test.id, error->message()));
    }
    ++enabled;
    // Skipped tests never get here. A single video and a collection with a maximum of 2 add up to
    // 3.
    planned += smokePlannedDownloads(test, m.maxDownloadsPerCollection);
  }
  // With localOnly no test may be enabled, and without it at least one must be. A manifest whose
  // tests are all skipped is therefore valid only with localOnly.
  if (m.localOnly && enabled > 0) return Error("localOnly darf keine aktivierten Live-Tests enthalten");
  if (!m.localOnly && enabled == 0) return Error("Smoke-Test-Manifest enthält keinen aktivierten Test");
  if (planned > kSmokeMaxDownloadsPerRun) {
    return Error(fmt::format("Smoke-Test-Manifest plant höchstens {} Downloads; erlaubt sind maximal {} pro Lauf",
                             planned, kSmokeMaxDownloadsPerRun));
  }
  return std::nullopt;
}

// On failure the error is set and the manifest is not filled in. The hash is there as soon as the
// file was read, even when decoding or validation then fails.
SmokeManifestLoad loadSmokeManifestWithHash(std::string_view path) {
  SmokeManifestLoad out;
  const std::string cleaned = cleanPath(trimSpace(path));
  // A path that cleans to "." names the current folder and not a file.
  if (trimSpace(path).empty() || cleaned == ".") {
    out.error = Error("ungültiger Manifestpfad");
    return out;
  }
  if (!hasJsonExtension(cleaned)) {
    out.error = Error("Smoke-Test-Manifest muss eine JSON-Datei sein");
    return out;
  }
  auto bytes = readManifestBytes(cleaned);
  if (!bytes) {
    out.error = bytes.error();
    return out;
  }
  // Hash and decoding use the same buffer, so both describe the same content even if the file
  // changes meanwhile. Defaults filled in later do not affect the hash.
  out.sha256 = sha256Hex(*bytes);
  SmokeManifest manifest;
  if (auto error = decodeSmokeManifest(*bytes, manifest)) {
    out.error = *error;
    return out;
  }
  if (auto error = validateSmokeManifest(&manifest)) {
    out.error = *error;
    return out;
  }
  // Moved out only after validation, so a caller never receives a manifest that was decoded but
  // not accepted.
  out.manifest = std::move(manifest);
  return out;
}

}  // namespace kavrin
