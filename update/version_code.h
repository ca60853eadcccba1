#pragma once

#include <cstdint>
#include <string_view>

namespace kavrin {

// The whole decimal number of a trimmed text of ASCII digits; 0 for an
// empty text, any other character, or a number too large for an int (a
// number that does not fit is as unreadable as one that is no number).
int atoiSafe(std::string_view text);

// The version code of "1.9.24", "V1.9.24" or "v1.9.24": one leading "V",
// then one leading "v" dropped, trimmed, exactly three dot-separated numbers
// with minor and patch at most 99, major * 10000 + minor * 100 + patch. 0
// for anything else (also for a code that would not fit an int).
int versionCodeFromString(std::string_view version);

// A version as an appcast writes it: with a dot it is a version text,
// without one a plain build number (10925 counts as that code).
int sparkleVersionCode(std::string_view text);

}  // namespace kavrin
