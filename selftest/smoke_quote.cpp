/*
 * Builds a double-quoted, escaped copy of a text in one pass, decoding a rune at each position and
 * copying printable ones unchanged. Where decoding fails it falls back to the raw byte.
 */
#include "selftest/smoke_quote.h"

#include <fmt/format.h>

#include "text/unicode_text.h"

namespace kavrin {

std::string smokeQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune rune = decodeRuneAt(text, pos);
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    // Advancing one byte lets decoding resume at the very next one. A stray 0xff is written as
    // \xff.
    if (!rune.valid) {
      out += fmt::format("\\x{:02x}", byte);
      pos += 1;
      continue;
    }
    const char32_t cp = rune.cp;
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp < 0x20 || cp == 0x7f) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else if (cp >= 0x80 && cp <= 0x9f) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        } else {
          out.append(text.substr(pos, rune.length));
        }
    }
    pos += rune.length;
  }
  out += '"';
  return out;
}

}  // namespace kavrin
