/*
 * Checks the table-driven conversion between C++ structs and JSON by giving small structs and
 * enums their own tables and running them through it. Values go out as text, come back as structs,
 * are refused with exact messages and are described in a catalog. JSON is mostly compared as text,
 * so key order counts, and that order comes from the tables. The WireRecord and WireChoice
 * specialisations sit in kavrin itself, outside the unnamed namespaces, and must stand before the
 * first test that uses them.
 */
#include "base/wire_record.h"

#include "base/wire_text.h"

#include <gtest/gtest.h>

namespace kavrin {

namespace {

struct Inner {
  std::string code;
};
// Holds one member of each kind the conversion is tried on here: integer, string, list, optional
// nested record, double and string map.
struct Outer {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> tags;
  std::optional<Inner> inner;
  double ratio = 0;
  std::map<std::string, int> counts;
};
struct Options {
  std::string language;
  bool verbose = false;
};
// A choice whose zero value has the empty word, and one without.
enum class PromptKind { none, snapshot, confirm };
enum class WirePhase { starting, done };
struct Prompt {
  PromptKind kind = PromptKind::none;
  std::optional<WirePhase> phase;
  std::vector<WirePhase> seen;
};
// The phase starts out as the same value an unknown word falls back to, so a refused phase leaves
// no trace in the record.
struct LooseOptions {
  WirePhase phase = WirePhase::starting;
  std::string language;
};

// Gives the whole refusal text: the tests expect "bad id" with no subject or colon in front of it.
std::string outerRefusal(std::string_view key) { return key == "id" ? "bad id" : "bad entry"; }
// Inherits Outer's members only to have a second table over them, with other fields and other
// error wording.
struct Worded : Outer {};

}  // namespace

template <>
struct WireRecord<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr WireErrors errors{"Innen"};
  static constexpr auto fields = std::tuple{wire::required("code", &Inner::code)};
};
template <>
struct WireRecord<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr WireErrors errors{"Außen"};
  // The order here is the order of the keys in the JSON. The description test also picks entries
  // by position (2 is tags, 3 is inner, 5 is counts), so a new entry in the middle shifts those
  // indexes.
  static constexpr auto fields = std::tuple{
      wire::required("id", &Outer::id),          wire::omitEmpty("name", &Outer::name),
      wire::nullWhenEmpty("tags", &Outer::tags), wire::field("inner", &Outer::inner),
      wire::omitEmpty("ratio", &Outer::ratio),   wire::omitEmpty("counts", &Outer::counts),
  };
};
template <>
struct WireRecord<Worded> {
  static constexpr std::string_view name = "Worded";
  static constexpr WireErrors errors{"", WireLanguage::german, &outerRefusal};
  // Only id and inner are carried; the other members inherited from Outer have no entry and so
  // take no part in the JSON.
  static constexpr auto fields = std::tuple{wire::required("id", &Worded::id), wire::field("inner", &Worded::inner)};
};
template <>
struct WireChoice<PromptKind> {
  static constexpr std::string_view name = "Kind";
  // The declared order shows up twice: in the catalog's word list and in the refusal that names
  // the allowed words.
  static constexpr WireWord<PromptKind> words[] = {
      {PromptKind::none, ""}, {PromptKind::snapshot, "snapshot"}, {PromptKind::confirm, "confirm"}};
};
template <>
struct WireChoice<WirePhase> {
  static constexpr std::string_view name = "Phase";
  static constexpr std::string_view about = "Where it stands.";
  static constexpr WireWord<WirePhase> words[] = {{WirePhase::starting, "starting"}, {WirePhase::done, "done"}};
};
template <>
struct WireRecord<Prompt> {
  static constexpr std::string_view name = "Prompt";
  static constexpr std::string_view about = "A question.";
  static constexpr WireErrors errors{"Frage"};
  static constexpr auto fields = std::tuple{wire::omitEmpty("kind", &Prompt::kind),
                                            wire::field("phase", &Prompt::phase), wire::field("seen", &Prompt::seen)};
};
template <>
struct WireRecord<LooseOptions> {
  static constexpr std::string_view name = "LooseOptions";
  // The last argument makes mistyped values read as empty instead of refusing the record; Options
  // below sets it too.
  static constexpr WireErrors errors{"argument 1", WireLanguage::english, nullptr, true};
  static constexpr auto fields =
      std::tuple{wire::field("phase", &LooseOptions::phase), wire::field("language", &LooseOptions::language)};
};
template <>
struct WireRecord<Options> {
  static constexpr std::string_view name = "Options";
  static constexpr WireErrors errors{"argument 2", WireLanguage::english, nullptr, true};
  static constexpr auto fields =
      std::tuple{wire::field("language", &Options::language), wire::field("verbose", &Options::verbose)};
};

