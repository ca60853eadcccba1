#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

// What the report's "[UPDATE CACHE]" section shows of the update check's
// remembered outcome: a few normalised facts, never the stored message or
// any other free text.
struct DiagnosticUpdateInfo {
  // "loaded", "not-found", "unreadable", "unavailable" or "invalid".
  std::string cacheState = "not-found";
  std::string lastCheckUTC;               // RFC 3339 UTC or "unknown"
  std::string lastResult = "never-checked";  // a result word
  std::string latestVersionSeen;           // a plain version text or empty
  std::int64_t latestVersionCode = 0;      // 1..999,999,999 or 0
  bool criticalKnown = false;
  bool critical = false;
  std::int64_t criticalBelowVersionCode = 0;  // 1..999,999,999 or 0
};

// Reads "update_meta.json" without a lock; never fails: a missing, unreadable
// or oversized file (more than 65,536 bytes) gives its state and no facts.
DiagnosticUpdateInfo readDiagnosticUpdateInfo();

// The facts of one file's bytes. The reader takes the writer's keys and a
// few aliases, each only with a value of the expected type and range.
DiagnosticUpdateInfo parseDiagnosticUpdateInfo(std::string_view bytes);

// The result word in lower case when it is one of the known words, else
// "unknown".
std::string diagnosticUpdateResult(std::string_view text);

// The trimmed text when it is at most 64 bytes of digits, ".", "-" and "+"
// (a leading "v" or "V" allowed), else empty.
std::string diagnosticVersionValue(std::string_view text);

void writeDiagnosticUpdate(std::string& out, const DiagnosticUpdateInfo& info);

}  // namespace kavrin
