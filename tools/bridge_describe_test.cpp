// The bridge table as the harness describes it (`kavrin-call --describe`)
// against the page's own declarations of the same methods, records and
// events (frontend/src/bridge/*.ts): a field renamed, retyped or left out on
// one side, or a method's arguments changed, fails here instead of at run
// time in the window.
//
// Optionality is held to what each side may rely on: where the back end
// writes a record (answers, events) a field it may leave out must be
// optional on the page; where it reads one (arguments) a field it requires
// must not be optional there. A field the page marks optional that the
// back end always writes is allowed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "testing/page_declarations.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

using testing::TsDeclarations;
using testing::TsMember;
using testing::TsType;
using Kind = TsType::Kind;

// The values are separate bits so that the checks can test them with `&`, but each call in this
// class passes exactly one of them. Arguments are compared as toBackEnd, results and event
// payloads as toPage, and nested types inherit the direction of the type that holds them.
enum Direction { toBackEnd = 1, toPage = 2 };

// The whole comparison runs in the constructor. Differences are collected as texts instead of
// stopping at the first, so one run lists every drift it can reach. The page declarations are held
// by reference and must outlive the object, while the records of the table are copied.
class Comparison {
 public:
  Comparison(const Json& table, const TsDeclarations& page) : page_(page) {
    // The records are indexed before anything is compared, because method and event types name
    // them only by reference and compareRecord looks them up here.
    for (const auto& record : table.at("records")) records_[record.at("name")] = record.at("fields");
    compareMethods(table.at("methods"));
    compareEvents(table.at("events"));
  }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void problem(std::string text) { problems_.push_back(std::move(text)); }

  // Reports a missing interface itself, so callers only have to stop on null. The returned pointer
  // refers into page_ and stays valid as long as the declarations do.
  const std::vector<TsMember>* pageInterface(const std::string& name, const std::string& where) {
    auto it = page_.interfaces.find(name);
    if (it == page_.interfaces.end()) {
      problem(fmt::format("{}: the page declares no interface {}", where, name));
      return nullptr;
    }
    return &it->second;
  }

  void compareMethods(const Json& methods) {
    const auto* pageMethods = pageInterface("BridgeMethods", "methods");
    if (pageMethods == nullptr) return;
    // Works as a checklist: each method of the table takes its entry out, and what is left at the
    // end exists on the page only. The fields and events are matched the same way.
    std::map<std::string, const TsMember*> byName;
    for (const auto& m : *pageMethods) byName[m.name] = &m;
    for (const auto& method : methods) {
      const std::string name = method.at("name");
      auto it = byName.find(name);
      if (it == byName.end()) {
        problem(fmt::format("method {}: missing on the page", name));
        continue;
      }
      const TsType& entry = it->second->type;
      // `entry` refers to the member inside page_, not to the map node, so it survives this erase.
      // Erasing before the shape is checked keeps a malformed entry from also being reported as
      // missing in the back end.
      byName.erase(it);
      const TsMember* args = member(entry, "args");
      const TsMember* result = member(entry, "result");
      if (args == nullptr || result == nullptr || args->type.kind != Kind::tuple) {
        problem(fmt::format("method {}: the page's entry is not {{ args: [...]; result: T }}", name));
        continue;
      }
      const Json& cppArgs = method.at("args");
      // The counts must agree before the loop, which indexes both sides with the same i. On a
      // difference the result type is not compared either, so such a method yields this one
      // problem until its arguments match.
      if (cppArgs.size() != args->type.items.size()) {
        problem(fmt::format("method {}: {} arguments in the back end, {} on the page", name, cppArgs.size(),
                            args->type.items.size()));
        continue;
      }
      for (std::size_t i = 0; i < cppArgs.size(); ++i) {
        const std::string where = fmt::format("method {} argument {}", name, i + 1);
        // Unlike record fields, arguments must agree on optionality in both directions. Since the
        // two flags differ here, the page's flag alone tells which side to name: true means only
        // the page has it optional.
        if (cppArgs[i].at("optional").get<bool>() != args->type.optional[i]) {
          problem(fmt::format("{}: optional in {} only", where, args->type.optional[i] ? "the page" : "the back end"));
        }
        compareType(cppArgs[i].at("type"), args->type.items[i], toBackEnd, where);
      }
      compareType(method.at("result"), result->type, toPage, fmt::format("method {} result", name));
    }
    for (const auto& [name, _] : byName) problem(fmt::format("method {}: missing in the back end", name));
  }

