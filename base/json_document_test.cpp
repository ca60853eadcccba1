/*
 * Tests reading JSON documents into plain structs, and writing them back, through tables that tie
 * keys to members. The WireRecord and WireChoice specializations supply those tables, and some of
 * their entries add a limit, a nesting bound, a text form or the keeping of a whole value.
 * readBothWays sends one text through the text reader, the stream reader and, if the text parses,
 * the tree reader, and expects the same outcome from each. The tests on key case, nulls and
 * failure details call readJsonText directly with other rules. The last test writes a filled Sheet
 * and reads it back to an equal one.
 */
#include "base/json_document.h"

#include "base/json_scan.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kavrin {

namespace {

// Holds a list of its own type, so nesting in the input can go as deep as the table allows. The
// defaulted comparison descends through that list too, which lets the tests compare whole trees of
// parts.
struct Part {
  std::string name;
  std::int64_t count = 0;
  std::vector<Part> parts;
  bool operator==(const Part&) const = default;
};

// A value past the limit becomes 0 and is not clamped: 100 stays 100, while 101 gives 0. The
// document still reads.
std::int64_t atMostHundred(std::int64_t v) { return v > 100 ? 0 : v; }

// Takes the text after "0x" as base 16, so "0x1f" gives 31. A text without the prefix, or with
// nothing after it, is refused, and the message returned here is what the failure carries in its
// text.
std::expected<std::int64_t, std::string> readHex(std::string_view text) {
  if (!text.starts_with("0x") || text.size() == 2) return std::unexpected("no hex: " + std::string(text));
  return std::stoll(std::string(text.substr(2)), nullptr, 16);
}
// Puts back the prefix that readHex demands, so 255 becomes "0xff" and reads as 255 again.
std::string writeHex(const std::int64_t& v) { return fmt::format("0x{:x}", v); }

enum class Shade { none, light, dark };

// Has one member for each kind of value the readers must handle. The initializers matter: a key
// that is missing from the input leaves its member at the value given here, and equality of two
// sheets counts on that.
struct Sheet {
  std::string title;
  double rate = 0;
  std::int64_t size = 0;
  std::int64_t stamp = 0;
  std::int64_t code = 0;
  Json mark;
  std::vector<Part> parts;
  std::map<std::string, Part> byName;
  std::vector<std::string> notes;
  std::map<std::string, std::string> tags;
  std::uint64_t inode = 0;
  Json kept;
  Shade shade = Shade::none;
  bool operator==(const Sheet&) const = default;
};

}  // namespace

namespace {
// Two keys that differ only in letter case: under the rules that fold keys,
// the first takes both.
struct CaseTwins {
  std::string upper;
  std::string lower;
};
}  // namespace

// The specialization must stand in the namespace of the template itself, so the unnamed namespace
// is closed before it and opened again after the tables.
template <>
struct WireRecord<CaseTwins> {
  static constexpr std::string_view name = "CaseTwins";
  // The order decides who wins when case is folded: "Key" stands first, so it also takes values
  // sent under "key".
  static constexpr auto fields = std::tuple{
      wire::field("Key", &CaseTwins::upper),
      wire::field("key", &CaseTwins::lower),
  };
};

template <>
struct WireChoice<Shade> {
  static constexpr std::string_view name = "Shade";
  // The empty word belongs to none, the value a Sheet starts with. A word outside this list, such
  // as "grey", fails the read.
  static constexpr WireWord<Shade> words[] = {{Shade::none, ""}, {Shade::light, "light"}, {Shade::dark, "dark"}};
};

