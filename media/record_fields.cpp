/*
 * Reads single members of a JSON object into typed variables, one function for each kind of value.
 * Each looks the key up, returns early without touching the output when it is absent or null, and
 * otherwise checks the type before assigning. An error therefore also leaves the output as it was.
 */
#include "media/record_fields.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace kavrin {

namespace {

std::string typeError(std::string_view record, std::string_view key, std::string_view want) {
  return fmt::format("{}: \"{}\" muss {} sein", record, key, want);
}

}  // namespace

std::string readTextField(const Json& obj, const char* key, std::string& out, std::string_view record) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return typeError(record, key, "ein Text");
  out = it->get<std::string>();
  return {};
}

std::string readBoolField(const Json& obj, const char* key, bool& out, std::string_view record) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return typeError(record, key, "ein Wahrheitswert");
  out = it->get<bool>();
  return {};
}

std::string readOptionalBoolField(const Json& obj, const char* key, std::optional<bool>& out,
                                  std::string_view record) {
  // Absent or null keeps the optional without a value, so a caller can tell "not given" from an
  // explicit false.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return typeError(record, key, "ein Wahrheitswert");
  out = it->get<bool>();
  return {};
}

std::string readWholeField(const Json& obj, const char* key, std::int64_t& out, std::string_view record) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // Must come before the integer test, which also accepts unsigned numbers; a value above the
  // int64 maximum would then wrap to a negative one.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return typeError(record, key, "eine ganze Zahl");
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  if (it->is_number_integer()) {
    out = it->get<std::int64_t>();
    return {};
  }
  if (it->is_number_float()) {
    // The page's numbers are doubles: a whole value that is exact in a double
    // is the integer it names; anything else (fractions, 1e300) is refused
    // rather than converted.
    double d = it->get<double>();
    // 3.0 gives 3, while 3.5 fails the trunc test. The bound is 2^53 and also keeps the cast
    // within int64.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
      out = static_cast<std::int64_t>(d);
      return {};
    }
  }
  return typeError(record, key, "eine ganze Zahl");
}

}  // namespace kavrin
