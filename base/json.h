#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavrin {

// Page payloads keep the field order they were built in.
using Json = nlohmann::ordered_json;

// The text with every \u escape of a lone UTF-16 surrogate (a high one not
// followed by a low one, or a low one alone) replaced by \ufffd; nullopt when
// there is none. JavaScript's JSON.stringify writes such escapes for strings
// that hold half a surrogate pair, which the parser would refuse whole.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text);

// Parses without throwing; a discarded value means the text was not JSON.
// A lone surrogate in a string reads as U+FFFD.
inline Json parseJsonText(std::string_view text) {
  if (auto repaired = replaceLoneSurrogateEscapes(text)) {
    return Json::parse(repaired->begin(), repaired->end(), nullptr, /*allow_exceptions=*/false);
  }
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// Serialises text that may hold invalid UTF-8 (tool output) without throwing:
// invalid bytes become U+FFFD.
inline std::string dumpJson(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Append `text` as a JSON string, and a double as a JSON number, exactly as
// dumpJson writes them. For payloads sent so often (download progress) that
// building a Json value first would cost more than the work they report.
void appendJsonString(std::string& out, std::string_view text);
void appendJsonNumber(std::string& out, double value);

// The largest integer a JavaScript number holds exactly (2^53-1): no
// integer sent to the page lies beyond it.
inline constexpr std::int64_t kMaxPageInteger = (std::int64_t{1} << 53) - 1;

// Page payloads leave optional fields out when they are empty, zero or false.
inline void putText(Json& out, const char* key, const std::string& value) {
  if (!value.empty()) out[key] = value;
}
inline void putFlag(Json& out, const char* key, bool value) {
  if (value) out[key] = true;
}
// A count beyond what the page can hold exactly is left out like an
// unknown one.
inline void putCount(Json& out, const char* key, std::int64_t value) {
  if (value != 0 && value <= kMaxPageInteger && value >= -kMaxPageInteger) out[key] = value;
}

}  // namespace kavrin
