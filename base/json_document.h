#pragma once

// Documents other than the page's calls (a tool's JSON output, a stored
// file), read and written through the same field tables as the records that
// cross the bridge: a document's record declares itself by specialising
// WireRecord, with the same field helpers, and this reader and writer take
// its table.
//
//   template <>
//   struct WireRecord<formatEntry> {
//     static constexpr std::string_view name = "formatEntry";
//     static constexpr auto fields = std::tuple{
//         wire::field("format_id", &formatEntry::format_id),
//         document::limited(wire::field("height", &formatEntry::height), plausibleVideoHeight),
//     };
//   };
//
// A field with a document rule (document::limited, nestedAtMost, asText) is
// read and written only here; the bridge's reader and writer know none of
// them, so a record that uses one is a document's, not a call's.
//
// The reader takes a document as a stream of JSON events straight into the
// record, so a playlist of thousands of entries or a cache of thousands of
// files is never held a second time as a JSON tree; values under keys the
// tables do not name are passed over without being built. The writer
// writes every number in full (the bridge leaves out integers the page
// cannot hold exactly; a file keeps them).
//
// A member's type says which values fit it:
//   std::string         a string
//   bool                true or false
//   std::int64_t        an integer within int64 (no fraction, not even 3.0)
//   std::uint64_t       an integer within uint64 (a file's device or inode)
//   double              any number
//   Json                any value; a list or an object is kept as an empty
//                       one of its kind (only its kind is read), or whole
//                       with the rule document::whole
//   a record            an object, read into the record as it is
//                       (a table of its own)
//   std::vector<R>      a list of objects (records) and nulls (empty records)
//   std::map<string,R>  an object whose values are objects or nulls
//   std::vector<std::string>, std::map<std::string, std::string>
//                       a list or an object of strings and nulls (empty
//                       strings)
//   a choice (WireChoice) its words, as the bridge writes and reads them
//   std::optional<T>    what T takes; null empties it
//   const T*            written as the T it points at (a large value the
//                       writer does not copy), never read
// A field may add a rule of its own: a limit its number passes through
// (document::limited), a bound on how deep a list nests lists of its own
// kind (document::nestedAtMost), a text form for a value stored as text
// (document::asText), a value kept whole (document::whole).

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

#include "base/json.h"
#include "base/wire_record.h"

