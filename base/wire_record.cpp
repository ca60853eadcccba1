/*
 * Words the refusals of wire records in German or English and reads whole numbers out of JSON. The
 * decoding templates in the header call these functions with the record's WireErrors and, where
 * one failed, the key. A word function in WireErrors takes precedence over every text built here.
 */
#include "base/wire_record.h"

#include <fmt/format.h>

namespace kavrin::wire_detail {

std::string_view wantWords(Want want, WireLanguage language) {
  const bool german = language == WireLanguage::german;
  switch (want) {
    case Want::text:
      return german ? "ein Text" : "a text";
    case Want::flag:
      return german ? "ein Wahrheitswert" : "true or false";
    case Want::whole:
      return german ? "eine ganze Zahl" : "a whole number";
    case Want::number:
      return german ? "eine Zahl" : "a number";
    case Want::list:
      return german ? "eine Liste" : "a list";
    case Want::object:
      return german ? "ein Objekt" : "an object";
    case Want::choice:
      return german ? "eines der erlaubten Wörter" : "one of the allowed words";
  }
  // Reached only by a value that names no enumerator, since every case returns.
  return {};
}

namespace {

// "a", "b" oder "c" (German), "a", "b" or "c" (English).
std::string allowedWords(const std::vector<std::string_view>& words, WireLanguage language) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word gets the conjunction, those between get a comma; with two words only the
    // conjunction appears.
    if (i > 0) out += i + 1 == words.size() ? (language == WireLanguage::german ? " oder " : " or ") : ", ";
    out += fmt::format("\"{}\"", words[i]);
  }
  return out;
}

}  // namespace

std::string fieldError(const WireErrors& errors, std::string_view key, Want want,
                       const std::vector<std::string_view>& allowed) {
  if (errors.word != nullptr) return errors.word(key);
  // A choice that comes without its words falls through to the general wording of wantWords.
  if (want == Want::choice && !allowed.empty()) {
    if (errors.language == WireLanguage::german) {
      return fmt::format("{}: \"{}\" muss {} sein", errors.label, key, allowedWords(allowed, errors.language));
    }
    return fmt::format("{}: \"{}\" must be {}", errors.label, key, allowedWords(allowed, errors.language));
  }
  if (errors.language == WireLanguage::german) {
    return fmt::format("{}: \"{}\" muss {} sein", errors.label, key, wantWords(want, errors.language));
  }
  return fmt::format("{}: \"{}\" must be {}", errors.label, key, wantWords(want, errors.language));
}

std::string missingError(const WireErrors& errors, std::string_view key) {
  if (errors.word != nullptr) return errors.word(key);
  if (errors.language == WireLanguage::german) return fmt::format("{}: \"{}\" fehlt", errors.label, key);
  return fmt::format("{}: \"{}\" is missing", errors.label, key);
}

std::string notObjectError(const WireErrors& errors) {
  // No single key failed here, so the word function is given an empty one.
  if (errors.word != nullptr) return errors.word("");
  if (errors.language == WireLanguage::german) return fmt::format("{}: kein JSON-Objekt", errors.label);
  return fmt::format("{}: expected an object", errors.label);
}

// The nested text already carries its own record's label, so the outer key matters only to a word
// function.
std::string nestedError(const WireErrors& errors, std::string_view key, std::string nested) {
  if (errors.word != nullptr) return errors.word(key);
  return nested;
}

std::optional<std::int64_t> wholeNumber(const Json& value) {
  // Unsigned values come first because is_number_integer is true for them too; without the range
  // check, one above the int64 maximum would turn into a different number.
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    // A whole value that is exact in a double is the integer it names;
    // anything else (fractions, 1e300) is refused rather than converted.
    double d = value.get<double>();
    // The limit is 2^53: up to there every whole number has an exact double, and the cast stays
    // well inside int64. So 3.0 gives 3.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
      return static_cast<std::int64_t>(d);
    }
  }
  // Values that are no numbers end here too, so the text "5" is not converted.
  return std::nullopt;
}

}  // namespace kavrin::wire_detail
