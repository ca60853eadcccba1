#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kavrin {

// The cleaners below decide what automatically made file names and embedded
// tag values may contain. They are pure, work on UTF-8 by code point and
// never fail; an empty result means nothing usable is left and the caller
// falls back. Invalid UTF-8 bytes come out as U+FFFD.

// Light clean-up of a metadata value: trimmed, inner white-space runs (line
// breaks included) become one blank, backslashes become slashes.
std::string cleanEmbeddedMetadataValue(std::string_view value);
// The first candidate that is not empty once cleaned with
// cleanEmbeddedMetadataValue ("" when none is).
std::string firstCleanedMetadata(std::initializer_list<std::string_view> candidates);

// Direction controls (embeddings, overrides, isolates and the marks
// U+200E, U+200F, U+061C) reorder how the text around them is drawn: a
// name holding them reads unlike the file it is, so names never keep them.
bool isBidiControl(char32_t cp);
// The text without direction controls, every other byte as it was.
std::string withoutBidiControls(std::string_view value);

// One safe file-name part: NFC, ": " becomes " - ", characters that file
// systems refuse become "-", control and direction characters are dropped, blanks are
// collapsed, " .-" trimmed, and reserved device names get a "_" after the
// stem ("con.txt" -> "con_.txt").
std::string cleanFilenameSegment(std::string_view value);

// The optional compatibility filter: typographic dashes and quotation marks
// to ASCII, and everything that is neither a letter, number, mark nor
// printable ASCII to a blank; trimmed of " .-_".
std::string cleanFilenameCompatibilityText(std::string_view value);

// One automatic name part: the value (trimmed, optionally through the
// compatibility filter, then cleanFilenameSegment); when that is empty the
// fallback the same way, "" included.
std::string sanitizeAutomaticFilenameSegment(std::string_view value, std::string_view fallback, bool compatibility);

}  // namespace kavrin