namespace kavrin {

namespace json_scan {
class Input;
}  // namespace json_scan

namespace document {

struct NoRule {};

// A number passed through `limit` as it is read (a value no real source has
// becoming the unknown zero).
template <typename N>
struct Limit {
  N (*limit)(N);
};

// A list of records that hold lists of their own kind: read to at most
// `levels` such lists, one deeper refuses its key (a document nested
// without end would otherwise hold the reader's memory).
struct NestedAtMost {
  int levels = 0;
};

// A value stored as text: `read` gives the value or the refusal's text,
// `write` the text.
template <typename M>
struct TextForm {
  std::expected<M, std::string> (*read)(std::string_view text);
  std::string (*write)(const M& value);
};

// A value kept whole as it was read (a list of arguments passed on as they
// came, a request a newer page wrote), for a Json member.
struct Whole {};

// A field with a rule of its own.
template <typename R, typename M, typename Rule>
struct Field {
  WireField<R, M> wire;
  Rule rule;
};

template <typename R, typename M>
  requires(std::is_same_v<M, std::int64_t> || std::is_same_v<M, double>)
constexpr Field<R, M, Limit<M>> limited(WireField<R, M> field, M (*limit)(M)) {
  return {field, {limit}};
}

template <typename R, typename T>
constexpr Field<R, std::vector<T>, NestedAtMost> nestedAtMost(WireField<R, std::vector<T>> field, int levels) {
  return {field, {levels}};
}

template <typename R, typename M>
  requires(std::is_same_v<M, Json> || std::is_same_v<M, std::optional<Json>>)
constexpr Field<R, M, Whole> whole(WireField<R, M> field) {
  return {field, {}};
}

template <typename R, typename M>
constexpr Field<R, M, TextForm<M>> asText(WireField<R, M> field,
                                          std::expected<M, std::string> (*read)(std::string_view),
                                          std::string (*write)(const M&)) {
  return {field, {read, write}};
}

}  // namespace document

// How a document's values are taken.
enum class JsonKeys : std::uint8_t {
  exact,
  anyCase,  // ASCII letters of a key match in either case
};
enum class JsonNull : std::uint8_t {
  empties,  // a null empties its member
  leaves,   // a null leaves its member as it is; an optional is still emptied
};
enum class JsonMismatch : std::uint8_t {
  // A value of the wrong type for a known key refuses the record that
  // holds the key, unless a later value of the same key in the same object
  // fits (with a repeated key the last value counts, as in a parsed JSON
  // tree). A refused record, or a list item of the wrong type, refuses the
  // key that holds it; a refused document fails.
  refusesRecord,
  // The first value of the wrong type fails the document.
  failsDocument,
};
enum class JsonUnknownKeys : std::uint8_t {
  passedOver,
  failDocument,  // a key the table does not name fails the document (a file people write by hand)
};
struct JsonReadRules {
  JsonKeys keys = JsonKeys::exact;
  JsonNull null = JsonNull::empties;
  JsonMismatch mismatch = JsonMismatch::refusesRecord;
  JsonUnknownKeys unknown = JsonUnknownKeys::passedOver;
};

struct JsonReadFailure {
  enum class Cause : std::uint8_t {
    syntax,    // not JSON: `text` is the parser's message (empty when it gave none)
    mismatch,  // a value of the wrong type: `valueKind`, `atRoot`
    badText,   // a text form refused its text: `text` is the form's refusal
    refused,   // the document's record was refused (JsonMismatch::refusesRecord)
    unknownKey,  // a key the table does not name (JsonUnknownKeys::failDocument): `text` is the key
  };
  Cause cause = Cause::syntax;
  // "bool", "number", "string", "object", "array" or "binary".
  std::string_view valueKind;
  // The document itself is no object.
  bool atRoot = false;
  std::string text;
  // A mismatch's place ("teasers[0].duration") and what the field takes
  // ("an integer"), for an error that names them; an unknown key's place
  // is the record's that holds it ("" for the document's own).
  std::string path;
  std::string_view wanted;
};

// What a document that was read held: an object (read into the record) or
// null (the record left as it was).
enum class JsonDocument : std::uint8_t { object, null };
using JsonReadResult = std::expected<JsonDocument, JsonReadFailure>;

namespace json_document_detail {

class RecordReader;
class ItemsReader;
using RecordReaderOf = const RecordReader& (*)();

enum class Fit : std::uint8_t { taken, wrongType, badText };

// What an object or a list as a member's value opens.
struct Opened {
  enum class Kind : std::uint8_t {
    refused,  // of the wrong type: passed over
    marker,   // taken as it stands (a Json member): passed over
    whole,    // built whole into the Json `target`
    record,
    items,
  };
  Kind kind = Kind::refused;
  RecordReaderOf record = nullptr;
  const ItemsReader* items = nullptr;
  void* target = nullptr;
  bool deeper = false;  // items: one level more of a bounded list
};

// One field of a record: reads each kind of JSON value into its member of
// the record `record` points at.
class FieldReader {
 public:
  virtual void null(void* record, JsonNull rule) const = 0;
  virtual Fit boolean(void* record, bool value) const = 0;
  virtual Fit integer(void* record, std::int64_t value) const = 0;
  virtual Fit unsignedInteger(void* record, std::uint64_t value) const = 0;
  virtual Fit fraction(void* record, double value) const = 0;
  // On Fit::badText the refusal's text is left in `why`.
  virtual Fit text(void* record, std::string& value, std::string& why) const = 0;
  virtual Opened object(void* record) const = 0;
  // `nesting`: the bounded lists the record lies in.
  virtual Opened array(void* record, int nesting) const = 0;
  // What the field takes, for an error: "a string", "an integer", ...
  virtual std::string_view wanted() const = 0;