namespace {

TEST(WireRecord, WritesInTableOrderAndReadsBack) {
  // Each kind of empty value shows here: name, ratio, counts and the unset inner disappear, while
  // tags, declared nullWhenEmpty, stays as null.
  Outer empty{.id = 7};
  EXPECT_EQ(dumpJson(recordToJson(empty)), R"({"id":7,"tags":null})");
  Outer full{.id = 1, .name = "n", .tags = {"a"}, .inner = Inner{"X"}, .ratio = 0.5, .counts = {{"k", 2}}};
  const std::string text = R"({"id":1,"name":"n","tags":["a"],"inner":{"code":"X"},"ratio":0.5,"counts":{"k":2}})";
  EXPECT_EQ(dumpJson(recordToJson(full)), text);
  // The structs have no equality operator, so the record read back is checked by writing it again
  // and comparing the text.
  auto back = recordFromJson<Outer>(parseJsonText(text));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(dumpJson(recordToJson(*back)), text);
  // Null and left-out keys keep the zero value; whole doubles are integers.
  auto sparse = recordFromJson<Outer>(parseJsonText(R"({"id":3.0,"name":null,"unknown":[1]})"));
  ASSERT_TRUE(sparse) << sparse.error().message();
  // 3.0 is accepted for an integer because it has no fraction; 1.5 is refused further down. The
  // key "unknown" has no table entry and is passed over.
  EXPECT_EQ(sparse->id, 3);
  EXPECT_FALSE(sparse->inner.has_value());
}

// A long list of records written straight as text is what the page would
// get from the Json value: the same bytes, escapes and numbers included.
TEST(WireRecord, ListTextIsTheJsonValuesText) {
  // The values sit at the edges where two writers could differ: control characters, quotes, a
  // four-byte character, broken UTF-8, small and negative fractions. INT64_MIN is the longest
  // integer, 20 characters with its sign, and has to fit writeValue's buffer of 24.
  const std::vector<Outer> outers{
      {.id = 7},
      {.id = -1,
       .name = "Jürgen \"Q\" \\ /\x01\x1f\x7f\t€😀",
       .tags = {"", "a"},
       .inner = Inner{""},
       .ratio = 1e-7,
       .counts = {{"z", -3}, {"ä", 0}}},
      {.id = INT64_MIN, .name = "bad \xC3 UTF-8 \xFF", .ratio = 123456789.125},
      {.id = INT64_MAX, .ratio = -0.1},
  };
  // The right-hand side builds the Json value first and dumps it, so the direct writer is measured
  // against the general path and not against a fixed text.
  EXPECT_EQ(recordsToJsonText(outers), dumpJson(wire_detail::Value<std::vector<Outer>>::encode(outers)));
  EXPECT_EQ(recordsToJsonText(std::vector<Outer>{}), "[]");
  // In the default Prompt both kind and phase are left out, which makes seen the first key
  // written: the comma must depend on what was written, not on the position in the table.
  const std::vector<Prompt> prompts{{}, {PromptKind::confirm, WirePhase::done, {WirePhase::starting, WirePhase::done}}};
  EXPECT_EQ(recordsToJsonText(prompts), dumpJson(wire_detail::Value<std::vector<Prompt>>::encode(prompts)));
}

TEST(WireRecord, RefusesWithTheRecordsOwnWords) {
  // Every input breaks one rule. A single wrong item refuses the whole list under the list's key,
  // and a fault inside inner is reported with Inner's own subject, "Innen", not with Outer's.
  const struct {
    const char* json;
    std::string_view error;
  } cases[] = {
      {R"({"name":"x"})", "Außen: \"id\" fehlt"},
      {R"({"id":1.5})", "Außen: \"id\" muss eine ganze Zahl sein"},
      {R"({"id":1,"name":5})", "Außen: \"name\" muss ein Text sein"},
      {R"({"id":1,"tags":["a",2]})", "Außen: \"tags\" muss eine Liste sein"},
      {R"({"id":1,"ratio":"1"})", "Außen: \"ratio\" muss eine Zahl sein"},
      {R"({"id":1,"inner":{"code":4}})", "Innen: \"code\" muss ein Text sein"},
      {R"({"id":1,"inner":{}})", "Innen: \"code\" fehlt"},
      {R"([1])", "Außen: kein JSON-Objekt"},
  };
  for (const auto& c : cases) {
    auto read = recordFromJson<Outer>(parseJsonText(c.json));
    // The assertion ends the test at the first input that is wrongly accepted, so error() is asked
    // only of a read that failed.
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().message(), c.error) << c.json;
  }
  // A record that words its refusals itself does so for nested ones too.
  EXPECT_EQ(recordFromJson<Worded>(parseJsonText(R"({"inner":{}})")).error().message(), "bad id");
  // Inner's own table would answer that "code" is missing, as in the cases above; the outer
  // record's function takes precedence.
  EXPECT_EQ(recordFromJson<Worded>(parseJsonText(R"({"id":1,"inner":{}})")).error().message(), "bad entry");
}