template <>
struct WireRecord<Part> {
  static constexpr std::string_view name = "Part";
  // The name and count entries are plain fields, so they are written even when empty or zero,
  // whereas an empty parts list is left out. The bound of 2 counts lists of parts inside a Part;
  // the list in Sheet does not use it up.
  static constexpr auto fields = std::tuple{
      wire::field("name", &Part::name),
      document::limited(wire::field("count", &Part::count), atMostHundred),
      document::nestedAtMost(wire::omitEmpty("parts", &Part::parts), 2),
  };
};
template <>
struct WireRecord<Sheet> {
  static constexpr std::string_view name = "Sheet";
  // The order of the entries is the order of the keys in written output, which the writing test
  // compares as exact text. Moving an entry, or changing between field and omitEmpty, changes that
  // text.
  static constexpr auto fields = std::tuple{
      wire::field("title", &Sheet::title),
      wire::omitEmpty("rate", &Sheet::rate),
      wire::omitEmpty("size", &Sheet::size),
      wire::omitEmpty("stamp", &Sheet::stamp),
      document::asText(wire::field("code", &Sheet::code), readHex, writeHex),
      wire::omitEmpty("mark", &Sheet::mark),
      wire::omitEmpty("parts", &Sheet::parts),
      wire::omitEmpty("byName", &Sheet::byName),
      wire::omitEmpty("notes", &Sheet::notes),
      wire::omitEmpty("tags", &Sheet::tags),
      wire::omitEmpty("inode", &Sheet::inode),
      document::whole(wire::omitEmpty("kept", &Sheet::kept)),
      wire::omitEmpty("shade", &Sheet::shade),
  };
};

namespace {

using Cause = JsonReadFailure::Cause;

// A text handed over a few bytes at a time, so that every token of it
// once lies across two pieces.
class PieceInput final : public json_scan::Input {
 public:
  PieceInput(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  // Hands out the smallest of the buffer's room, the piece size and what remains. Five bytes in
  // pieces of three come as 3, then 2, then 0, and the 0 marks the end.
  std::size_t fill(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  // Only a view is held, so the text must outlive the input.
  std::string_view text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// Reads the text every way (as text, piece by piece, and as a parsed tree)
// and checks that they agree; answers the text's reading.
std::pair<JsonReadResult, Sheet> readBothWays(std::string_view text, JsonReadRules rules) {
  Sheet fromText;
  JsonReadResult read = readJsonText(text, fromText, rules);
  // Pieces of one byte split every token longer than that, pieces of three shift the cuts, and the
  // last size is larger than any text here, so only the reader's buffer can limit it.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
    PieceInput input(text, piece);
    Sheet fromStream;
    JsonReadResult readStream = readJsonStream(input, fromStream, rules);
    EXPECT_EQ(read.has_value(), readStream.has_value()) << text << " in pieces of " << piece;
    if (read && readStream) {
      EXPECT_EQ(fromText, fromStream) << text;
    } else if (!read && !readStream) {
      // Only the cause is compared between the readers; the path and wording of a failure are
      // checked elsewhere, for the text reader alone.
      EXPECT_EQ(read.error().cause, readStream.error().cause) << text;
    }
  }
  const Json tree = parseJsonText(text);
  // A text with broken syntax yields a discarded tree, which leaves nothing for the tree reader to
  // agree with.
  if (!tree.is_discarded()) {
    Sheet fromTree;
    JsonReadResult readTree = readJsonValue(tree, fromTree, rules);
    EXPECT_EQ(read.has_value(), readTree.has_value()) << text;
    if (read && readTree) {
      EXPECT_EQ(fromText, fromTree) << text;
    } else if (!read && !readTree) {
      EXPECT_EQ(read.error().cause, readTree.error().cause) << text;
    }
  }
  return {std::move(read), std::move(fromText)};
}

TEST(JsonDocument, ReadsByTheTableAndItsRules) {
  // The unknown key below hides a "title" with a number in it, which must be skipped without being
  // taken for the sheet's own title. The null among the parts still takes a place in the list, as
  // an empty Part.
  const JsonReadRules strict{};
  auto [read, sheet] = readBothWays(R"({"title":"T","rate":2,"size":7,"code":"0x1f","mark":{"a":[1]},
      "unknown":{"deep":[[{"title":5}]]},"parts":[{"name":"a","count":101},null,{"count":3,"parts":[{"name":"in"}]}],
      "byName":{"z":{"name":"z"},"a":null,"z":{"name":"z2"}}})",
                                    strict);
  ASSERT_TRUE(read) << static_cast<int>(read.error().cause);
  EXPECT_EQ(*read, JsonDocument::object);
  EXPECT_EQ(sheet.title, "T");
  EXPECT_EQ(sheet.rate, 2.0);  // an integer is a number
  EXPECT_EQ(sheet.size, 7);
  EXPECT_EQ(sheet.code, 0x1f);
  EXPECT_EQ(sheet.mark, Json::object());  // only its kind is kept
  ASSERT_EQ(sheet.parts.size(), 3u);
  EXPECT_EQ(sheet.parts[0].count, 0);  // past its limit: unknown
  EXPECT_EQ(sheet.parts[1], Part{});
  EXPECT_EQ(sheet.parts[2].parts, (std::vector<Part>{Part{"in", 0, {}}}));
  ASSERT_EQ(sheet.byName.size(), 2u);
  EXPECT_EQ(sheet.byName.at("z").name, "z2");  // a repeated key: the later item
  EXPECT_EQ(sheet.byName.at("a"), Part{});

