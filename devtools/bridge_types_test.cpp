// The page's bridge declarations (frontend/src/bridge/records.ts and
// methods.ts) are written from the back end's description of its bridge
// table and checked in. They are stale when the back end changed (a
// record's field, a choice's word, a method's arguments, an event) and
// nobody wrote them again, or when someone edited them by hand: either
// fails here, with `make bridge-types` as the remedy.
#include "devtools/bridge_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "testing/test_env.h"

namespace kavrin {
namespace {

// Runs the harness with --describe and parses what it prints on its standard output, so the tests
// work from the table the built program gives, not from a copy. The checks are EXPECT because
// gtest's ASSERT macros need a function returning void. A failed run therefore still returns a
// value, and each caller asserts again that it is an object before reaching into it.
Json describedTable() {
  auto run = testing::runCommand({testing::kavrinCallPath().string(), "--describe"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  Json table = parseJsonText(run.out);
  EXPECT_TRUE(table.is_object()) << run.out;
  return table;
}

// The page's two texts, held by value so that a test can edit a copy and leave the files alone.
// The fields match those of PageBridgeTypes, which staleness compares them with one by one.
struct PageFiles {
  std::string records;
  std::string methods;
};

// Reads from the source tree, where the checked-in files are. The result is filled by position, so
// records.ts must stay first; swapped, both files would be compared with the wrong text.
PageFiles checkedIn() {
  const auto folder = testing::sourceDir() / "frontend/src/bridge";
  return {testing::readFile(folder / "records.ts"), testing::readFile(folder / "methods.ts")};
}

// What is stale, file by file; empty when nothing is.
std::string staleness(const Json& described, const PageFiles& page) {
  // Writes both files anew in memory from the description; nothing on disk changes.
  auto written = pageBridgeTypes(described);
  // A refused description counts as stale too: its reason becomes the non-empty answer. The return
  // must come before the lines below, since reading the texts of an expected that holds an error
  // is undefined.
  if (!written) return "the description cannot be written: " + written.error();
  std::string out;
  // The written text goes first and the page's second, so "want" quotes the back end's side and
  // "have" the page's. The cases below look for those words and depend on this order. One
  // difference is told per file, so a later one in the same file stays hidden until the first is
  // gone.
  if (auto d = firstDifference(written->records, page.records); !d.empty()) out += "records.ts " + d + "\n";
  if (auto d = firstDifference(written->methods, page.methods); !d.empty()) out += "methods.ts " + d + "\n";
  return out;
}

TEST(PageBridgeTypes, CheckedInFilesAreWhatTheBackEndDescribes) {
  const Json described = describedTable();
  // Stops here when the harness gave no object; the lookups with at() below would otherwise throw.
  ASSERT_TRUE(described.is_object());
  // Every method, event and record field is declared with its type.
  EXPECT_EQ(dumpJson(described).find("\"json\""), std::string::npos);
  // The comparison alone can't tell when a description lost entries and the page was then written
  // from it, as both sides would agree. These counts can. Methods have a lower bound, so adding
  // one needs no edit here; events are counted exactly, so adding or removing one does.
  EXPECT_GE(described.at("methods").size(), 45u);
  EXPECT_EQ(described.at("events").size(), 6u);
  const PageFiles page = checkedIn();
  // An empty text ends the test here, before it could be reported as a plain difference with
  // advice to write the files again.
  ASSERT_FALSE(page.records.empty());
  ASSERT_FALSE(page.methods.empty());
  const std::string stale = staleness(described, page);
  EXPECT_TRUE(stale.empty()) << stale << "The page's bridge declarations are stale: run `make bridge-types`.";
}

// A change made on one side only, in a copy, is reported.
TEST(PageBridgeTypes, AChangeOnEitherSideIsStale) {
  const Json described = describedTable();
  ASSERT_TRUE(described.is_object());
  const PageFiles page = checkedIn();
  // Finds an item of one of the table's lists by its name and hands back a reference into the
  // table. The return type is spelled out for that: left to deduction, the lambda would return a
  // copy and the cases' changes would be lost. An unknown name throws, which ends the whole test
  // with the name that is gone.
  auto entry = [](Json& table, const char* list, const std::string& name) -> Json& {
    for (auto& item : table.at(list)) {
      if (item.at("name") == name) return item;
    }
    throw std::runtime_error(std::string(list) + " has no " + name);
  };
  // Swaps the first occurrence only; later ones stay. A text the page no longer holds throws, so a
  // case whose declaration was reworded says so itself instead of leaving the page unchanged and
  // failing as "not reported".
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("the page has no `" + from + "`");
    return text.replace(at, from.size(), to);
  };
  // Each change receives both copies and edits one of them. The last member is a part of the
  // expected report, taken from the changed line where possible, so declarations may move without
  // breaking a case. Because a file's first difference is the one told, a change must not cause an
  // earlier one. Cases that pick by position rely on the described order: the fifth field of
  // LibraryFileEntry has to be a number for "size: number;" to appear.
  const struct {
    const char* what;
    std::function<void(Json&, PageFiles&)> change;
    const char* reported;
  } cases[] = {
      {"a choice's word changed in the back end",
       [&](Json& t, PageFiles&) { entry(t, "choices", "FolderCheckState").at("words")[0] = "present"; },
       "records.ts line"},
      {"a word added to a choice on the page",
       [&](Json&, PageFiles& p) {
         p.records = replaced(p.records, "'target' | 'library'", "'target' | 'library' | 'bogus'");
       },
       "| 'bogus'"},
      {"a word left out on the page",
       [&](Json&, PageFiles& p) { p.records = replaced(p.records, "  | 'timedOut'\n", ""); }, "want `  | 'timedOut'`"},
      {"a result's outcome renamed in the back end",
       [&](Json& t, PageFiles&) { entry(t, "choices", "DownloadOutcome").at("words")[2] = "halted"; }, "'halted'"},
      {"a close prompt's kind the back end sends left out on the page",
       [&](Json&, PageFiles& p) {
         // Here the fragment is the page's whole line after "have", which shows that the report
         // quotes the side that was edited and not just the one wanted.
         p.records = replaced(p.records, "DownloadClosePromptKind = '' | 'snapshot' | 'confirm' | 'error';",
                              "DownloadClosePromptKind = '' | 'snapshot' | 'confirm';");
       },
       "have `export type DownloadClosePromptKind = '' | 'snapshot' | 'confirm';`"},
      {"a status word added on the page",
       [&](Json&, PageFiles& p) {
         p.records = replaced(p.records, "'canceled' | 'finished';", "'canceled' | 'finished' | 'done';");
       },
       "'done'"},
      {"a field renamed in the back end",
       [&](Json& t, PageFiles&) { entry(t, "records", "LibraryFileEntry").at("fields")[4]["key"] = "size"; },
       "size: number;"},
      {"a field made optional on the page",
       [&](Json&, PageFiles& p) { p.records = replaced(p.records, "  sizeBytes: number;", "  sizeBytes?: number;"); },
       "sizeBytes?: number;"},
      {"an argument added in the back end",
       [&](Json& t, PageFiles&) {
         // Copying the first argument gives the new one a type the writer knows, so the change
         // shows as a difference and not as a refusal. With one argument described, [a] becomes
         // [a, extra].
         Json& args = entry(t, "methods", "CancelDownload").at("args");
         args.push_back(args[0]);
         args[1]["name"] = "extra";
       },
       "methods.ts line"},
      {"a source error's code renamed in the back end",
       [&](Json& t, PageFiles&) { entry(t, "choices", "SourceErrorCode").at("words")[2] = "REGION_BLOCKED"; },
       "'REGION_BLOCKED'"},
      {"a component state added on the page",
       [&](Json&, PageFiles& p) {
         p.records = replaced(p.records, "'found' | 'ready' | 'invalid' | 'missing';",
                              "'found' | 'ready' | 'invalid' | 'missing' | 'broken';");
       },
       "| 'broken'"},
      {"a refusal's word changed in the back end",
       [&](Json& t, PageFiles&) { entry(t, "choices", "LinkRefusal").at("words")[1] = "stream"; }, "'stream'"},
      {"an event's payload check loosened on the page",
       [&](Json&, PageFiles& p) { p.methods = replaced(p.methods, "    isNumber(value.jobId) &&\n", ""); },
       "want `    isNumber(value.jobId) &&`"},
      {"an event left out of the back end", [&](Json& t, PageFiles&) { t.at("events").erase(0); }, "methods.ts line"},
  };
  for (const auto& c : cases) {
    // Fresh copies for each case: changes must not add up, or an earlier case's difference could
    // hide the one looked for.
    Json table = described;
    PageFiles files = page;
    c.change(table, files);
    const std::string stale = staleness(table, files);
    // EXPECT lets the remaining cases run, and the message carries the case's name with the full
    // report.
    EXPECT_NE(stale.find(c.reported), std::string::npos) << c.what << ":\n" << stale;
  }
}

// One description with each form the writer knows, and the two files it
// writes.
TEST(PageBridgeTypes, WritesEachFormOfTheDescription) {
  // Item is reached from Put's argument and from Answer, so it follows both rules: "id" is
  // required and stays plain, "title" is not and gets a question mark. In Answer, "labels" may be
  // null, "counts" may be absent, and "tally" has a choice for its keys, so it becomes a Partial
  // record. The apostrophe in "it's" tests escaping, and "x-y" a key that needs quotes.
  const Json described = Json::parse(R"({
    "methods": [
      {"name": "Get", "args": [{"name": "id", "type": "integer", "optional": false},
                               {"name": "options", "type": {"record": "Options"}, "optional": true}],
       "result": {"record": "Answer"}},
      {"name": "Put", "args": [{"type": {"list": {"record": "Item"}}, "optional": false}], "result": null}
    ],
    "records": [
      {"name": "Answer", "about": "What Get answers; a sentence long enough to need a second line of its comment, surely, once it goes on.",
       "fields": [
        {"key": "state", "type": {"choice": "State"}, "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false},
        {"key": "labels", "type": {"list": "string"}, "omittedWhenEmpty": false, "nullWhenEmpty": true, "required": false},
        {"key": "counts", "type": {"map": "integer"}, "omittedWhenEmpty": true, "nullWhenEmpty": false, "required": false},
        {"key": "tally", "type": {"map": "integer", "keys": {"choice": "State"}}, "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false},
        {"key": "item", "type": {"record": "Item"}, "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false}
      ]},
      {"name": "Item", "fields": [
        {"key": "id", "type": "integer", "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": true},
        {"key": "title", "type": "string", "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false},
        {"key": "x-y", "type": "double", "omittedWhenEmpty": true, "nullWhenEmpty": false, "required": false}
      ]},
      {"name": "Options", "fields": [
        {"key": "deep", "type": "boolean", "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false}
      ]}
    ],
    "choices": [
      {"name": "State", "about": "How it is.", "words": ["", "found", "it's"]}
    ],
    "events": [{"name": "item-done", "payload": {"record": "Answer"}}, {"name": "closing", "payload": "boolean"}],
    "errorKind": {"choice": "State"}
  })");
  auto written = pageBridgeTypes(described);
  // Must stop on a refusal, since the texts are read through the result right below.
  ASSERT_TRUE(written) << written.error();
  // Skips the file's opening up to its first blank line; the 2 steps over both newlines.
  // Everything after it has to match to the letter.
  const std::string records = written->records.substr(written->records.find("\n\n") + 2);
  // An answer's field is optional where the back end leaves it out; an
  // argument's where it does not require it; Item crosses both ways.
  EXPECT_EQ(records, R"(/** How it is. */
export type State = '' | 'found' | 'it\'s';
/** The words of State, at run time. */
export const STATE_WORDS: readonly State[] = ['', 'found', 'it\'s'];

/**
 * What Get answers; a sentence long enough to need a second line of its
 * comment, surely, once it goes on.
 */
export interface Answer {
  state: State;
  labels: string[] | null;
  counts?: Record<string, number>;
  tally: Partial<Record<State, number>>;
  item: Item;
}

export interface Item {
  id: number;
  title?: string;
  'x-y'?: number;
}

export interface Options {
  deep?: boolean;
}
)");
  // Compared from the first import to the end, fixed helpers included. Checks are written for what
  // events carry: "item-done" brings isAnswer, which needs isItem and isState, while Options, used
  // by an argument alone, is imported but gets no check.
  const std::string methods = written->methods.substr(written->methods.find("import type"));
  EXPECT_EQ(methods, R"(import type { Answer, Item, Options } from './records';
import { STATE_WORDS } from './records';

export interface BridgeMethods {
  Get: { args: [id: number, options?: Options]; result: Answer };
  Put: { args: [Item[]]; result: null };
}

export type MethodName = keyof BridgeMethods;
export type MethodArgs<M extends MethodName> = BridgeMethods[M]['args'];
export type MethodResult<M extends MethodName> = BridgeMethods[M]['result'];

export interface BridgeEvents {
  'item-done': Answer;
  'closing': boolean;
}

export type EventName = keyof BridgeEvents;

/** Every method name, at run time. */
export const METHOD_NAMES = [
  'Get',
  'Put',
] as const satisfies readonly MethodName[];

type Check = (value: unknown) => boolean;
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isText: Check = (value) => typeof value === 'string';
const isNumber: Check = (value) => typeof value === 'number' && Number.isFinite(value);
const isFlag: Check = (value) => typeof value === 'boolean';
const wordOf =
  (words: readonly string[]): Check =>
  (value) =>
    typeof value === 'string' && words.includes(value);
const listOf =
  (item: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(item);
const mapOf =
  (item: Check, keys?: readonly string[]): Check =>
  (value) =>
    isObject(value) && Object.entries(value).every(([key, v]) => (!keys || keys.includes(key)) && item(v));
const orNull =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);
const may = (value: unknown, check: Check): boolean => value === undefined || check(value);

const isState = wordOf(STATE_WORDS);

function isAnswer(value: unknown): value is Answer {
  return (
    isObject(value) &&
    isState(value.state) &&
    orNull(listOf(isText))(value.labels) &&
    may(value.counts, mapOf(isNumber)) &&
    mapOf(isNumber, STATE_WORDS)(value.tally) &&
    isItem(value.item)
  );
}

function isItem(value: unknown): value is Item {
  return (
    isObject(value) &&
    isNumber(value.id) &&
    may(value.title, isText) &&
    may(value['x-y'], isNumber)
  );
}

/** Whether a payload is what its event carries; the runtime drops any other. */
export const EVENT_PAYLOAD_CHECKS: {
  readonly [E in EventName]: (payload: unknown) => payload is BridgeEvents[E];
} = {
  'item-done': (payload): payload is Answer => isAnswer(payload),
  'closing': (payload): payload is boolean => isFlag(payload),
};
)");
}

// Each case spoils one thing in a small valid description and expects the exact reason, including
// where it lies, such as "Answer.a" or "method Get result".
TEST(PageBridgeTypes, RefusesWhatItCannotWrite) {
  // The events list is empty yet present, which is accepted; the last case removes the list
  // itself, and that is refused.
  const Json base = Json::parse(R"({
    "methods": [{"name": "Get", "args": [], "result": {"record": "Answer"}}],
    "records": [{"name": "Answer", "fields": [
      {"key": "a", "type": "string", "omittedWhenEmpty": false, "nullWhenEmpty": false, "required": false}]}],
    "choices": [{"name": "State", "words": ["x"]}],
    "events": [],
    "errorKind": {"choice": "State"}
  })");
  // The unchanged description has to pass first; otherwise a refusal below would not prove that
  // the case's change caused it.
  ASSERT_TRUE(pageBridgeTypes(base));
  const struct {
    const char* what;
    std::function<void(Json&)> change;
    const char* error;
  } cases[] = {
      {"an undeclared field", [](Json& d) { d["records"][0]["fields"][0]["type"] = "json"; },
       "Answer.a: the back end does not declare this type"},
      {"an undeclared result", [](Json& d) { d["methods"][0]["result"] = "json"; },
       "method Get result: the back end does not declare this type"},
      {"a record not listed", [](Json& d) { d["methods"][0]["result"] = Json{{"record", "Other"}}; },
       "method Get result: the description lists no record Other"},
      {"a choice without words", [](Json& d) { d["choices"][0]["words"] = Json::array(); }, "choice State: no words"},
      {"no error kind", [](Json& d) { d.erase("errorKind"); }, "the description names no error kind"},
      {"no list of events", [](Json& d) { d.erase("events"); }, "the description has no list \"events\""},
  };
  for (const auto& c : cases) {
    // A copy again, so each refusal comes from a single change.
    Json described = base;
    c.change(described);
    auto written = pageBridgeTypes(described);
    // ASSERT, because reading the error of a result that holds a value is undefined.
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace kavrin
