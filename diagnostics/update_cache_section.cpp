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

using Keys = std::initializer_list<const char*>;

// The first key whose value is a non-blank string, trimmed. A null reads as
// the empty text and so is passed over.
std::string jsonString(const Json& doc, Keys keys) {
  for (const char* key : keys) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) continue;
    std::string value = trimSpace(it->get_ref<const std::string&>());
    if (!value.empty()) return value;
  }
  return {};
}

std::string jsonTimestamp(const Json& doc, Keys keys) {
  return sanitizedDiagnosticTimestamp(jsonString(doc, keys));
}

// The first key holding a JSON integer (no fraction, no exponent) in
// 1..999,999,999; 0 when none does.
std::int64_t jsonPositiveInt(const Json& doc, Keys keys) {
  for (const char* key : keys) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) continue;
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      if (v >= 1 && v <= static_cast<std::uint64_t>(kMaxVersionCode)) return static_cast<std::int64_t>(v);
      continue;
    }
    const auto v = it->get<std::int64_t>();
    if (v >= 1 && v <= kMaxVersionCode) return v;
  }
  return 0;
}

// The first key holding a boolean (a null counts as false).
std::optional<bool> jsonBool(const Json& doc, Keys keys) {
  for (const char* key : keys) {
    auto it = doc.find(key);
    if (it == doc.end()) continue;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_null()) return false;
  }
  return std::nullopt;
}

}  // namespace

std::string diagnosticUpdateResult(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kWords = {
      "error",       "loaded",      "invalid",       "not-found",       "unreadable",
      "up-to-date",  "unavailable", "never-checked", "update-available"};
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
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' ||
                    (i == 0 && (c == 'v' || c == 'V'));
    if (!ok) return {};
  }
  return std::string(value);
}

DiagnosticUpdateInfo parseDiagnosticUpdateInfo(std::string_view bytes) {
  DiagnosticUpdateInfo info;
  info.cacheState = "invalid";
  info.lastResult = "unknown";
  // Damaged bytes inside a string must not make the whole file unreadable.
  Json doc = parseJsonText(toValidUTF8(bytes));
  if (doc.is_null()) {
    doc = Json::object();  // the literal null: an object without keys
  } else if (!doc.is_object()) {
    return info;
  }
  info.cacheState = "loaded";
  info.lastCheckUTC = jsonTimestamp(doc, {"lastCheckUtc", "checkedAtUtc"});
  info.lastResult = diagnosticUpdateResult(jsonString(doc, {"lastResult", "result"}));
  info.latestVersionSeen =
      diagnosticVersionValue(jsonString(doc, {"lastVersionSeen", "latestVersion", "version"}));
  info.latestVersionCode = jsonPositiveInt(doc, {"lastVersionCode", "latestCode", "versionCode"});
  info.criticalBelowVersionCode =
      jsonPositiveInt(doc, {"criticalBelowVersionCode", "lastCriticalBelowVersionCode"});

  if (info.lastResult == "up-to-date") {
    info.criticalKnown = true;
    info.critical = false;
  } else if (info.lastResult == "update-available") {
    if (info.criticalBelowVersionCode > 0) {
      info.criticalKnown = true;
      info.critical = info.criticalBelowVersionCode > kAppVersionCode;
    } else if (auto flag = jsonBool(doc, {"lastCritical", "critical", "lastMandatory", "mandatory"})) {
      info.criticalKnown = true;
      info.critical = *flag;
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
