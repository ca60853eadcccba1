/*
 * Walks UTF-8 text one code point at a time to change case, collapse or trim white space and check
 * validity, with utf8proc doing the decoding. The helpers report how many bytes they consumed and
 * the loops advance by that length. ASCII bytes are handled without a library call. Case mapping
 * rewrites broken bytes as U+FFFD, while collapsing and trimming keep the original bytes of what
 * they retain.
 */
#include "analysis/unicode_text.h"

#include <utf8proc.h>

namespace kavrin {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`; an invalid byte gives U+FFFD and length 1.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    length = 1;
    return byte;
  }
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  // Length 1 keeps the caller's loop moving and replaces bad bytes one by one: a cut sequence E2
  // 80 at the end of a text gives two U+FFFD.
  if (n <= 0 || cp < 0) {
    length = 1;
    return kReplacement;
  }
  length = static_cast<std::size_t>(n);
  return static_cast<char32_t>(cp);
}

void appendUtf8(std::string& out, char32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

template <typename Map>
std::string mapText(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    char32_t cp = decodeAt(text, pos, len);
    if (cp < 0x80) {
      // The cast to one byte relies on the map keeping ASCII within ASCII, as lowerCp and upperCp
      // do; a map that left that range would lose bits here.
      out.push_back(static_cast<char>(map(cp)));
    } else {
      appendUtf8(out, map(cp));
    }
    pos += len;
  }
  return out;
}

char32_t lowerCp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

char32_t upperCp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

bool spaceAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {  // the common case, without a call
    length = 1;
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
  }
  return isUnicodeSpace(decodeAt(text, pos, length));
}

}  // namespace

std::string toLowerText(std::string_view text) { return mapText(text, lowerCp); }

std::string toUpperText(std::string_view text) { return mapText(text, upperCp); }

std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool pendingBlank = false;
  while (pos < text.size()) {
    std::size_t len = 1;
    if (spaceAt(text, pos, len)) {
      // White space before the first piece sets nothing, and a blank still pending at the end is
      // never written, so " a  b " becomes "a b".
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) out.push_back(' ');
      pendingBlank = false;
      out.append(text.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

std::string_view trimView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len = 1;
  while (begin < text.size() && spaceAt(text, begin, len)) begin += len;
  // From the end backwards, one code point at a time, so a long text is not
  // walked in full.
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to the lead byte, since a code point takes
    // up to four bytes, and never before `begin`.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The decoded code point must end exactly at `end`. If a stray continuation byte follows a
    // space, the decoded length falls short and trimming stops, so the stray byte is kept.
    if (!spaceAt(text, start, len) || start + len != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    // Calls the library directly because decodeAt returns U+FFFD for a broken byte and for a real
    // U+FFFD in the text alike, and the latter is valid.
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kavrin