  void compareEvents(const Json& events) {
    const auto* pageEvents = pageInterface("BridgeEvents", "events");
    if (pageEvents == nullptr) return;
    std::map<std::string, const TsMember*> byName;
    for (const auto& m : *pageEvents) byName[m.name] = &m;
    for (const auto& event : events) {
      const std::string name = event.at("name");
      auto it = byName.find(name);
      if (it == byName.end()) {
        problem(fmt::format("event {}: missing on the page", name));
        continue;
      }
      // The payload is compared before the erase because `it` is still needed to reach the page's
      // type.
      compareType(event.at("payload"), it->second->type, toPage, fmt::format("event {}", name));
      byName.erase(it);
    }
    for (const auto& [name, _] : byName) problem(fmt::format("event {}: missing in the back end", name));
  }

  // Returns null for a type that is not an object as well as for an absent name, so compareMethods
  // can cover both with a single check.
  static const TsMember* member(const TsType& object, std::string_view name) {
    if (object.kind != Kind::object) return nullptr;
    for (const auto& m : object.members) {
      if (m.name == name) return &m;
    }
    return nullptr;
  }

  // The page's type with aliases resolved and null/undefined taken out of
  // a union (`nullable` says whether there was a null).
  TsType plain(const TsType& type, bool& nullable, const std::string& where, int depth = 0) {
    // Bounds the recursion for aliases such as A = B with B = A. The depth grows with each alias
    // step and with each nested union; past 16 the type is reported and returned unresolved.
    if (depth > 16) {
      problem(fmt::format("{}: type aliases refer to each other", where));
      return type;
    }
    // Only a name without type arguments is looked up as an alias. An interface name is not found
    // among the aliases and stays a reference, which compareType then matches against the record's
    // name.
    if (type.kind == Kind::ref && type.items.empty() && page_.aliases.contains(type.name)) {
      return plain(page_.aliases.at(type.name), nullable, where, depth + 1);
    }
    // A type that is just `null` returns here without setting `nullable`, which is why compareType
    // also looks for that keyword itself. `nullable` is only ever set, never cleared, so the
    // caller has to start it at false.
    if (type.kind != Kind::unionOf) return type;
    std::vector<TsType> rest;
    for (const auto& item : type.items) {
      // Members are resolved first, so a union behind an alias is flattened into this one. With Q
      // = 'a' | 'b' | null, the type Q | 'c' becomes 'a' | 'b' | 'c' with `nullable` set by the
      // inner call.
      TsType p = plain(item, nullable, where, depth + 1);
      if (p.kind == Kind::keyword && (p.name == "null" || p.name == "undefined")) {
        nullable = true;
      } else if (p.kind == Kind::unionOf) {
        rest.insert(rest.end(), p.items.begin(), p.items.end());
      } else {
        rest.push_back(std::move(p));
      }
    }
    // A single remaining member is unwrapped, so `string | null` is compared as the plain keyword
    // `string`.
    if (rest.size() == 1) return rest.front();
    TsType u;
    u.kind = Kind::unionOf;
    u.items = std::move(rest);
    return u;
  }

  // A union of literals stands for their primitive: 'a' | 'b' is a text.
  static std::string primitiveOf(const TsType& type) {
    if (type.kind == Kind::keyword) return type.name;
    auto literalKind = [](const TsType& t) -> std::string {
      if (t.kind != Kind::literal) return {};
      if (t.stringLiteral) return "string";
      if (t.name == "true" || t.name == "false") return "boolean";
      return "number";
    };
    if (type.kind == Kind::literal) return literalKind(type);
    if (type.kind == Kind::unionOf) {
      // The first member sets the kind the others must share. 'a' | 'b' gives "string"; 'a' | 1
      // gives an empty text, and so does string | number, because literalKind answers empty for a
      // keyword. An empty text equals no primitive name, so compareType reports a mismatch.
      std::string kind = literalKind(type.items.front());
      for (const auto& item : type.items) {
        if (literalKind(item) != kind) return {};
      }
      return kind;
    }
    return {};
  }

