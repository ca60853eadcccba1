/*
 * Turns scraped text, slugs and image addresses into display-ready values; unusable input gives an
 * empty string, not an error.
 */
#include "analysis/mediathek_text.h"

#include "text/unicode_text.h"

namespace kavrin {

std::string cleanMediathekText(std::string_view text) { return collapseWhiteSpace(text); }

std::string titleFromMediathekSlug(std::string_view slug) {
  std::string spaced(trimView(slug));
  // Replacing single bytes is sound in UTF-8, where a dash byte never occurs inside a longer
  // sequence.
  for (char& c : spaced) {
    if (c == '-') c = ' ';
  }
  std::string words = collapseWhiteSpace(spaced);
  std::string out;
  out.reserve(words.size());
  bool wordStart = true;
  std::size_t pos = 0;
  while (pos < words.size()) {
    // Whole code points are converted, so a word that starts with a multi-byte letter such as "ä"
    // is capitalised too.
    DecodedRune rune = decodeRuneAt(words, pos);
    std::string_view piece(words.data() + pos, rune.length);
    if (piece == " ") {
      out.push_back(' ');
      wordStart = true;
    } else {
      out += wordStart ? toUpperText(piece) : toLowerText(piece);
      wordStart = false;
    }
    pos += rune.length;
  }
  return out;
}

std::string normalizeMediathekImageURL(std::string_view raw, const WebURL* base) {
  std::string text(trimView(raw));
  // The search resumes 3 bytes on, just past the inserted "640", so every placeholder is replaced.
  for (std::size_t at = text.find("{width}"); at != std::string::npos; at = text.find("{width}", at + 3)) {
    text.replace(at, 7, "640");
  }
  if (text.empty()) return {};
  auto parsed = parseWebURL(text);
  if (!parsed) return {};
  WebURL url = base != nullptr ? resolveWebURL(*base, *parsed) : *parsed;
  if (url.hasUserInfo || (url.scheme != "http" && url.scheme != "https") || url.host.empty()) return {};
  return url.toString();
}

}  // namespace kavrin
