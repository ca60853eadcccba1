#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// A value in double quotes with backslashes, double quotes and control
// characters escaped (\n, \t, \x1b, \u0085; bytes that are no UTF-8 as \xNN),
// so a report line always shows where a value begins and ends.
std::string smokeQuoted(std::string_view text);

}  // namespace kavrin