  // Dispatches on the form of the table's type: null for no value, a text for a primitive, or an
  // object with the key "list", "map" or "record". Lists and maps recurse into their element type
  // with a longer `where`, so a problem names the exact place, such as a field followed by "[]".
  // Only record fields pass `nullWhenEmpty`; elsewhere a value sent to the page counts as never
  // null.
  void compareType(const Json& cpp, const TsType& pageType, Direction direction, const std::string& where,
                   bool nullWhenEmpty = false) {
    bool nullable = false;
    const TsType ts = plain(pageType, nullable, where);
    if (cpp.is_null()) {
      // A method without an answer fits `null`, `void` or a union that contains null or undefined.
      if (!(ts.kind == Kind::keyword && (ts.name == "null" || ts.name == "void")) && !nullable) {
        problem(fmt::format("{}: the back end answers nothing (null), the page {}", where, tsTypeText(pageType)));
      }
      return;
    }
    // For values sent to the page, nullability must match both ways: a null the page does not
    // expect and a null the page expects in vain are both reported. There is no return here, so a
    // wrong type is still reported as well. For arguments nullability is not compared.
    if ((direction & toPage) != 0 && nullWhenEmpty != nullable) {
      problem(fmt::format("{}: {} null in the back end, the page says {}", where, nullWhenEmpty ? "may be" : "never",
                          tsTypeText(pageType)));
    }
    const auto mismatch = [&](std::string_view cppText) {
      problem(fmt::format("{}: the back end has {}, the page {}", where, cppText, tsTypeText(pageType)));
    };
    if (cpp.is_string()) {
      const std::string want = cpp.get<std::string>();
      // "json" marks a type the back end has not declared, so it is a problem whatever the page
      // says.
      if (want == "json") return problem(fmt::format("{}: the back end does not declare this type", where));
      const std::string have = primitiveOf(ts);
      const bool same = want == "string"    ? have == "string"
                        : want == "boolean" ? have == "boolean"
                                            : have == "number";  // integer, double
      if (!same) mismatch(want);
      return;
    }
    if (cpp.contains("list")) {
      // Both spellings, T[] and Array<T>, are accepted. `item` points into the local `ts`, which
      // stays alive through the recursive call below.
      const TsType* item = nullptr;
      if (ts.kind == Kind::array) item = &ts.items[0];
      if (ts.kind == Kind::ref && ts.name == "Array" && ts.items.size() == 1) item = &ts.items[0];
      if (item == nullptr) return mismatch("a list");
      return compareType(cpp.at("list"), *item, direction, where + "[]");
    }
    if (cpp.contains("map")) {
      // The key may be `string` or a union of text literals, as primitiveOf maps both to "string".
      // It is examined as written, without resolving aliases, whereas the value type is resolved
      // in the recursive call.
      if (ts.kind != Kind::ref || ts.name != "Record" || ts.items.size() != 2 || primitiveOf(ts.items[0]) != "string") {
        return mismatch("a map of texts to values");
      }
      return compareType(cpp.at("map"), ts.items[1], direction, where + "{}");
    }
    const std::string record = cpp.at("record");
    // A named type has to carry the same name as the back end's record; equal fields under another
    // name are still a mismatch.
    if (ts.kind == Kind::ref && ts.items.empty()) {
      if (ts.name != record) return mismatch("the record " + record);
      const auto* members = pageInterface(ts.name, where);
      if (members == nullptr) return;
      // A record is compared once per direction, since the optionality rules differ between the
      // two. The pair is entered before the fields are visited, which also ends the recursion for
      // a record that contains itself. The record's name becomes the new `where`, so its problems
      // read "DownloadResult.outputDir" wherever it was first met.
      if (!compared_.insert({record, direction}).second) return;
      return compareRecord(record, *members, direction, record);
    }
    // An object type written in place has no name to match or remember, so its fields are compared
    // at every use and reported under the path that led there.
    if (ts.kind == Kind::object) return compareRecord(record, ts.members, direction, where);
    mismatch("the record " + record);
  }

