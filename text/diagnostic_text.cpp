/*
 * Parses and reformats times, and cuts or replaces free text, so that it fits a diagnostic report.
 * A timestamp goes through the strict parser, becomes a UTC instant and is written again from
 * that, so none of the input's own characters are passed on. Tokens are accepted whole or replaced
 * by the fallback, while values are repaired, collapsed to one line and then truncated. The
 * functions share no state.
 */
#include "text/diagnostic_text.h"

#include <fmt/format.h>

#include "text/rfc3339.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

using namespace std::chrono;

// Reads exactly `count` digits, checking the length before it touches the text. On failure `value`
// may be unset or half built, so callers use it only after true.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

std::string formatFromParts(sys_seconds secs, std::int32_t nanos) {
  return formatRfc3339(secs.time_since_epoch().count(), nanos, TimeFraction::trimmed);
}

}  // namespace

std::optional<DiagnosticInstant> parseDiagnosticRFC3339(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The order matters: the size test stands before the first direct index, and 20 is the length of
  // the shortest accepted form, "2006-01-02T15:04:05Z".
  if (!digitsAt(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digitsAt(s, 5, 2, mo) || s[7] != '-' ||
      !digitsAt(s, 8, 2, d) || s[10] != 'T' || !digitsAt(s, 11, 2, h) || s[13] != ':' || !digitsAt(s, 14, 2, mi) ||
      s[16] != ':' || !digitsAt(s, 17, 2, sec)) {
    return std::nullopt;
  }
  // A leap second written as :60 is refused too.
  if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Must come before the conversion to days below, which would carry February 30 over into March.
  if (!date.ok()) return std::nullopt;

  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    const std::size_t count = pos - start;
    if (count == 0 || count > 9) return std::nullopt;
    // Pads on the right to nine digits: ".5" becomes 500000000. The largest result, 999999999,
    // fits in 32 bits.
    for (std::size_t i = 0; i < 9; ++i) {
      nanos = nanos * 10 + (i < count ? s[start + i] - '0' : 0);
    }
  }
  if (pos >= s.size()) return std::nullopt;
  seconds offset{0};
  if (s[pos] == 'Z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digitsAt(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digitsAt(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = hours(oh) + minutes(om);
    if (s[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const sys_seconds local = sys_days(date) + hours(h) + minutes(mi) + seconds(sec);
  // An offset says how far local time is ahead of UTC, so it is subtracted: 10:15:02+01:00 is
  // 09:15:02Z. Offsets are whole minutes and leave the fraction alone.
  return DiagnosticInstant{local - offset, nanos};
}

std::string formatDiagnosticRFC3339(const DiagnosticInstant& instant) {
  return formatFromParts(instant.seconds, instant.nanos);
}

std::string formatDiagnosticRFC3339(sys_time<nanoseconds> time) {
  // Rounds down rather than toward zero, so the rest is never negative: half a second before the
  // epoch is second -1 plus 500000000 nanoseconds.
  const auto secs = floor<seconds>(time);
  return formatFromParts(secs, static_cast<std::int32_t>((time - secs).count()));
}

std::string formatDiagnosticRFC3339Seconds(sys_seconds time) { return formatFromParts(time, 0); }

std::string sanitizedDiagnosticTimestamp(std::string_view text) {
  const std::string_view trimmed = trimView(text);
  if (trimmed.empty()) return "unknown";
  auto instant = parseDiagnosticRFC3339(trimmed);
  if (!instant) return "unknown";
  return formatDiagnosticRFC3339(*instant);
}

std::string sanitizeDiagnosticToken(std::string_view value, std::string_view fallback) {
  // Unicode lower-casing, so a sign that lower-cases to an ASCII letter is
  // judged by what it becomes; invalid bytes become U+FFFD and so fail.
  const std::string lowered = toLowerText(trimView(value));
  // The limit counts bytes after lower-casing, which can change a text's length.
  if (lowered.empty() || lowered.size() > 40) return std::string(fallback);
  for (char c : lowered) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::string(fallback);
  }
  return lowered;
}

std::string sanitizeDiagnosticValue(std::string_view value, std::int64_t maximum) {
  std::string text = toValidUTF8(trimView(value));
  // Going byte by byte cannot damage a longer character, as all bytes of a multi-byte UTF-8
  // sequence are 0x80 or more. The blanks made here are collapsed before the cut, so they use up
  // no room.
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return truncateDiagnosticUTF8(collapseWhiteSpace(text), maximum, "...");
}

std::string truncateDiagnosticUTF8(std::string_view text, std::int64_t maximum, std::string_view suffix) {
  if (maximum <= 0) return {};
  const auto max = static_cast<std::size_t>(maximum);
  if (text.size() <= max) return std::string(text);
  // Also keeps the subtraction below from wrapping around, since the suffix is shorter than the
  // maximum from here on.
  if (suffix.size() >= max) return std::string(suffix.substr(0, max));
  // The longest prefix that is valid UTF-8 as a whole: walk whole code
  // points from the start and stop at the first invalid byte or at the room.
  const std::size_t room = max - suffix.size();
  std::size_t keep = 0;
  while (keep < text.size()) {
    const DecodedRune r = decodeRuneAt(text, keep);
    if (!r.valid || keep + r.length > room) break;
    keep += r.length;
  }
  std::string out(text.substr(0, keep));
  out.append(suffix);
  return out;
}

}  // namespace kavrin
