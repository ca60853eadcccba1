#pragma once

// The records that cross the bridge, each declared once: a field table of
// JSON keys, member pointers and how each field is written. The encoder, the
// decoder and the bridge's description of the record (`kavrin-call
// --describe`, from which the page's types are generated) all read that
// table, so a field renamed or retyped changes all three at once.
//
// A record declares itself by specialising WireRecord:
//
//   template <>
//   struct WireRecord<DownloadResult> {
//     static constexpr std::string_view name = "DownloadResult";
//     static constexpr WireErrors errors{"Ungültiges Download-Ergebnis"};
//     static constexpr auto fields = std::tuple{
//         wire::field("success", &DownloadResult::success),
//         wire::omitEmpty("canceled", &DownloadResult::canceled),
//     };
//   };
//
// A record may add `static constexpr std::string_view about = "...";`, a
// sentence the page's generated declaration carries as its comment.
//
// A field that holds one of a fixed set of words is an enum declared once
// with its words (WireChoice): written as its word, read from its word, and
// described with every word it allows:
//
//   enum class FolderCheckState { missing, invalid, found };
//   template <>
//   struct WireChoice<FolderCheckState> {
//     static constexpr std::string_view name = "FolderCheckState";
//     static constexpr WireWord<FolderCheckState> words[] = {
//         {FolderCheckState::missing, "missing"}, ...};
//   };

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kavrin {

template <typename T>
struct WireRecord;

template <typename T>
concept WireRecordType = requires {
  { WireRecord<T>::name } -> std::convertible_to<std::string_view>;
  WireRecord<T>::fields;
};

// One word of a choice: the enum value and how it is spelt on the wire.
template <typename E>
struct WireWord {
  E value;
  std::string_view word;
};

template <typename E>
struct WireChoice;

template <typename E>
concept WireChoiceType = std::is_enum_v<E> && requires {
  { WireChoice<E>::name } -> std::convertible_to<std::string_view>;
  { WireChoice<E>::words[0] } -> std::convertible_to<WireWord<E>>;
};

namespace wire_detail {
// Every value and every word once, and the zero value among them (it is
// what a left-out or, where the record says so, an unknown word reads as).
template <WireChoiceType E>
consteval bool wordsAreSound() {
  const auto& words = WireChoice<E>::words;
  bool zeroListed = false;
  for (std::size_t i = 0; i < std::size(words); ++i) {
    if (words[i].value == E{}) zeroListed = true;
    for (std::size_t j = i + 1; j < std::size(words); ++j) {
      if (words[i].value == words[j].value || words[i].word == words[j].word) return false;
    }
  }
  return zeroListed;
}
}  // namespace wire_detail

// The wire word of a choice's value.
template <WireChoiceType E>
constexpr std::string_view wireWord(E value) {
  static_assert(wire_detail::wordsAreSound<E>(), "a choice lists each value and word once, its zero value too");
  for (const auto& w : WireChoice<E>::words) {
    if (w.value == value) return w.word;
  }
  return {};
}

// The value a wire word stands for; nullopt for a word the choice does not
// have. A choice whose words changed lists the ones it wrote before as
// formerWords: they still read (files written before keep their meaning)
// but are never written.
//
// A choice whose words people type or older pages sent in other spellings
// sets `anyCase`: its words then read trimmed and without regard to ASCII
// case ("Audio", " skip ").
namespace wire_detail {
constexpr bool sameWordAnyCase(std::string_view a, std::string_view b) {
  while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.remove_prefix(1);
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.remove_suffix(1);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}  // namespace wire_detail

template <WireChoiceType E>
constexpr std::optional<E> wireChoiceFromWord(std::string_view word) {
  static_assert(wire_detail::wordsAreSound<E>(), "a choice lists each value and word once, its zero value too");
  for (const auto& w : WireChoice<E>::words) {
    if (w.word == word) return w.value;
  }
  if constexpr (requires { WireChoice<E>::anyCase; }) {
    if constexpr (WireChoice<E>::anyCase) {
      for (const auto& w : WireChoice<E>::words) {
        if (wire_detail::sameWordAnyCase(word, w.word)) return w.value;
      }
    }
  }
  if constexpr (requires { WireChoice<E>::formerWords[0]; }) {
    for (const auto& w : WireChoice<E>::formerWords) {
      if (w.word == word) return w.value;
    }
  }
  return std::nullopt;
}

// How a field is written when its value is empty (an empty text, list or
// map, zero, false). An unset std::optional is always left out.
enum class WireOmit {
  never,          // always written
  whenEmpty,      // left out
  nullWhenEmpty,  // written as null
};

// What a refused record's error says. Texts read "<label>: \"key\" muss ein
// Text sein" in German, "<label>: \"key\" must be a text" in English; a
// record whose callers word refusals themselves names a function that
// gives the text for the key that failed.
enum class WireLanguage { german, english };
struct WireErrors {
  std::string_view label;
  WireLanguage language = WireLanguage::german;
  std::string (*word)(std::string_view key) = nullptr;
  // Options whose unknown values fall back: a value of the wrong type reads
  // as the zero value instead of refusing the record.
  bool mistypedReadsAsEmpty = false;
};

template <typename R, typename M>
struct WireField {
  std::string_view key;
  M R::* member;
  WireOmit omit = WireOmit::never;
  // Decoding refuses a record without it; every other field left out or
  // null keeps its zero value.
  bool required = false;
  // A choice's word this program does not have (one a newer version
  // wrote) reads as the zero value, an unset optional, instead of refusing
  // the record; a value that is no text is still refused.
  bool unknownWordReadsAsEmpty = false;
};

namespace wire {

template <typename R, typename M>
constexpr WireField<R, M> field(std::string_view key, M R::* member) {
  return {key, member, WireOmit::never, false};
}
template <typename R, typename M>
constexpr WireField<R, M> omitEmpty(std::string_view key, M R::* member) {
  return {key, member, WireOmit::whenEmpty, false};
}
template <typename R, typename M>
constexpr WireField<R, M> nullWhenEmpty(std::string_view key, M R::* member) {
  return {key, member, WireOmit::nullWhenEmpty, false};
}
template <typename R, typename M>
constexpr WireField<R, M> required(std::string_view key, M R::* member) {
  return {key, member, WireOmit::never, true};
}
// A choice whose unknown words read as empty (see WireField).
template <typename R, typename M>
constexpr WireField<R, M> knownWordOrEmpty(std::string_view key, M R::* member) {
  return {key, member, WireOmit::never, false, true};
}
// A choice the record needs, whose unknown words read as its zero value.
template <typename R, typename M>
constexpr WireField<R, M> requiredKnownWordOrZero(std::string_view key, M R::* member) {
  return {key, member, WireOmit::never, true, true};
}

}  // namespace wire

// What a description has met, by wire name: each record as {"fields":
// [...]} (and "about" when it has one), each choice as {"words": [...]}
// (and "about").
struct WireCatalog {
  std::map<std::string, Json, std::less<>> records;
  std::map<std::string, Json, std::less<>> choices;
};

namespace wire_detail {

// Why a value was refused: the words after "muss"/"must be".
enum class Want { text, flag, whole, number, list, object, choice };

std::string_view wantWords(Want want, WireLanguage language);
// The texts of a refused record, worded by the record's own function when
// it has one; a nested record's refusal keeps its own text otherwise. A
// choice's refusal names the words it allows.
std::string fieldError(const WireErrors& errors, std::string_view key, Want want,
                       const std::vector<std::string_view>& allowed = {});
std::string missingError(const WireErrors& errors, std::string_view key);
std::string notObjectError(const WireErrors& errors);
std::string nestedError(const WireErrors& errors, std::string_view key, std::string nested);

// A whole number as the page sends it: an integer, or a double that is
// exactly one (the page's numbers are doubles); fractions and values beyond
// int64 are refused.
std::optional<std::int64_t> wholeNumber(const Json& value);

// A refusal on its way out of nested values: a wrong type here, or the
// finished text of a nested record.
struct Refusal {
  std::optional<Want> want;
  std::string message;
  std::vector<std::string_view> allowed;  // a choice's words
};

template <typename T>
struct Value;

template <typename T>
Json describeRecord(WireCatalog& catalog);

template <typename T>
void describeAbout(Json& entry) {
  if constexpr (requires { T::about; }) {
    entry["about"] = std::string(T::about);
  }
}

template <WireChoiceType E>
struct Value<E> {
  static Json encode(E v) { return Json(std::string(wireWord(v))); }
  // The value whose word is empty (a prompt of no kind) counts as empty.
  static bool empty(E v) { return wireWord(v).empty(); }
  static std::optional<Refusal> decode(const Json& j, E& out) {
    std::optional<E> value;
    if (j.is_string()) value = wireChoiceFromWord<E>(j.get<std::string>());
    if (!value) {
      Refusal refused{Want::choice, {}, {}};
      for (const auto& w : WireChoice<E>::words) refused.allowed.push_back(w.word);
      return refused;
    }
    out = *value;
    return std::nullopt;
  }
  static Json describe(WireCatalog& catalog) {
    const std::string name(WireChoice<E>::name);
    if (!catalog.choices.contains(name)) {
      Json words = Json::array();
      for (const auto& w : WireChoice<E>::words) words.push_back(std::string(w.word));
      Json entry = Json::object();
      describeAbout<WireChoice<E>>(entry);
      entry["words"] = std::move(words);
      catalog.choices[name] = std::move(entry);
    }
    return Json{{"choice", name}};
  }
};

template <>
struct Value<std::string> {
  static Json encode(const std::string& v) { return Json(v); }
  static bool empty(const std::string& v) { return v.empty(); }
  static std::optional<Refusal> decode(const Json& j, std::string& out) {
    if (!j.is_string()) return Refusal{Want::text, {}};
    out = j.get<std::string>();
    return std::nullopt;
  }
  static Json describe(WireCatalog&) { return "string"; }
};

template <>
struct Value<bool> {
  static Json encode(bool v) { return Json(v); }
  static bool empty(bool v) { return !v; }
  static std::optional<Refusal> decode(const Json& j, bool& out) {
    if (!j.is_boolean()) return Refusal{Want::flag, {}};
    out = j.get<bool>();
    return std::nullopt;
  }
  static Json describe(WireCatalog&) { return "boolean"; }
};

template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Value<I> {
  static Json encode(I v) { return Json(v); }
  // A count beyond what the page holds exactly is left out like an unknown
  // one.
  static bool empty(I v) {
    const auto wide = static_cast<std::int64_t>(v);
    return wide == 0 || wide > kMaxPageInteger || wide < -kMaxPageInteger;
  }
  static std::optional<Refusal> decode(const Json& j, I& out) {
    auto whole = wholeNumber(j);
    if (!whole || !std::in_range<I>(*whole)) return Refusal{Want::whole, {}};
    out = static_cast<I>(*whole);
    return std::nullopt;
  }
  static Json describe(WireCatalog&) { return "integer"; }
};

template <>
struct Value<double> {
  static Json encode(double v) { return Json(v); }
  static bool empty(double v) { return v == 0; }
  static std::optional<Refusal> decode(const Json& j, double& out) {
    if (!j.is_number()) return Refusal{Want::number, {}};
    out = j.get<double>();
    return std::nullopt;
  }
  static Json describe(WireCatalog&) { return "double"; }
};

template <typename T>
struct Value<std::vector<T>> {
  static Json encode(const std::vector<T>& v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(Value<T>::encode(item));
    return out;
  }
  static bool empty(const std::vector<T>& v) { return v.empty(); }
  static std::optional<Refusal> decode(const Json& j, std::vector<T>& out) {
    if (!j.is_array()) return Refusal{Want::list, {}};
    out.clear();
    out.reserve(j.size());
    for (const Json& item : j) {
      T value{};
      if (!item.is_null()) {
        if (auto refused = Value<T>::decode(item, value)) return Refusal{Want::list, refused->message};
      }
      out.push_back(std::move(value));
    }
    return std::nullopt;
  }
  static Json describe(WireCatalog& catalog) { return Json{{"list", Value<T>::describe(catalog)}}; }
};

template <typename T>
struct Value<std::map<std::string, T>> {
  static Json encode(const std::map<std::string, T>& v) {
    Json out = Json::object();
    for (const auto& [key, item] : v) out[key] = Value<T>::encode(item);
    return out;
  }
  static bool empty(const std::map<std::string, T>& v) { return v.empty(); }
  static std::optional<Refusal> decode(const Json& j, std::map<std::string, T>& out) {
    if (!j.is_object()) return Refusal{Want::object, {}};
    out.clear();
    for (const auto& [key, item] : j.items()) {
      T value{};
      if (auto refused = Value<T>::decode(item, value)) return Refusal{Want::object, refused->message};
      out.emplace(key, std::move(value));
    }
    return std::nullopt;
  }
  static Json describe(WireCatalog& catalog) { return Json{{"map", Value<T>::describe(catalog)}}; }
};

// A map whose keys are the words of a choice (counts by reason, say):
// written and read by those words, described with the choice.
template <WireChoiceType K, typename T>
struct Value<std::map<K, T>> {
  static Json encode(const std::map<K, T>& v) {
    Json out = Json::object();
    for (const auto& [key, item] : v) out[std::string(wireWord(key))] = Value<T>::encode(item);
    return out;
  }
  static bool empty(const std::map<K, T>& v) { return v.empty(); }
  static std::optional<Refusal> decode(const Json& j, std::map<K, T>& out) {
    if (!j.is_object()) return Refusal{Want::object, {}};
    out.clear();
    for (const auto& [key, item] : j.items()) {
      auto word = wireChoiceFromWord<K>(key);
      if (!word) {
        Refusal refused{Want::choice, {}, {}};
        for (const auto& w : WireChoice<K>::words) refused.allowed.push_back(w.word);
        return refused;
      }
      T value{};
      if (auto refused = Value<T>::decode(item, value)) return Refusal{Want::object, refused->message};
      out.emplace(*word, std::move(value));
    }
    return std::nullopt;
  }
  static Json describe(WireCatalog& catalog) {
    return Json{{"map", Value<T>::describe(catalog)}, {"keys", Value<K>::describe(catalog)}};
  }
};

// An optional value is written only when set, whatever its field says.
template <typename T>
struct Value<std::optional<T>> {
  static Json encode(const std::optional<T>& v) { return Value<T>::encode(*v); }
  static bool empty(const std::optional<T>& v) { return !v.has_value(); }
  static std::optional<Refusal> decode(const Json& j, std::optional<T>& out) {
    T value{};
    if (auto refused = Value<T>::decode(j, value)) return refused;
    out = std::move(value);
    return std::nullopt;
  }
  static Json describe(WireCatalog& catalog) { return Value<T>::describe(catalog); }
};

// A record sent without copying it (an event's list of entries the sender
// holds); written and described as the record itself, never read.
template <typename T>
struct Value<const T*> {
  static Json encode(const T* v) { return Value<T>::encode(*v); }
  static bool empty(const T* v) { return v == nullptr; }
  static Json describe(WireCatalog& catalog) { return Value<T>::describe(catalog); }
};

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;
template <typename T>
inline constexpr bool isVector = false;
template <typename T>
inline constexpr bool isVector<std::vector<T>> = true;
template <typename T>
inline constexpr bool isStringMap = false;
template <typename T>
inline constexpr bool isStringMap<std::map<std::string, T>> = true;
template <typename T>
inline constexpr bool isConstPointer = false;
template <typename T>
inline constexpr bool isConstPointer<const T*> = true;

// How a record's field of type M is written: left out, as null, or as its
// value. Every writer of records (the Json tree, the JSON text, the
// documents) follows this one rule, so all of them give the same bytes.
enum class FieldForm { omitted, null, value };
template <typename M>
constexpr FieldForm fieldForm(WireOmit omit, bool empty) {
  if (!empty) return FieldForm::value;
  if (omit == WireOmit::whenEmpty || isOptional<M>) return FieldForm::omitted;
  return omit == WireOmit::nullWhenEmpty ? FieldForm::null : FieldForm::value;
}

template <WireRecordType R>
Json encodeRecord(const R& record);
template <WireRecordType R>
std::optional<Refusal> decodeRecord(const Json& j, R& out, bool keepGoing = false);

template <WireRecordType R>
struct Value<R> {
  static Json encode(const R& v) { return encodeRecord(v); }
  static bool empty(const R&) { return false; }
  static std::optional<Refusal> decode(const Json& j, R& out) { return decodeRecord(j, out); }
  static Json describe(WireCatalog& catalog) { return describeRecord<R>(catalog); }
};

template <WireRecordType R>
Json encodeRecord(const R& record) {
  Json out = Json::object();
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          const auto& value = record.*(f.member);
          using M = std::remove_cvref_t<decltype(value)>;
          const FieldForm form = fieldForm<M>(f.omit, Value<M>::empty(value));
          if (form == FieldForm::omitted) return;
          if (form == FieldForm::null) {
            out[std::string(f.key)] = nullptr;
          } else {
            out[std::string(f.key)] = Value<M>::encode(value);
          }
        };
        (put(field), ...);
      },
      WireRecord<R>::fields);
  return out;
}

