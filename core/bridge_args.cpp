/*
 * Turns one element of a page call's JSON argument array into a C++ value, or into an error text
 * that tells its position. The decoders share one path: fetch by index, answer the type's zero
 * value for null, refuse a wrong JSON type through argError, otherwise convert. The argument count
 * must be checked beforehand, because at() throws for an index past the end.
 */
#include "core/bridge.h"

// The argument decoders apart from the table: a page message's arguments can
// be read (and tested) without registering every method.

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kavrin {

namespace {

// Indexes count from zero, the text from one: index 0 reads "argument 1: expected ...".
std::string argError(std::size_t index, std::string_view want) {
  return fmt::format("argument {}: expected {}", index + 1, want);
}

}  // namespace

std::expected<std::string, std::string> argString(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return std::string();
  if (!v.is_string()) return std::unexpected(argError(index, "a text"));
  return v.get<std::string>();
}

std::expected<std::int64_t, std::string> argInt64(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return 0;
  if (v.is_number_integer()) {
    // is_number_integer also holds for unsigned values. One above the int64 maximum, such as
    // 9223372036854775808, must be refused here, or get would turn it negative.
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(argError(index, "a whole number"));
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // 4.0 gives 4, while 1.5 fails the trunc comparison. The bound is 2^53; beyond it neighbouring
    // whole numbers share one double.
    double d = v.get<double>();
    // The page's numbers are doubles; accept whole values that fit exactly.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  return std::unexpected(argError(index, "a whole number"));
}

std::expected<double, std::string> argDouble(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return 0.0;
  if (!v.is_number()) return std::unexpected(argError(index, "a number"));
  return v.get<double>();
}

std::expected<bool, std::string> argBool(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return false;
  if (!v.is_boolean()) return std::unexpected(argError(index, "true or false"));
  return v.get<bool>();
}

std::expected<Json, std::string> argObject(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return Json::object();
  if (!v.is_object()) return std::unexpected(argError(index, "an object"));
  return v;
}

std::expected<JsonList, std::string> argList(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  if (v.is_null()) return JsonList{};
  if (!v.is_array()) return std::unexpected(argError(index, "a list"));
  return JsonList{v};
}

std::expected<std::vector<std::string>, std::string> argTextList(const Json& args, std::size_t index) {
  const Json& v = args.at(index);
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::unexpected(argError(index, "a list of texts"));
  out.reserve(v.size());
  for (const Json& item : v) {
    // A null item keeps its place, so later items do not shift. An item of another type refuses
    // the whole list, and the error gives the list's position, not the item's.
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      return std::unexpected(argError(index, "a list of texts"));
    }
  }
  return out;
}

}  // namespace kavrin