TEST(WireRecord, OptionsFallBackAndFormsKeepWhatFits) {
  // The number given for language falls back to an empty string without failing the read, and
  // verbose beside it still arrives.
  auto options = recordFromJson<Options>(parseJsonText(R"({"language":7,"verbose":true})"));
  ASSERT_TRUE(options) << options.error().message();
  EXPECT_EQ(options->language, "");
  EXPECT_TRUE(options->verbose);

  // Unlike recordFromJson, this keeps the record next to the error. Both id and ratio are
  // mistyped: the message names id, the earlier one in the table, name is still filled in, and
  // ratio stays at zero.
  WireDecoded<Outer> form(parseJsonText(R"({"id":"x","name":"kept","ratio":[]})"));
  ASSERT_TRUE(form.error.has_value());
  EXPECT_EQ(form.error->message(), "Außen: \"id\" muss eine ganze Zahl sein");
  EXPECT_EQ(form.record.name, "kept");
  EXPECT_EQ(form.record.ratio, 0);
}

TEST(WireRecord, DescribesFieldsAndTheirTypes) {
  WireCatalog catalog;
  // The returned type only refers to Outer by name; the definition goes into the catalog. Inner is
  // entered as well, though it is reached only through Outer's field.
  EXPECT_EQ(describeWireType<std::vector<Outer>>(catalog), Json::parse(R"({"list":{"record":"Outer"}})"));
  ASSERT_TRUE(catalog.records.contains("Inner"));
  const Json& fields = catalog.records.at("Outer").at("fields");
  EXPECT_EQ(
      dumpJson(fields[2]),
      R"({"key":"tags","type":{"list":"string"},"omittedWhenEmpty":false,"nullWhenEmpty":true,"required":false})");
  EXPECT_EQ(dumpJson(fields[3]["type"]), R"({"record":"Inner"})");
  // Declared with plain wire::field, yet reported as omitted when empty, because an unset optional
  // is left out of the JSON. The type above does not show that it is optional.
  EXPECT_TRUE(fields[3]["omittedWhenEmpty"].get<bool>());
  EXPECT_EQ(dumpJson(fields[5]["type"]), R"({"map":"integer"})");
  // WireRecord<Outer> declares no about text, so the key is absent rather than empty.
  EXPECT_FALSE(catalog.records.at("Outer").contains("about"));
}

