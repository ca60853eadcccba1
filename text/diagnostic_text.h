#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin {

// The small sanitisers every value from outside the program passes before
// it reaches the diagnostic report, so the report holds only single-line,
// bounded, well-formed UTF-8. All are pure and never fail; invalid UTF-8 in
// their input becomes U+FFFD (or, for tokens, the fallback).

// An RFC 3339 time ("2006-01-02T15:04:05.999999999Z07:00": optional fraction
// of one to nine digits, "Z" or a numeric offset) as the same instant in
// UTC, formatted with the fraction's trailing zeros dropped (none when
// zero) and "Z"; "unknown" for blank or unparsable text.
std::string sanitizedDiagnosticTimestamp(std::string_view text);

// The trimmed, lower-cased value when it is 1 to 40 bytes of a-z, 0-9, "-"
// and "_"; otherwise the fallback unchanged.
std::string sanitizeDiagnosticToken(std::string_view value, std::string_view fallback);

// One line: control characters become blanks, runs of white space one
// blank, the ends trimmed, then cut to `maximum` bytes with "...".
std::string sanitizeDiagnosticValue(std::string_view value, std::int64_t maximum);

// At most `maximum` bytes: the text itself when it fits, else the longest
// valid UTF-8 prefix that leaves room for the suffix, then the suffix (a
// suffix that does not fit is cut itself); empty for a maximum of 0 or less.
std::string truncateDiagnosticUTF8(std::string_view text, std::int64_t maximum, std::string_view suffix);

// A parsed RFC 3339 time: whole seconds since the epoch in UTC and the
// nanoseconds of the fraction. Seconds keep the full range of four-digit
// years, which nanosecond clocks do not.
struct DiagnosticInstant {
  std::chrono::sys_seconds seconds;
  std::int32_t nanos = 0;
  bool operator==(const DiagnosticInstant&) const = default;
};

// Strict RFC 3339: date, "T", time, an optional fraction of one to nine
// digits, and "Z" or "+hh:mm"/"-hh:mm"; the text is not trimmed.
std::optional<DiagnosticInstant> parseDiagnosticRFC3339(std::string_view text);

// The instant in UTC with up to nine fractional digits (trailing zeros
// dropped, no decimal point when zero) and "Z".
std::string formatDiagnosticRFC3339(const DiagnosticInstant& instant);
std::string formatDiagnosticRFC3339(std::chrono::sys_time<std::chrono::nanoseconds> time);

// Whole seconds and "Z" ("2006-01-02T15:04:05Z").
std::string formatDiagnosticRFC3339Seconds(std::chrono::sys_seconds time);

}  // namespace kavrin