// The first field that does not fit refuses the record (with keepGoing the
// fields after it are still read); keys the table does not name are ignored.
template <WireRecordType R>
std::optional<Refusal> decodeRecord(const Json& j, R& out, bool keepGoing) {
  constexpr const WireErrors& errors = WireRecord<R>::errors;
  if (!j.is_object()) {
    return Refusal{std::nullopt, notObjectError(errors)};
  }
  std::optional<Refusal> refused;
  std::apply(
      [&](const auto&... field) {
        auto take = [&](const auto& f) {
          if (refused && !keepGoing) return;
          auto it = j.find(f.key);
          if (it == j.end() || it->is_null()) {
            if (f.required && !refused) {
              refused = Refusal{std::nullopt, missingError(errors, f.key)};
            }
            return;
          }
          using M = std::remove_cvref_t<decltype(out.*(f.member))>;
          auto bad = Value<M>::decode(*it, out.*(f.member));
          if (!bad) return;
          if (errors.mistypedReadsAsEmpty || refused || (f.unknownWordReadsAsEmpty && it->is_string())) {
            out.*(f.member) = M{};
            return;
          }
          refused = Refusal{std::nullopt,
                            bad->message.empty() ? fieldError(errors, f.key, *bad->want, bad->allowed)
                                                 : nestedError(errors, f.key, std::move(bad->message)),
                            {}};
        };
        (take(field), ...);
      },
      WireRecord<R>::fields);
  return refused;
}