 protected:
  ~FieldReader() = default;
};

// The items of a list or a map: each a record, or each a plain value read
// by `value` (which takes the item itself as its record).
class ItemsReader {
 public:
  explicit constexpr ItemsReader(RecordReaderOf record, const FieldReader* value = nullptr, bool map = false)
      : record(record), value(value), map(map) {}
  // Adds an empty item (under `key` in a map, which may be moved from)
  // and answers it; `name` is left pointing at a map item's key.
  virtual void* add(void* container, std::string& key, const std::string*& name) const = 0;
  const RecordReaderOf record;
  const FieldReader* const value;
  const bool map;

 protected:
  ~ItemsReader() = default;
};

// A record's keys and their fields, built once per record type.
class RecordReader {
 public:
  explicit RecordReader(std::size_t fields);
  void add(std::string_view key, const FieldReader* field);
  // The field a key names, with its place in the table; nullptr for a key
  // the table does not name.
  const FieldReader* find(std::string_view key, JsonKeys keys, std::uint8_t& index) const;
  // The key at a place in the table.
  std::string_view keyAt(std::uint8_t index) const;

 private:
  struct Impl;
  Impl* impl_;  // never freed: readers live as long as the program
};

JsonReadResult readText(std::string_view text, const RecordReader& root, void* target, JsonReadRules rules);
JsonReadResult readValue(const Json& value, const RecordReader& root, void* target, JsonReadRules rules);
JsonReadResult readStream(json_scan::Input& input, const RecordReader& root, void* target, JsonReadRules rules);

using wire_detail::FieldForm;
using wire_detail::fieldForm;
using wire_detail::isOptional;
using wire_detail::isStringMap;
using wire_detail::isVector;
template <typename T>
inline constexpr bool isTextForm = false;
template <typename M>
inline constexpr bool isTextForm<document::TextForm<M>> = true;

template <typename R, typename M>
constexpr const WireField<R, M>& wireOf(const WireField<R, M>& field) {
  return field;
}
template <typename R, typename M, typename Rule>
constexpr const WireField<R, M>& wireOf(const document::Field<R, M, Rule>& field) {
  return field.wire;
}
template <typename R, typename M>
constexpr document::NoRule ruleOf(const WireField<R, M>&) {
  return {};
}
template <typename R, typename M, typename Rule>
constexpr const Rule& ruleOf(const document::Field<R, M, Rule>& field) {
  return field.rule;
}

template <WireRecordType T>
const RecordReader& recordReader();

inline std::int64_t limitedNumber(const document::NoRule&, std::int64_t v) { return v; }
inline double limitedNumber(const document::NoRule&, double v) { return v; }
template <typename N>
N limitedNumber(const document::Limit<N>& rule, N v) {
  return rule.limit(v);
}

template <typename M>
constexpr std::string_view wantedOf() {
  if constexpr (isOptional<M>) {
    return wantedOf<typename M::value_type>();
  } else if constexpr (std::is_same_v<M, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "a bool";
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return "an integer";
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return "an unsigned integer";
  } else if constexpr (std::is_same_v<M, double>) {
    return "a number";
  } else if constexpr (isVector<M>) {
    return "an array";
  } else if constexpr (std::is_same_v<M, Json>) {
    return "a value";
  } else if constexpr (WireChoiceType<M>) {
    return "one of its words";
  } else {
    return "an object";
  }
}

// Every value refused; the readers below take what fits their type.
struct RefusesAll {
  static Fit boolean(auto&, bool, const auto&) { return Fit::wrongType; }
  static Fit integer(auto&, std::int64_t, const auto&) { return Fit::wrongType; }
  static Fit unsignedInteger(auto&, std::uint64_t, const auto&) { return Fit::wrongType; }
  static Fit fraction(auto&, double, const auto&) { return Fit::wrongType; }
  static Fit text(auto&, std::string&, std::string&, const auto&) { return Fit::wrongType; }
  static Opened object(auto&, const auto&) { return {}; }
  static Opened array(auto&, int, const auto&) { return {}; }
};

template <typename M, typename Rule>
struct ValueReader;

template <typename Rule>
struct ValueReader<std::string, Rule> : RefusesAll {
  static Fit text(std::string& out, std::string& value, std::string&, const Rule&) {
    out = std::move(value);
    return Fit::taken;
  }
};

template <WireChoiceType E, typename Rule>
struct ValueReader<E, Rule> : RefusesAll {
  static Fit text(E& out, std::string& value, std::string&, const Rule&) {
    auto choice = wireChoiceFromWord<E>(value);
    if (!choice) return Fit::wrongType;
    out = *choice;
    return Fit::taken;
  }
};

template <typename Rule>
struct ValueReader<bool, Rule> : RefusesAll {
  static Fit boolean(bool& out, bool value, const Rule&) {
    out = value;
    return Fit::taken;
  }
};

template <typename Rule>
struct ValueReader<std::int64_t, Rule> : RefusesAll {
  static Fit integer(std::int64_t& out, std::int64_t value, const Rule& rule) {
    out = limitedNumber(rule, value);
    return Fit::taken;
  }
  static Fit unsignedInteger(std::int64_t& out, std::uint64_t value, const Rule& rule) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Fit::wrongType;
    out = limitedNumber(rule, static_cast<std::int64_t>(value));
    return Fit::taken;
  }
};

template <typename Rule>
struct ValueReader<std::uint64_t, Rule> : RefusesAll {
  // The parser gives every integer that is not negative as unsigned.
  static Fit unsignedInteger(std::uint64_t& out, std::uint64_t value, const Rule&) {
    out = value;
    return Fit::taken;
  }
};

template <typename Rule>
struct ValueReader<double, Rule> : RefusesAll {
  static Fit integer(double& out, std::int64_t value, const Rule& rule) {
    out = limitedNumber(rule, static_cast<double>(value));
    return Fit::taken;
  }
  static Fit unsignedInteger(double& out, std::uint64_t value, const Rule& rule) {
    out = limitedNumber(rule, static_cast<double>(value));
    return Fit::taken;
  }
  static Fit fraction(double& out, double value, const Rule& rule) {
    out = limitedNumber(rule, value);
    return Fit::taken;
  }
};

template <typename Rule>
struct ValueReader<Json, Rule> {
  static Fit boolean(Json& out, bool value, const Rule&) {
    out = value;
    return Fit::taken;
  }
  static Fit integer(Json& out, std::int64_t value, const Rule&) {
    out = value;
    return Fit::taken;
  }
  static Fit unsignedInteger(Json& out, std::uint64_t value, const Rule&) {
    out = value;
    return Fit::taken;
  }
  static Fit fraction(Json& out, double value, const Rule&) {
    out = value;
    return Fit::taken;
  }
  static Fit text(Json& out, std::string& value, std::string&, const Rule&) {
    out = std::move(value);
    return Fit::taken;
  }
  static Opened object(Json& out, const Rule&) {
    out = Json::object();
    if constexpr (std::is_same_v<Rule, document::Whole>) return {Opened::Kind::whole, nullptr, nullptr, &out};
    return {Opened::Kind::marker};
  }
  static Opened array(Json& out, int, const Rule&) {
    out = Json::array();
    if constexpr (std::is_same_v<Rule, document::Whole>) return {Opened::Kind::whole, nullptr, nullptr, &out};
    return {Opened::Kind::marker};
  }
};

// An object read into the record as it stands: keys it does not hold keep
// their values.
template <WireRecordType R, typename Rule>
struct ValueReader<R, Rule> : RefusesAll {
  static Opened object(R& out, const Rule&) { return {Opened::Kind::record, &recordReader<R>, nullptr, &out}; }
};

template <WireRecordType T>
class ListItems final : public ItemsReader {
 public:
  constexpr ListItems() : ItemsReader(&recordReader<T>) {}
  void* add(void* container, std::string&, const std::string*&) const override {
    auto& items = *static_cast<std::vector<T>*>(container);
    items.emplace_back();
    return &items.back();
  }
};
template <WireRecordType T>
inline constexpr ListItems<T> kListItems{};

template <WireRecordType T, typename Rule>
struct ValueReader<std::vector<T>, Rule> : RefusesAll {
  static Opened array(std::vector<T>& out, int nesting, const Rule& rule) {
    bool bounded = false;
    if constexpr (std::is_same_v<Rule, document::NestedAtMost>) {
      if (nesting >= rule.levels) return {};
      bounded = true;
    }
    out.clear();
    return {Opened::Kind::items, nullptr, &kListItems<T>, &out, bounded};
  }
};

template <WireRecordType T>
class MapItems final : public ItemsReader {
 public:
  constexpr MapItems() : ItemsReader(&recordReader<T>, nullptr, true) {}
  void* add(void* container, std::string& key, const std::string*& name) const override {
    auto& items = *static_cast<std::map<std::string, T>*>(container);
    // Files written by this program list their keys in order, so the end
    // is the place; a key met again takes the later item.
    auto it = items.empty() || items.rbegin()->first < key ? items.emplace_hint(items.end(), std::move(key), T{})
                                                           : items.insert_or_assign(std::move(key), T{}).first;
    name = &it->first;
    return &it->second;
  }
};
template <WireRecordType T>
inline constexpr MapItems<T> kMapItems{};

template <WireRecordType T, typename Rule>
struct ValueReader<std::map<std::string, T>, Rule> : RefusesAll {
  static Opened object(std::map<std::string, T>& out, const Rule&) {
    out.clear();
    return {Opened::Kind::items, nullptr, &kMapItems<T>, &out};
  }
};

template <typename T, typename Rule>
struct ValueReader<std::optional<T>, Rule> {
  using Inner = ValueReader<T, Rule>;
  template <typename F>
  static Fit set(std::optional<T>& out, F&& read) {
    T value{};
    const Fit fit = read(value);
    if (fit == Fit::taken) out = std::move(value);
    return fit;
  }
  static Fit boolean(std::optional<T>& out, bool v, const Rule& r) {
    return set(out, [&](T& in) { return Inner::boolean(in, v, r); });
  }
  static Fit integer(std::optional<T>& out, std::int64_t v, const Rule& r) {
    return set(out, [&](T& in) { return Inner::integer(in, v, r); });
  }
  static Fit unsignedInteger(std::optional<T>& out, std::uint64_t v, const Rule& r) {
    return set(out, [&](T& in) { return Inner::unsignedInteger(in, v, r); });
  }
  static Fit fraction(std::optional<T>& out, double v, const Rule& r) {
    return set(out, [&](T& in) { return Inner::fraction(in, v, r); });
  }
  static Fit text(std::optional<T>& out, std::string& v, std::string& why, const Rule& r) {
    return set(out, [&](T& in) { return Inner::text(in, v, why, r); });
  }
  // A container is read in place: the optional holds an empty value first.
  static Opened object(std::optional<T>& out, const Rule& r) { return Inner::object(out.emplace(), r); }
  static Opened array(std::optional<T>& out, int nesting, const Rule& r) {
    return Inner::array(out.emplace(), nesting, r);
  }
};

template <typename M>
struct TextReader : RefusesAll {
  static Fit text(M& out, std::string& value, std::string& why, const document::TextForm<M>& form) {
    auto read = form.read(value);
    if (!read) {
      why = std::move(read.error());
      return Fit::badText;
    }
    out = std::move(*read);
    return Fit::taken;
  }
};

// A plain item of a list or a map: the item is its own record.
class TextItem final : public FieldReader {
 public:
  void null(void* item, JsonNull) const override { at(item).clear(); }
  Fit boolean(void*, bool) const override { return Fit::wrongType; }
  Fit integer(void*, std::int64_t) const override { return Fit::wrongType; }
  Fit unsignedInteger(void*, std::uint64_t) const override { return Fit::wrongType; }
  Fit fraction(void*, double) const override { return Fit::wrongType; }
  Fit text(void* item, std::string& value, std::string&) const override {
    at(item) = std::move(value);
    return Fit::taken;
  }
  Opened object(void*) const override { return {}; }
  Opened array(void*, int) const override { return {}; }
  std::string_view wanted() const override { return "a string"; }

