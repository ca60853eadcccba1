#include "base/json.h"
#include "base/plain_json_bytes.h"
#include "base/utf8_lead.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace kavrin {
namespace {

// The UTF-16 code unit of "\uXXXX" at `at` (pointing at the backslash), or -1.
int escapedUnitAt(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // text before this is already in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const void* found = std::memchr(text.data() + i, '\\', text.size() - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    const int unit = escapedUnitAt(text, i);
    if (unit < 0) {
      i += 2;  // any other escape, "\\" included, is two characters
      continue;
    }
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnitAt(text, i + 6))) {
      i += 12;
      continue;
    }
    if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
      i += 6;
      continue;
    }
    if (!out) out.emplace().reserve(text.size());
    out->append(text.substr(copied, i - copied));
    out->append("\\ufffd");
    i += 6;
    copied = i;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

namespace {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool isWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Utf8Lead lead = utf8Lead(c);
    if (lead.length == 0) return false;
    const auto length = static_cast<std::size_t>(lead.length);
    if (i + length > text.size()) return false;
    if (byte(i + 1) < lead.low || byte(i + 1) > lead.high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  // One pass over the text: runs of bytes that go over as they are are
  // copied whole; the first byte past ASCII has the whole text checked once.
  enum : unsigned char { kPlain, kEscaped, kWide };
  static constexpr auto kKind = [] {
    std::array<unsigned char, 256> kind{};
    for (int c = 0; c < 256; ++c) {
      kind[c] = c >= 0x80 ? kWide : (c < 0x20 || c == '"' || c == '\\') ? kEscaped : kPlain;
    }
    return kind;
  }();
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t opening = out.size();
  out += '"';
  bool checked = false;   // the text is known to be well-formed UTF-8
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (text.size() - i >= kPlainJsonWordBytes && plainJsonWord(text.data() + i)) i += kPlainJsonWordBytes;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char kind = kKind[c];
    if (kind == kPlain) continue;
    if (kind == kWide) {
      // The replacement of broken bytes is the serialiser's own; such text
      // is rare enough to go through it.
      if (!checked && !isWellFormedUtf8(text)) {
        out.resize(opening);
        out += dumpJson(Json(std::string(text)));
        return;
      }
      checked = true;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void appendJsonNumber(std::string& out, double value) {
  // Both print the shortest text that reads back as the same double; they
  // agree on where the exponent form begins only in this range.
  const double magnitude = std::fabs(value);
  if (!std::isfinite(value) || (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e15))) {
    out += dumpJson(Json(value));
    return;
  }
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

}  // namespace kavrin
