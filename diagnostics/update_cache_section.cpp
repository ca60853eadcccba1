/*
 * Turns the update check's stored record into a short text section of a diagnostic report.
 * readDiagnosticUpdateInfo fetches the bytes and names the failure when it gets none, and
 * parseDiagnosticUpdateInfo reduces the bytes to normalised facts. writeDiagnosticUpdate then
 * renders such a record and filters its texts once more, so a record filled by other means is held
 * to the same form. No state is kept between calls.
 */
#include "diagnostics/update_cache_section.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/json.h"
#include "base/version.h"
#include "diagnostics/privacy_sanitizer.h"
#include "text/diagnostic_text.h"
#include "text/unicode_text.h"
#include "update/update_meta.h"

namespace kavrin {
namespace {

constexpr std::size_t kMaxFileBytes = 65'536;

}  // namespace

std::string diagnosticUpdateResult(std::string_view text) {
  // Holds cache states as well as check results, because writeDiagnosticUpdate sends the cache
  // state through the same list. A new state word has to be added here too, or the report prints
  // it as "unknown".
  static constexpr std::array<std::string_view, 9> kWords = {"error",       "loaded",        "invalid",
                                                             "not-found",   "unreadable",    "up-to-date",
                                                             "unavailable", "never-checked", "update-available"};
  const std::string word = toLowerText(trimView(text));
  for (auto known : kWords) {
    if (word == known) return word;
  }
  return "unknown";
}

std::string diagnosticVersionValue(std::string_view text) {
  const std::string_view value = trimView(text);
  if (value.empty() || value.size() > 64) return {};
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // The index test admits the letter at the front only: "V1.9.25" passes, "1v" does not. One
    // refused character drops the whole text, so "1.9.25-beta" is not cut down to a version that
    // was never stored.
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || (i == 0 && (c == 'v' || c == 'V'));
    if (!ok) return {};
  }
  return std::string(value);
}

DiagnosticUpdateInfo parseDiagnosticUpdateInfo(std::string_view bytes) {
  DiagnosticUpdateInfo info;
  // Set before decoding so that the early return already carries both words; the struct's
  // defaults, "not-found" and "never-checked", would be untrue once bytes were read.
  info.cacheState = "invalid";
  info.lastResult = "unknown";
  auto stored = decodeUpdateMeta(bytes);
  if (!stored) return info;
  const UpdateMeta& meta = stored->meta;
  info.cacheState = "loaded";
  info.lastCheckUTC = sanitizedDiagnosticTimestamp(meta.lastCheckUtc);
  if (meta.lastResult != UpdateMetaResult::none) info.lastResult = std::string(wireWord(meta.lastResult));
  info.latestVersionSeen = diagnosticVersionValue(meta.lastVersionSeen);
  info.latestVersionCode = meta.lastVersionCode;
  info.criticalBelowVersionCode = meta.criticalBelowVersionCode;

  if (meta.lastResult == UpdateMetaResult::upToDate) {
    info.criticalKnown = true;
    info.critical = false;
  } else if (meta.lastResult == UpdateMetaResult::updateAvailable) {
    // The threshold outranks the flag, and the comparison is strict: with installed code 10924, a
    // threshold of 10925 is critical and 10924 is not. Without a threshold the stored flag
    // decides, and without that a known version code counts as not critical. With none of the
    // three, criticalKnown stays false and the report prints "unknown".
    if (info.criticalBelowVersionCode > 0) {
      info.criticalKnown = true;
      info.critical = info.criticalBelowVersionCode > kAppVersionCode;
    } else if (stored->criticalFlag) {
      info.criticalKnown = true;
      info.critical = *stored->criticalFlag;
    } else if (info.latestVersionCode > 0) {
      info.criticalKnown = true;
      info.critical = false;
    }
  }
  return info;
}

DiagnosticUpdateInfo readDiagnosticUpdateInfo() {
  DiagnosticUpdateInfo info;
  auto path = updateMetaPath();
  if (!path) {
    info.cacheState = "unavailable";
    return info;
  }
  auto bytes = readSmallFile(path->string(), static_cast<std::int64_t>(kMaxFileBytes));
  if (!bytes) {
    // ENOENT passes both tests and so keeps the default "not-found". On each of these failures
    // lastResult stays "never-checked", since the parser is not reached.
    if (bytes.error().has(std::errc::file_too_large)) {
      info.cacheState = "invalid";
    } else if (bytes.error().systemErrno() != ENOENT) {
      info.cacheState = "unreadable";
    }
    return info;
  }
  return parseDiagnosticUpdateInfo(*bytes);
}

void writeDiagnosticUpdate(std::string& out, const DiagnosticUpdateInfo& info) {
  auto orUnknown = [](std::string_view v) {
    std::string t = sanitizeDiagnosticReportValue(v, 64);
    return t.empty() ? std::string("unknown") : t;
  };
  out += "\n[UPDATE CACHE]\n";
  out += "Installed version: " + formatAppDisplayVersion(kAppVersion, kAppTestRevision) + "\n";
  out += fmt::format("Installed base version: {}\n", kAppVersion);
  out += fmt::format("Installed version code: {}\n", kAppVersionCode);
  out += "Cache state: " + diagnosticUpdateResult(info.cacheState) + "\n";
  out += "Last check UTC: " + orUnknown(info.lastCheckUTC) + "\n";
  out += "Last check result: " + orUnknown(info.lastResult) + "\n";
  out += "Latest version seen: " + orUnknown(info.latestVersionSeen) + "\n";
  out += info.latestVersionCode > 0 ? fmt::format("Latest version code: {}\n", info.latestVersionCode)
                                    : std::string("Latest version code: unknown\n");
  out += info.criticalKnown ? fmt::format("Critical update: {}\n", info.critical)
                            : std::string("Critical update: unknown\n");
  if (info.criticalBelowVersionCode > 0) {
    out += fmt::format("Critical below version code: {}\n", info.criticalBelowVersionCode);
  }
  out += "Network request performed for this section: false\n";
}

}  // namespace kavrin