  // Each row runs through all the readers. 9223372036854775808 is one more than an int64 can hold,
  // so it fails for size yet reads for rate, which is a double. In the nesting rows the outermost
  // "parts" belongs to the Sheet: two more levels read, and a third fails even though its list is
  // empty. Rows with raw bytes use ordinary literals, since a raw literal would not turn \x
  // escapes into bytes.
  struct Case {
    const char* what;
    const char* text;
    bool reads;
  } cases[] = {
      {"a fraction for an integer", R"({"size":3.0})", false},
      {"a number beyond int64", R"({"size":9223372036854775808})", false},
      {"beyond int64 is still a number", R"({"rate":9223372036854775808})", true},
      {"a text for a number", R"({"rate":"2"})", false},
      {"a number for a text", R"({"title":2})", false},
      {"a list item that is no object", R"({"parts":[{"name":"a"},"b"]})", false},
      {"a list in a list", R"({"parts":[[]]})", false},
      {"a wrong value deep inside", R"({"parts":[{"parts":[{"name":1}]}]})", false},
      {"a later value that fits", R"({"title":1,"title":"x"})", true},
      {"a later value that does not", R"({"title":"x","title":1})", false},
      {"a later list that fits", R"({"parts":[{"name":1}],"parts":[]})", true},
      {"nested two levels", R"({"parts":[{"parts":[{"parts":[]}]}]})", true},
      {"nested three levels", R"({"parts":[{"parts":[{"parts":[{"parts":[]}]}]}]})", false},
      {"a text its form refuses", R"({"code":"31"})", false},
      {"null document", "null", true},
      {"a list as the document", "[]", false},
      {"two documents", "{} {}", false},
      {"escapes and a surrogate pair", R"({"title":"a\"b\\c\/\b\f\n\r\t\u00fc\ud83d\ude00"})", true},
      {"UTF-8 as it is", "{\"title\":\"J\xC3\xBCrgen \xF0\x9F\x98\x80\"}", true},
      {"an overlong UTF-8 form", "{\"title\":\"\xC0\xAF\"}", false},
      {"a cut UTF-8 sequence", "{\"title\":\"\xE2\x82\"}", false},
      {"a control character in a text", "{\"title\":\"a\tb\"}", false},
      {"a byte order mark first", "\xEF\xBB\xBF{\"title\":\"x\"}", true},
      {"numbers in every form", R"({"rate":-0.5e+3,"size":-12,"stamp":0})", true},
      {"a leading zero", R"({"size":012})", false},
      {"a bare minus", R"({"rate":-})", false},
      {"a fraction without digits", R"({"rate":1.})", false},
      {"a double beyond its range", R"({"rate":1e400})", false},
      {"a comma at the end", R"({"title":"x",})", false},
      {"an unclosed object", R"({"title":"x")", false},
      {"a word that is no literal", R"({"mark":nul})", false},
      {"nothing", "", false},
      {"texts and nulls in a list", R"({"notes":["a",null,""]})", true},
      {"a number in a list of texts", R"({"notes":["a",1]})", false},
      {"an object in a list of texts", R"({"notes":[{}]})", false},
      {"texts and nulls in an object", R"({"tags":{"a":"x","b":null}})", true},
      {"a list in an object of texts", R"({"tags":{"a":[]}})", false},
      {"a text for an object of texts", R"({"tags":"a"})", false},
      {"an unsigned integer beyond int64", R"({"inode":18446744073709551615})", true},
      {"a negative unsigned integer", R"({"inode":-1})", false},
      {"a fraction for an unsigned integer", R"({"inode":1.0})", false},
      {"a choice's word", R"({"shade":"dark"})", true},
      {"a word the choice does not have", R"({"shade":"grey"})", false},
  };
  for (const auto& c : cases) {
    auto [got, ignored] = readBothWays(c.text, strict);
    EXPECT_EQ(got.has_value(), c.reads) << c.what;
  }
  auto [texts, withTexts] = readBothWays(R"({"notes":["a",null],"tags":{"b":"y","a":null,"b":"z"}})", strict);
  ASSERT_TRUE(texts);
  // A null in a list of texts keeps its position as an empty text, so later items do not move up.
  EXPECT_EQ(withTexts.notes, (std::vector<std::string>{"a", ""}));
  // A null item still makes its key, with an empty text, and the second "b" replaces the first.
  EXPECT_EQ(withTexts.tags, (std::map<std::string, std::string>{{"a", ""}, {"b", "z"}}));
  // A value kept whole, however deep, with what follows it read as usual.
  auto [whole, withWhole] =
      readBothWays(R"({"kept":{"a":[1,{"b":null,"c":[[]]}],"d":"e"},"title":"after","notes":["n"]})", strict);
  ASSERT_TRUE(whole);
  EXPECT_EQ(withWhole.kept, Json::parse(R"({"a":[1,{"b":null,"c":[[]]}],"d":"e"})"));
  EXPECT_EQ(withWhole.title, "after");
  EXPECT_EQ(withWhole.notes, std::vector<std::string>{"n"});
  // A value kept whole may be a list as well as an object, and its numbers and nested items
  // survive, unlike those of mark.
  auto [wholeList, withList] = readBothWays(R"({"kept":[{"x":1},2.5],"title":"t"})", strict);
  ASSERT_TRUE(wholeList);
  EXPECT_EQ(withList.kept, Json::parse(R"([{"x":1},2.5])"));
  EXPECT_EQ(withList.title, "t");
  auto [null, untouched] = readBothWays("null", strict);
  // A null document is a successful read with its own answer, so a caller can tell it from an
  // object.
  EXPECT_EQ(null.value(), JsonDocument::null);
}

