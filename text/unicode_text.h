#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Code-point level text primitives shared by every subsystem: decoding,
// white space, case mapping and folding, trimming, validation and NFC. Everything works on UTF-8 by code point, never
// byte by byte.

// One decoded code point: `cp` is -1 for an invalid byte, which then counts
// as a unit of length 1.
struct DecodedRune {
  char32_t cp = 0;
  bool valid = false;
  std::size_t length = 1;
};
DecodedRune decodeRuneAt(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point.
void appendRune(std::string& out, char32_t cp);

// Unicode white space (the White_Space property: tab to carriage return,
// blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool isUnicodeSpace(char32_t cp);

// Unicode simple case folding of one code point (CaseFolding.txt status C
// and S; the Turkic-only mappings are not used).
char32_t simpleCaseFold(char32_t cp);

// Equality without regard to case under simple case folding. Invalid bytes
// compare only with the identical byte.
bool equalFoldText(std::string_view a, std::string_view b);

// Every invalid byte replaced with U+FFFD; valid text is returned unchanged.
std::string toValidUTF8(std::string_view text);

// Every invalid byte and every incomplete sequence dropped.
std::string dropInvalidUTF8(std::string_view text);

// Unicode normalisation form C; invalid bytes become U+FFFD first.
std::string normalizeNFC(std::string_view text);

// Lower- and upper-case by simple case mapping, code point by code point.
// Bytes that are not valid UTF-8 become U+FFFD, so a damaged apostrophe in
// tool output turns into the replacement character the error rules expect.
std::string toLowerText(std::string_view text);
std::string toUpperText(std::string_view text);

// Splits at runs of white space and joins the pieces with one blank, so the
// ends are trimmed and inner runs collapse.
std::string collapseWhiteSpace(std::string_view text);

// White space removed at both ends (no copy).
std::string_view trimView(std::string_view text);

// True when the text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// Leading and trailing white space (ASCII and Unicode) removed, as a copy.
std::string trimSpace(std::string_view text);

}  // namespace kavrin