 private:
  static std::string& at(void* item) { return *static_cast<std::string*>(item); }
};
inline constexpr TextItem kTextItem{};

class TextListItems final : public ItemsReader {
 public:
  constexpr TextListItems() : ItemsReader(nullptr, &kTextItem) {}
  void* add(void* container, std::string&, const std::string*&) const override {
    return &static_cast<std::vector<std::string>*>(container)->emplace_back();
  }
};
inline constexpr TextListItems kTextListItems{};

class TextMapItems final : public ItemsReader {
 public:
  constexpr TextMapItems() : ItemsReader(nullptr, &kTextItem, true) {}
  void* add(void* container, std::string& key, const std::string*& name) const override {
    auto it = static_cast<std::map<std::string, std::string>*>(container)->insert_or_assign(std::move(key), "").first;
    name = &it->first;
    return &it->second;
  }
};
inline constexpr TextMapItems kTextMapItems{};

template <typename Rule>
struct ValueReader<std::vector<std::string>, Rule> : RefusesAll {
  static Opened array(std::vector<std::string>& out, int, const Rule&) {
    out.clear();
    return {Opened::Kind::items, nullptr, &kTextListItems, &out};
  }
};

template <typename Rule>
struct ValueReader<std::map<std::string, std::string>, Rule> : RefusesAll {
  static Opened object(std::map<std::string, std::string>& out, const Rule&) {
    out.clear();
    return {Opened::Kind::items, nullptr, &kTextMapItems, &out};
  }
};

template <typename R, typename M, typename Rule>
class FieldOf final : public FieldReader {
  using Reader = std::conditional_t<isTextForm<Rule>, TextReader<M>, ValueReader<M, Rule>>;