  // Pairs fields by key, whatever their order. A renamed field therefore gives two problems: the
  // old key missing on one side and the new key missing on the other.
  void compareRecord(const std::string& record, const std::vector<TsMember>& members, Direction direction,
                     const std::string& where) {
    auto found = records_.find(record);
    if (found == records_.end()) return problem(fmt::format("{}: the back end lists no record {}", where, record));
    std::map<std::string, const TsMember*> byName;
    for (const auto& m : members) byName[m.name] = &m;
    for (const auto& field : found->second) {
      const std::string key = field.at("key");
      const std::string at = fmt::format("{}.{}", where, key);
      auto it = byName.find(key);
      if (it == byName.end()) {
        problem(fmt::format("{}: missing on the page", at));
        continue;
      }
      const TsMember& m = *it->second;
      byName.erase(it);
      // A field left out when empty reaches the page as undefined, so the page must mark it with
      // `?`. This is separate from `nullWhenEmpty`, where the key is written with a null value.
      if ((direction & toPage) != 0 && field.at("omittedWhenEmpty").get<bool>() && !m.optional) {
        problem(fmt::format("{}: the back end leaves it out when empty, the page does not mark it optional", at));
      }
      if ((direction & toBackEnd) != 0 && field.at("required").get<bool>() && m.optional) {
        problem(fmt::format("{}: the back end requires it, the page marks it optional", at));
      }
      compareType(field.at("type"), m.type, direction, at, field.at("nullWhenEmpty").get<bool>());
    }
    for (const auto& [name, _] : byName) problem(fmt::format("{}.{}: missing in the back end", where, name));
  }

  const TsDeclarations& page_;
  std::map<std::string, Json> records_;
  std::set<std::pair<std::string, int>> compared_;
  std::vector<std::string> problems_;
};