// A choice is written as its word and read from it; the description names
// the choice and lists its words in their declared order.
TEST(WireChoice, WritesReadsAndDescribesItsWords) {
  Prompt prompt{.kind = PromptKind::confirm, .phase = WirePhase::done, .seen = {WirePhase::starting, WirePhase::done}};
  const std::string text = R"({"kind":"confirm","phase":"done","seen":["starting","done"]})";
  EXPECT_EQ(dumpJson(recordToJson(prompt)), text);
  auto back = recordFromJson<Prompt>(parseJsonText(text));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(dumpJson(recordToJson(*back)), text);
  // The value whose word is empty counts as empty; an unset optional is left out.
  EXPECT_EQ(dumpJson(recordToJson(Prompt{})), R"({"seen":[]})");
  EXPECT_EQ(recordFromJson<Prompt>(parseJsonText(R"({"kind":""})"))->kind, PromptKind::none);
  EXPECT_EQ(wireWord(WirePhase::done), "done");
  EXPECT_EQ(wireChoiceFromWord<PromptKind>("snapshot"), PromptKind::snapshot);
  // Words match by exact case; a lookup that finds none gives nullopt, not the zero value.
  EXPECT_EQ(wireChoiceFromWord<PromptKind>("Snapshot"), std::nullopt);

  WireCatalog catalog;
  EXPECT_EQ(describeWireType<Prompt>(catalog), Json::parse(R"({"record":"Prompt"})"));
  EXPECT_EQ(catalog.records.at("Prompt").at("about"), "A question.");
  const Json& fields = catalog.records.at("Prompt").at("fields");
  // Fields refer to a choice by name, and the words stand once in the catalog. Describing Prompt
  // alone is enough to enter both choices.
  EXPECT_EQ(dumpJson(fields[0]["type"]), R"({"choice":"Kind"})");
  EXPECT_EQ(dumpJson(fields[2]["type"]), R"({"list":{"choice":"Phase"}})");
  EXPECT_EQ(dumpJson(catalog.choices.at("Kind")), R"({"words":["","snapshot","confirm"]})");
  EXPECT_EQ(dumpJson(catalog.choices.at("Phase")), R"({"about":"Where it stands.","words":["starting","done"]})");
}

// A word the choice does not have is refused with the record's own text,
// naming the words it allows; where the record reads mistyped values as
// empty, it reads as the choice's zero value.
TEST(WireChoice, RefusesUnknownWordsOrFallsBack) {
  // A wrong type and an unknown word get the same message for phase. Inside a list the message
  // speaks of the list, so the allowed words are not named there.
  const struct {
    const char* json;
    std::string_view error;
  } refused[] = {
      {R"({"kind":"bogus"})", R"(Frage: "kind" muss "", "snapshot" oder "confirm" sein)"},
      {R"({"phase":"Done"})", R"(Frage: "phase" muss "starting" oder "done" sein)"},
      {R"({"phase":1})", R"(Frage: "phase" muss "starting" oder "done" sein)"},
      {R"({"seen":["done","later"]})", R"(Frage: "seen" muss eine Liste sein)"},
  };
  for (const auto& c : refused) {
    auto read = recordFromJson<Prompt>(parseJsonText(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().message(), c.error) << c.json;
  }
  // The unknown word costs only its own field: phase becomes starting and language is still read.
  auto loose = recordFromJson<LooseOptions>(parseJsonText(R"({"phase":"later","language":"en"})"));
  ASSERT_TRUE(loose) << loose.error().message();
  EXPECT_EQ(loose->phase, WirePhase::starting);
  EXPECT_EQ(loose->language, "en");
  // A known word other than the zero value shows that the lenient reading does not simply ignore
  // the field.
  EXPECT_EQ(recordFromJson<LooseOptions>(parseJsonText(R"({"phase":"done"})"))->phase, WirePhase::done);
  // English records word it in English.
  EXPECT_EQ(wire_detail::fieldError(WireRecord<LooseOptions>::errors, "phase", wire_detail::Want::choice,
                                    {"starting", "done"}),
            R"(argument 1: "phase" must be "starting" or "done")");
}

}  // namespace
}  // namespace kavrin