 public:
  constexpr FieldOf(M R::* member, Rule rule) : member_(member), rule_(rule) {}

  void null(void* record, JsonNull rule) const override {
    if (rule == JsonNull::empties || isOptional<M>) at(record) = M{};
  }
  Fit boolean(void* record, bool value) const override { return Reader::boolean(at(record), value, rule_); }
  Fit integer(void* record, std::int64_t value) const override { return Reader::integer(at(record), value, rule_); }
  Fit unsignedInteger(void* record, std::uint64_t value) const override {
    return Reader::unsignedInteger(at(record), value, rule_);
  }
  Fit fraction(void* record, double value) const override { return Reader::fraction(at(record), value, rule_); }
  Fit text(void* record, std::string& value, std::string& why) const override {
    return Reader::text(at(record), value, why, rule_);
  }
  Opened object(void* record) const override { return Reader::object(at(record), rule_); }
  Opened array(void* record, int nesting) const override { return Reader::array(at(record), nesting, rule_); }
  std::string_view wanted() const override { return isTextForm<Rule> ? "a string" : wantedOf<M>(); }

 private:
  M& at(void* record) const { return static_cast<R*>(record)->*member_; }

  M R::* member_;
  Rule rule_;
};

template <WireRecordType T>
consteval bool holdsRequiredField() {
  return std::apply([](const auto&... field) { return (wireOf(field).required || ...); }, WireRecord<T>::fields);
}

template <WireRecordType T>
const RecordReader& recordReader() {
  static_assert(!holdsRequiredField<T>(), "the reader takes every key as optional");
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(WireRecord<T>::fields)>>;
  static_assert(count <= 64, "a record keeps its refused keys in 64 bits");
  static const RecordReader& reader = *[] {
    auto* built = new RecordReader(count);
    std::apply(
        [&](const auto&... field) {
          auto add = [&](const auto& f) {
            const auto& wire = wireOf(f);
            using M = std::remove_cvref_t<decltype(std::declval<T&>().*(wire.member))>;
            using Rule = std::remove_cvref_t<decltype(ruleOf(f))>;
            built->add(wire.key, new FieldOf<T, M, Rule>(wire.member, ruleOf(f)));
          };
          (add(field), ...);
        },
        WireRecord<T>::fields);
    return built;
  }();
  return reader;
}

// ---- writing

template <typename M, typename Rule>
Json valueJson(const M& value, const Rule& rule);

template <WireRecordType T>
Json recordJson(const T& record);

template <typename M, typename Rule>
bool emptyValue(const M& value, const Rule&) {
  if constexpr (std::is_same_v<M, Json>) {
    return value.is_null();
  } else if constexpr (WireChoiceType<M>) {
    return wireWord(value).empty();
  } else if constexpr (WireRecordType<M>) {
    return false;
  } else if constexpr (isOptional<M>) {
    return !value.has_value();
  } else if constexpr (wire_detail::isConstPointer<M>) {
    return value == nullptr;
  } else if constexpr (requires { value.empty(); }) {
    return value.empty();
  } else {
    return value == M{};
  }
}

template <typename M, typename Rule>
Json valueJson(const M& value, const Rule& rule) {
  if constexpr (isTextForm<Rule>) {
    return Json(rule.write(value));
  } else if constexpr (isOptional<M> || wire_detail::isConstPointer<M>) {
    return valueJson(*value, rule);
  } else if constexpr (WireRecordType<M>) {
    return recordJson(value);
  } else if constexpr (WireChoiceType<M>) {
    return Json(std::string(wireWord(value)));
  } else if constexpr (isStringMap<M>) {
    Json out = Json::object();
    // The keys are unique already, so each member is appended: a lookup by
    // key in the ordered object would scan every member added before.
    auto& members = out.get_ref<Json::object_t&>();
    members.reserve(value.size());
    for (const auto& [key, item] : value) {
      if constexpr (WireRecordType<typename M::mapped_type>) {
        members.emplace_back(key, recordJson(item));
      } else {
        members.emplace_back(key, Json(item));
      }
    }
    return out;
  } else if constexpr (isVector<M>) {
    Json out = Json::array();
    for (const auto& item : value) {
      if constexpr (WireRecordType<typename M::value_type>) {
        out.push_back(recordJson(item));
      } else {
        out.push_back(Json(item));
      }
    }
    return out;
  } else {
    return Json(value);
  }
}

template <WireRecordType T>
Json recordJson(const T& record) {
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(std::tuple_size_v<std::remove_cvref_t<decltype(WireRecord<T>::fields)>>);
  std::apply(
      [&](const auto&... field) {
        auto put = [&](const auto& f) {
          const auto& wire = wireOf(f);
          const auto& value = record.*(wire.member);
          using M = std::remove_cvref_t<decltype(value)>;
          const FieldForm form = fieldForm<M>(wire.omit, emptyValue(value, ruleOf(f)));
          if (form == FieldForm::omitted) return;
          if (form == FieldForm::null) {
            members.emplace_back(wire.key, nullptr);
          } else {
            members.emplace_back(wire.key, valueJson(value, ruleOf(f)));
          }
        };
        (put(field), ...);
      },
      WireRecord<T>::fields);
  return out;
}

}  // namespace json_document_detail