// Runs the real harness program and parses its output. Google Test's ASSERT macros need a function
// returning void, so this one only records failures and the tests assert again that they hold an
// object.
Json describedTable() {
  auto run = testing::runCommand({testing::kavrinCallPath().string(), "--describe"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Json table = parseJsonText(run.out);
  EXPECT_TRUE(table.is_object()) << run.out;
  return table;
}

// On a read error this records the failure and returns empty declarations, so callers stop on an
// empty interface list before comparing.
TsDeclarations pageDeclarations() {
  auto page = testing::readTsFolder(testing::sourceDir() / "frontend/src/bridge");
  EXPECT_TRUE(page.has_value()) << page.error();
  return page.value_or(TsDeclarations{});
}

std::string listed(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

TEST(BridgeDescription, MatchesThePageDeclarations) {
  const Json table = describedTable();
  ASSERT_TRUE(table.is_object());
  const TsDeclarations page = pageDeclarations();
  ASSERT_FALSE(page.interfaces.empty());
  // Every method, every record field and every event is declared.
  EXPECT_EQ(dumpJson(table).find("\"json\""), std::string::npos);
  // The method count is a lower bound, so methods can be added without touching this test; the
  // event count is exact and has to be changed along with the events.
  EXPECT_GE(table.at("methods").size(), 45u);
  EXPECT_EQ(table.at("events").size(), 6u);
  Comparison compared(table, page);
  EXPECT_TRUE(compared.problems().empty()) << listed(compared.problems());
}

// The comparison itself: each kind of drift, made on one side of a copy,
// is reported.
TEST(BridgeDescription, ReportsEachKindOfDrift) {
  const Json table = describedTable();
  ASSERT_TRUE(table.is_object());
  const TsDeclarations page = pageDeclarations();
  // Returns a reference into the copy so that a case can edit it in place. Throwing on an unknown
  // name makes a case fail when its field is gone, instead of changing nothing.
  auto pageField = [](TsDeclarations& p, const std::string& record, const std::string& key) -> TsMember& {
    for (auto& m : p.interfaces.at(record)) {
      if (m.name == key) return m;
    }
    throw std::runtime_error(record + "." + key + " is not on the page");
  };
  auto cppField = [](Json& t, const std::string& record, const std::string& key) -> Json& {
    for (auto& r : t.at("records")) {
      if (r.at("name") != record) continue;
      for (auto& f : r.at("fields")) {
        if (f.at("key") == key) return f;
      }
    }
    throw std::runtime_error(record + "." + key + " is not in the table");
  };
  // Each case makes one change and names a fragment that must occur in the report. Fragments
  // suffice because a change can cause further problems, and the removed event is matched without
  // its name since the case takes whichever comes first.
  const struct {
    const char* what;
    std::function<void(Json&, TsDeclarations&)> change;
    const char* reported;
  } cases[] = {
      {"a field renamed on the page",
       [&](Json&, TsDeclarations& p) { pageField(p, "DownloadResult", "outputDir").name = "outputFolder"; },
       "DownloadResult.outputDir: missing on the page"},
      {"a field renamed in the back end",
       [&](Json& t, TsDeclarations&) { cppField(t, "LibraryFileEntry", "sizeBytes")["key"] = "size"; },
       "LibraryFileEntry.sizeBytes: missing in the back end"},
      {"a type changed on the page",
       [&](Json&, TsDeclarations& p) { pageField(p, "DownloadRequest", "playlistIndex").type.name = "string"; },
       "DownloadRequest.playlistIndex: the back end has integer"},
      {"a type changed in the back end",
       [&](Json& t, TsDeclarations&) { cppField(t, "SavedQueueEntry", "title")["type"] = "boolean"; },
       "SavedQueueEntry.title: the back end has boolean"},
      {"an event payload field renamed",
       [&](Json&, TsDeclarations& p) { pageField(p, "DownloadProgressEvent", "detail").name = "details"; },
       "DownloadProgressEvent.detail: missing on the page"},
      {"a field the back end leaves out made required on the page",
       [&](Json&, TsDeclarations& p) { pageField(p, "UpdateCheckAnswer", "message").optional = false; },
       "UpdateCheckAnswer.message: the back end leaves it out when empty"},
      {"an argument added on the page",
       [&](Json&, TsDeclarations& p) {
         for (auto& m : p.interfaces.at("BridgeMethods")) {
           if (m.name != "CancelDownload") continue;
           for (auto& part : m.type.members) {
             if (part.name != "args") continue;
             // Items, labels and optional flags are parallel lists, so the added argument goes
             // into all three.
             part.type.items.push_back(part.type.items.front());
             part.type.labels.push_back("extra");
             part.type.optional.push_back(false);
           }
         }
       },
       "method CancelDownload: 1 arguments in the back end, 2 on the page"},
      {"an event left out of the back end",
       [&](Json& t, TsDeclarations&) { t.at("events").erase(0); },
       ": missing in the back end"},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case keep one change from showing up in the next case's report.
    Json changedTable = table;
    TsDeclarations changedPage = page;
    c.change(changedTable, changedPage);
    Comparison compared(changedTable, changedPage);
    const std::string problems = listed(compared.problems());
    EXPECT_NE(problems.find(c.reported), std::string::npos) << c.what << ":\n" << problems;
  }
}

// The reader refuses what it does not know instead of passing over it.
TEST(PageDeclarationReader, ReadsTheKnownFormsAndRefusesOthers) {
  auto read = testing::readTsDeclarations(R"(
    import type { A } from './a';
    /** doc */
    export interface R { a: string; b?: number[]; 'c-d': { e: Array<boolean> | null }; f(x: number): void }
    export type U = | 'x' | 'y';
    export type M = { args: [id: number, o?: { k?: string }]; result: null };
    export const L = ['a'] as const satisfies readonly string[];
    export function f<T>(x: T): T { return `${x}`; }
  )", "inline.ts");
  ASSERT_TRUE(read) << read.error();
  const auto& r = read->interfaces.at("R");
  // The four members are a, b, 'c-d' and the method f; a quoted name is stored without its quotes.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(testing::tsTypeText(r[1].type), "number[]");
  EXPECT_TRUE(r[1].optional);
  EXPECT_EQ(r[2].name, "c-d");
  EXPECT_EQ(testing::tsTypeText(r[2].type), "{ e: Array<boolean> | null; }");
  EXPECT_TRUE(r[3].method);
  EXPECT_EQ(testing::tsTypeText(read->aliases.at("U")), "'x' | 'y'");
  // The text form of a tuple leaves out the labels `id` and `o` and the optional mark of the
  // second element, while the `?` of the field k inside it is kept.
  EXPECT_EQ(testing::tsTypeText(read->aliases.at("M")), "{ args: [number, { k?: string; }]; result: null; }");

  // Each text holds one form the reader must reject, among them inheritance, generics,
  // intersections, enums, classes, a stray brace, a rest element and a missing colon. Failing on
  // them matters because a skipped declaration would drop out of the comparison.
  for (const char* text : {
           "export interface A extends B { a: string }",
           "export interface A<T> { a: T }",
           "export type A = B & C;",
           "export enum E { a }",
           "export class C {}",
           "export interface A { a: string } }",
           "export type T = [...string[]];",
           "export interface A { a string }",
       }) {
    EXPECT_FALSE(testing::readTsDeclarations(text, "inline.ts")) << text;
  }
}

}  // namespace
}  // namespace kavrin
