/*
 * Turns a text into one quoted token by walking it rune by rune: visible runes are copied as they
 * are, while quotes, backslashes, invisible runes and undecodable bytes become escapes.
 */
#include "analysis/log_quote.h"

#include <fmt/format.h>

#include "text/unicode_text.h"

namespace kavrin {

namespace {

// Code points that print nothing visible (or break lines) and are escaped.
bool invisible(char32_t cp) {
  if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) return true;
  if (cp != U' ' && isUnicodeSpace(cp)) return true;
  // Zero-width characters, direction marks and overrides, the byte order mark and the soft hyphen.
  return (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xfeff || cp == 0xad;
}

}  // namespace

std::string quoteForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedRune r = decodeRuneAt(text, pos);
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
      // Skips a single byte, so decoding resumes right behind it and valid text after a bad byte
      // survives.
      pos += 1;
      continue;
    }
    const char32_t cp = r.cp;
    switch (cp) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      default:
        if (!invisible(cp)) {
          out.append(text.substr(pos, r.length));
        } else if (cp < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
        } else {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        }
    }
    pos += r.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace kavrin