// Reads one JSON document (as text, without building a JSON tree) into
// `out` by its table and the rules. Text after the document, or no
// document, is a syntax failure.
template <WireRecordType T>
JsonReadResult readJsonText(std::string_view text, T& out, JsonReadRules rules = {}) {
  return json_document_detail::readText(text, json_document_detail::recordReader<T>(), &out, rules);
}

// The same for a text read piece by piece (a file too large to hold whole
// beside what it decodes to); a syntax failure's text names the byte where
// reading stopped, an input that failed gives its own error.
template <WireRecordType T>
JsonReadResult readJsonStream(json_scan::Input& input, T& out, JsonReadRules rules = {}) {
  return json_document_detail::readStream(input, json_document_detail::recordReader<T>(), &out, rules);
}

// The same for a parsed JSON value (which keeps only the last value of a
// repeated key).
template <WireRecordType T>
JsonReadResult readJsonValue(const Json& value, T& out, JsonReadRules rules = {}) {
  return json_document_detail::readValue(value, json_document_detail::recordReader<T>(), &out, rules);
}

// The record's JSON: keys in table order, each written in full (a number is
// never left out for its size); an empty value is left out or null where
// its field says so, an unset optional always left out.
template <WireRecordType T>
Json documentJson(const T& record) {
  return json_document_detail::recordJson(record);
}

// The same for a map of such records (an object of them, in key order).
template <WireRecordType T>
Json documentJson(const std::map<std::string, T>& records) {
  return json_document_detail::valueJson(records, document::NoRule{});
}

}  // namespace kavrin
