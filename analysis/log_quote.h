#pragma once

// How a value is written into a line of the analysis's debug log or the
// self-test's report and messages.

#include <string>
#include <string_view>

namespace kavrin {

// The text in double quotes with backslash escapes for quotes, backslashes,
// control characters, invisible separators and invalid UTF-8 bytes, so one
// value can never look like two.
std::string quoteForLog(std::string_view text);

// "true" or "false".
inline std::string_view boolForLog(bool value) { return value ? "true" : "false"; }

// An error's text, or "<nil>" when there is none.
inline std::string errorForLog(std::string_view errorText) {
  return errorText.empty() ? std::string("<nil>") : std::string(errorText);
}

}  // namespace kavrin
