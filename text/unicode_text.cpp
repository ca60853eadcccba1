/*
 * Reads UTF-8 one code point at a time and builds comparison, case mapping, trimming and
 * normalisation on that step. Most functions loop over decodeRuneAt or a thin wrapper of it and
 * advance by the length it reports, which is at least 1, so damaged input cannot stall them. They
 * differ in what becomes of an invalid byte: toValidUTF8, normalizeNFC and the case mappings
 * replace it, dropInvalidUTF8 removes it, and trimming and collapseWhiteSpace keep it as it was.
 * utf8proc supplies the Unicode tables.
 */
#include "text/unicode_text.h"

#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace kavrin {

// The position must lie inside the text. Callers have to test valid, because an invalid byte
// leaves cp at 0, the same value as a real NUL.
DecodedRune decodeRuneAt(std::string_view text, std::size_t pos) {
  DecodedRune r;
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    r.cp = c;
    r.valid = true;
    return r;
  }
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                            static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
  if (n <= 0 || cp < 0) return r;  // invalid byte: length 1
  r.cp = static_cast<char32_t>(cp);
  r.valid = true;
  r.length = static_cast<std::size_t>(n);
  return r;
}

void appendRune(std::string& out, char32_t cp) {
  // Four bytes hold the longest UTF-8 form of a code point.
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool isUnicodeSpace(char32_t cp) {
  if (cp <= 0xFF) {
    return cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == ' ' || cp == 0x85 || cp == 0xA0;
  }
  if (cp >= 0x2000 && cp <= 0x200A) return true;
  return cp == 0x1680 || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

char32_t simpleCaseFold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  utf8proc_int32_t seq[4];
  utf8proc_int32_t boundary = 0;
  // The Kelvin sign folds to the single character "k" and returns just below. Capital sharp s
  // (U+1E9E) expands to "ss", so n is 2 and the lower-case mapping at the end gives U+00DF.
  auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), seq, 4, UTF8PROC_CASEFOLD, &boundary);
  // A one-character full folding is the common (status C) folding.
  if (n == 1) return static_cast<char32_t>(seq[0]);
  // Characters whose full folding expands: the simple folding, where one
  // exists, is the simple lower-case mapping, except for these.
  switch (cp) {
    case 0x0130:
      return cp;       // dotted capital I folds only in Turkic text
    case 0xFB05:
      return 0xFB06;   // long s t ligature
    case 0x1FD3:
      return 0x0390;   // iota with dialytika and oxia
    case 0x1FE3:
      return 0x03B0;   // upsilon with dialytika and oxia
    default:
      break;
  }
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

bool equalFoldText(std::string_view a, std::string_view b) {
  // Each text has its own index because equal characters can differ in size: the Kelvin sign takes
  // three bytes, "k" only one. For the same reason the sizes cannot be compared up front.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    auto ra = decodeRuneAt(a, i);
    auto rb = decodeRuneAt(b, j);
    if (!ra.valid || !rb.valid) {
      if (ra.valid != rb.valid || a[i] != b[j]) return false;
    } else if (ra.cp != rb.cp && simpleCaseFold(ra.cp) != simpleCaseFold(rb.cp)) {
      return false;
    }
    i += ra.length;
    j += rb.length;
  }
  // Both texts must be used up, otherwise a prefix such as ".mp" would equal ".mp4".
  return i == a.size() && j == b.size();
}

std::string toValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto r = decodeRuneAt(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += r.length;
  }
  return out;
}

std::string dropInvalidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto r = decodeRuneAt(text, i);
    if (r.valid) out.append(text.substr(i, r.length));
    i += r.length;
  }
  return out;
}

std::string normalizeNFC(std::string_view text) {
  std::string valid = toValidUTF8(text);
  if (valid.empty()) return valid;
  utf8proc_uint8_t* mapped = nullptr;
  // The length is passed explicitly, so an embedded NUL is an ordinary
  // character and does not end the text.
  auto n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), static_cast<utf8proc_ssize_t>(valid.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  // utf8proc allocates the result with malloc, so free has to release it. Taking ownership before
  // the check covers both returns.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(mapped, &std::free);
  // On failure the text comes back without composition but still as valid UTF-8, which
  // cleanFilenameSegment relies on when it decodes without testing valid.
  if (n < 0 || mapped == nullptr) return valid;
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
}

namespace {

// Decodes one code point at `pos`; an invalid byte gives U+FFFD and length 1.
char32_t decodeAt(std::string_view text, std::size_t pos, std::size_t& length) {
  DecodedRune r = decodeRuneAt(text, pos);
  length = r.length;
  return r.valid ? r.cp : char32_t{0xFFFD};
}

// The map must turn ASCII into ASCII, since that branch writes a single byte. Other characters may
// change their length, as when the Kelvin sign becomes "k".
template <typename Map>
std::string mapText(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    char32_t cp = decodeAt(text, pos, len);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(map(cp)));
    } else {
      appendRune(out, map(cp));
    }
    pos += len;
  }
  return out;
}

// Lower-casing is not folding: final sigma (U+03C2) stays as it is here, while simpleCaseFold
// turns it into U+03C3. Comparing lower-cased texts can therefore differ from equalFoldText.
char32_t lowerCp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

char32_t upperCp(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

// An invalid byte is decoded as U+FFFD, which is no white space, so it ends a run and is never
// trimmed.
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

// The result points into the caller's text and must not outlive it.
std::string_view trimView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t len = 1;
  while (begin < text.size() && spaceAt(text, begin, len)) begin += len;
  // From the end backwards, one code point at a time, so a long text is not
  // walked in full.
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to the start of the last character. For
    // U+3000, stored as E3 80 80, that is two steps.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The length check stops at stray bytes: in C2 A0 80 the no-break space covers only two of the
    // three bytes, so nothing is cut.
    if (!spaceAt(text, start, len) || start + len != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string trimSpace(std::string_view text) { return std::string(trimView(text)); }

bool isValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // ASCII, NUL included, is accepted without a library call, and empty text counts as valid.
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) return false;
    pos += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kavrin