template <typename T>
Json describeRecord(WireCatalog& catalog) {
  const std::string name(WireRecord<T>::name);
  Json reference = Json{{"record", name}};
  if (catalog.records.contains(name)) return reference;
  catalog.records[name] = Json::object();  // a record that holds itself stops here
  Json fields = Json::array();
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
          Json item = Json::object();
          item["key"] = std::string(f.key);
          item["type"] = Value<M>::describe(catalog);
          item["omittedWhenEmpty"] = f.omit == WireOmit::whenEmpty || isOptional<M>;
          item["nullWhenEmpty"] = f.omit == WireOmit::nullWhenEmpty;
          item["required"] = f.required;
          fields.push_back(std::move(item));
        };
        (one(field), ...);
      },
      WireRecord<T>::fields);
  Json entry = Json::object();
  describeAbout<WireRecord<T>>(entry);
  entry["fields"] = std::move(fields);
  catalog.records[name] = std::move(entry);
  return reference;
}

}  // namespace wire_detail

// The record's JSON: keys in table order, empties left out or null as each
// field says.
template <WireRecordType R>
Json recordToJson(const R& record) {
  return wire_detail::encodeRecord(record);
}

template <typename T>
  requires WireRecordType<T>
Json recordsToJson(const std::vector<T>& records) {
  return wire_detail::Value<std::vector<T>>::encode(records);
}

