#pragma once

// Readers of the JSON records the page sends (download requests, preview
// requests): absent and null keys keep the zero value; a value of the wrong
// type is refused with "<record>: \"key\" muss ... sein". Each returns the
// error text, empty on success.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace kavrin {

std::string readTextField(const Json& obj, const char* key, std::string& out, std::string_view record);
std::string readBoolField(const Json& obj, const char* key, bool& out, std::string_view record);
std::string readOptionalBoolField(const Json& obj, const char* key, std::optional<bool>& out,
                                  std::string_view record);
// Whole numbers: a page double that is exactly an integer counts, fractions
// and values beyond int64 are refused.
std::string readWholeField(const Json& obj, const char* key, std::int64_t& out, std::string_view record);

}  // namespace kavrin