// Keys in the table's order, in another order and in either case find the
// same fields, whichever way the table is looked up.
TEST(JsonDocument, KeysFindTheirFieldInAnyOrder) {
  const JsonReadRules folded{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument};
  for (const char* text : {R"({"Key":"a","key":"b"})", R"({"key":"b","Key":"a"})"}) {
    // With the default rules case counts, so each key reaches its own member in either order.
    CaseTwins exact;
    ASSERT_TRUE(readJsonText(text, exact)) << text;
    EXPECT_EQ(exact.upper, "a") << text;
    EXPECT_EQ(exact.lower, "b") << text;
  }
  CaseTwins twins;
  ASSERT_TRUE(readJsonText(R"({"Key":"a","key":"b"})", twins, folded));
  // Both keys land in upper, first "a" and then "b", so the later value stays and lower is never
  // touched.
  EXPECT_EQ(twins.upper, "b");
  EXPECT_EQ(twins.lower, "");

  const JsonReadRules file{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument};
  // The same three fields come in table order, out of order, and out of order with changed case;
  // the results must not differ.
  for (const char* text : {R"({"title":"t","rate":2.5,"size":3})", R"({"size":3,"title":"t","rate":2.5})",
                           R"({"SIZE":3,"rate":2.5,"Title":"t"})"}) {
    Sheet sheet;
    ASSERT_TRUE(readJsonText(text, sheet, file)) << text;
    EXPECT_EQ(sheet.title, "t") << text;
    EXPECT_EQ(sheet.rate, 2.5) << text;
    EXPECT_EQ(sheet.size, 3) << text;
  }
}