// Reads a record as the page (or a stored file) wrote it: left-out and null
// keys keep the zero value unless the field is required; a value of the
// wrong type is refused with the record's error text.
template <WireRecordType R>
std::expected<R, Error> recordFromJson(const Json& json) {
  R out{};
  if (auto refused = wire_detail::decodeRecord(json, out)) return std::unexpected(Error(std::move(refused->message)));
  return out;
}

// A record argument the method reads itself, so that it can answer (and
// record) a form it cannot read: the fields that fit, and the first
// refusal.
template <WireRecordType T>
struct WireDecoded {
  WireDecoded() = default;
  WireDecoded(const Json& json) {  // NOLINT: the page's JSON converts
    if (auto refused = wire_detail::decodeRecord(json, record, /*keepGoing=*/true)) {
      error = Error(std::move(refused->message));
    }
  }
  T record{};
  std::optional<Error> error;
};

// The JSON description of a value type: "string", "integer", "double",
// "boolean", {"list": T}, {"map": T} (with "keys": {"choice": NAME} when
// its keys are a choice's words), {"record": NAME} or {"choice": NAME};
// records and choices met are added to the catalog.
template <typename T>
Json describeWireType(WireCatalog& catalog) {
  return wire_detail::Value<T>::describe(catalog);
}

namespace wire_detail {
template <typename T>
inline constexpr bool isWireValue = std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
                                    std::is_integral_v<T> || WireRecordType<T> || WireChoiceType<T>;
template <typename T>
inline constexpr bool isWireValue<std::vector<T>> = isWireValue<T>;
template <typename T>
inline constexpr bool isWireValue<std::optional<T>> = isWireValue<T>;
template <typename T>
inline constexpr bool isWireValue<std::map<std::string, T>> = isWireValue<T>;
template <WireChoiceType K, typename T>
inline constexpr bool isWireValue<std::map<K, T>> = isWireValue<T>;
template <typename T>
inline constexpr bool isWireValue<const T*> = isWireValue<T>;
}  // namespace wire_detail

// A list argument whose items the method reads one by one, so that an item
// that does not fit leaves out only itself; described as a list of T.
template <typename T>
struct WireItems {
  using value_type = T;
  Json items = Json::array();
};

// A type the wire tables can write, read and describe.
template <typename T>
concept WireValueType = wire_detail::isWireValue<T>;

}  // namespace kavrin
