#pragma once

// The records of the wire tables written straight as JSON text, the same
// text dumpJson gives for recordToJson: for answers so long (a library of
// many thousand files) that building a Json value of them first would cost
// several times the work they report.

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {
namespace wire_detail {

template <typename T>
void writeValue(std::string& out, const T& value);

// A key that JSON writes as it is (printable ASCII without quote or
// backslash): the tables' keys are, so they go out without an escape pass.
constexpr bool plainJsonKey(std::string_view key) {
  for (const char c : key) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

template <WireRecordType R>
void writeRecord(std::string& out, const R& record) {
  static_assert(
      std::apply([](const auto&... field) { return (plainJsonKey(field.key) && ...); }, WireRecord<R>::fields),
      "a record's keys are written without escaping");
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          const auto& value = record.*(f.member);
          using M = std::remove_cvref_t<decltype(value)>;
          const FieldForm form = fieldForm<M>(f.omit, Value<M>::empty(value));
          if (form == FieldForm::omitted) return;
          if (!first) out += ',';
          first = false;
          out += '"';
          out += f.key;
          out += "\":";
          if (form == FieldForm::null) {
            out += "null";
          } else {
            writeValue(out, value);
          }
        };
        (put(field), ...);
      },
      WireRecord<R>::fields);
  out += '}';
}

template <typename T>
void writeValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    appendJsonString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  } else if constexpr (std::is_same_v<T, double>) {
    appendJsonNumber(out, value);
  } else if constexpr (WireChoiceType<T>) {
    appendJsonString(out, wireWord(value));
  } else if constexpr (isVector<T>) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      writeValue(out, value[i]);
    }
    out += ']';
  } else if constexpr (isStringMap<T>) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      appendJsonString(out, key);
      out += ':';
      writeValue(out, item);
    }
    out += '}';
  } else if constexpr (isOptional<T> || isConstPointer<T>) {
    writeValue(out, *value);
  } else if constexpr (WireRecordType<T>) {
    writeRecord(out, value);
  } else {
    // A kind of value without a writer of its own goes through its Json.
    out += dumpJson(Value<T>::encode(value));
  }
}

}  // namespace wire_detail

// A list of records as the JSON text dumpJson(recordsToJson(records))
// gives, without the Json value.
template <typename T>
  requires WireRecordType<T>
std::string recordsToJsonText(const std::vector<T>& records) {
  std::string out;
  // Room for the usual record at once (a listing's is about half of it):
  // growing the text step by step would copy it several times over.
  out.reserve(2 + records.size() * 1024);
  wire_detail::writeValue(out, records);
  return out;
}

}  // namespace kavrin
