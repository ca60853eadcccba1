#pragma once

// Tests that read the project's own sources line by line (the include
// floors, where children start) look at a line's code alone.

#include <string>
#include <string_view>

namespace kavrin::testing {

// The code of a line: its comments and the texts in double quotes left out.
inline std::string codeOfLine(std::string_view line) {
  std::string out;
  bool inText = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inText) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
      continue;
    }
    if (c == '"')
      inText = true;
    else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
      break;
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace kavrin::testing
