#pragma once

#include <string>
#include <string_view>

#include "shell/unicode_text.h"  // isUnicodeSpace, equalFoldText, toValidUTF8

namespace kavrin {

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

}  // namespace kavrin