TEST(JsonDocument, KeysNullsAndFailuresByTheRules) {
  const JsonReadRules file{JsonKeys::anyCase, JsonNull::leaves, JsonMismatch::failsDocument};
  Sheet sheet;
  // Preset values show whether a null leaves a member alone or empties it; a fresh Sheet could not
  // tell the two apart.
  sheet.title = "kept";
  sheet.size = 4;
  ASSERT_TRUE(readJsonText(R"({"TITLE":null,"Size":null,"RATE":1.5,"pArTs":[{"NAME":"a"}] })", sheet, file));
  EXPECT_EQ(sheet.title, "kept");
  EXPECT_EQ(sheet.size, 4);
  EXPECT_EQ(sheet.rate, 1.5);
  ASSERT_EQ(sheet.parts.size(), 1u);
  EXPECT_EQ(sheet.parts[0].name, "a");

  // The same null empties under the default rules; keys match exactly.
  ASSERT_TRUE(readJsonText(R"({"title":null,"SIZE":9})", sheet));
  EXPECT_EQ(sheet.title, "");
  // "SIZE" is an unknown key when case counts, so the 4 set at the start is still there and the 9
  // is dropped.
  EXPECT_EQ(sheet.size, 4);

  // A mismatch reports the kind of value found and has no text. A refusal by readHex is the
  // reverse: no kind, but its message passed on unchanged. The root flag is set only where the
  // document itself has the wrong kind.
  struct Case {
    const char* text;
    Cause cause;
    std::string_view valueKind;
    bool atRoot;
    std::string message;
  } cases[] = {
      {R"({"size":"1"})", Cause::mismatch, "string", false, ""},
      {R"({"title":"x","title":1})", Cause::mismatch, "number", false, ""},  // no later value rescues it
      {R"({"parts":{}})", Cause::mismatch, "object", false, ""},
      {R"(true)", Cause::mismatch, "bool", true, ""},
      {R"({"code":"12"})", Cause::badText, "", false, "no hex: 12"},
  };
  for (const auto& c : cases) {
    Sheet out;
    auto got = readJsonText(c.text, out, file);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().cause, c.cause) << c.text;
    EXPECT_EQ(got.error().valueKind, c.valueKind) << c.text;
    EXPECT_EQ(got.error().atRoot, c.atRoot) << c.text;
    EXPECT_EQ(got.error().text, c.message) << c.text;
  }
  // A mismatch names its place and what the field takes.
  struct Place {
    const char* text;
    // Keys are joined by dots and list positions count from zero, so "parts[1].parts[0].count" is
    // the count of the first part inside the second part. Keys of a map appear in the path just as
    // field names do.
    std::string path;
    std::string_view wanted;
  } places[] = {
      {R"({"size":"1"})", "size", "an integer"},
      {R"({"parts":[{"name":"a"},{"parts":[{"count":1.5}]}]})", "parts[1].parts[0].count", "an integer"},
      {R"({"parts":[{},7]})", "parts[1]", "an object"},
      {R"({"byName":{"x":{"name":false}}})", "byName.x.name", "a string"},
      {R"({"notes":["a","b",3]})", "notes[2]", "a string"},
      {R"({"tags":{"k":{}}})", "tags.k", "a string"},
      {R"({"tags":[]})", "tags", "an object"},
      {R"({"rate":"x"})", "rate", "a number"},
      {R"({"inode":-2})", "inode", "an unsigned integer"},
  };
  for (const auto& c : places) {
    Sheet out;
    auto got = readJsonText(c.text, out, file);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().path, c.path) << c.text;
    EXPECT_EQ(got.error().wanted, c.wanted) << c.text;
  }

  Sheet out;
  auto broken = readJsonText(R"({"title":)", out, file);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().cause, Cause::syntax);
  // Only the presence of a message is checked, so its wording can change freely.
  EXPECT_FALSE(broken.error().text.empty());
}

TEST(JsonDocument, WritesInTableOrderWithEveryNumberInFull) {
  Sheet sheet;
  sheet.title = "";
  // The value lies far above 2^53, so a detour through a double would round its last digits and
  // the text comparison would fail.
  sheet.stamp = 1709287200123456789;  // beyond what the page holds exactly
  sheet.code = 255;
  // The keys are added as "b" and then "a", yet the map sorts them, so "a" comes first in the
  // output.
  sheet.byName["b"].name = "b";
  sheet.byName["a"].count = 2;
  sheet.notes = {"n", ""};
  sheet.tags = {{"t", "v"}};
  sheet.shade = Shade::light;
  // The members left at their defaults, such as rate, size and parts, must be absent from the
  // output, while the empty title stays because its entry is a plain field.
  const Json written = documentJson(sheet);
  EXPECT_EQ(written.dump(), R"({"title":"","stamp":1709287200123456789,"code":"0xff",)"
                            R"("byName":{"a":{"name":"","count":2},"b":{"name":"b","count":0}},)"
                            R"("notes":["n",""],"tags":{"t":"v"},"shade":"light"})");
  Sheet back;
  ASSERT_TRUE(readJsonValue(written, back));
  // Equality holds although empty members were not written, because back starts from the same
  // defaults. The counts used must stay at or below 100, or reading would turn them into 0.
  EXPECT_EQ(back, sheet);
}

}  // namespace
}  // namespace kavrin
