/*
 * Tests the text that passes between the page and the shell, and the choice of the file served for
 * a path, without starting a web engine. Messages are given as the JSON the page would post and
 * checked after parsing; the scripts going the other way are compared as strings, or taken apart
 * and parsed again, but not run. The asset tests use small tables of their own. No test depends on
 * another or leaves state behind.
 */
#include "window/page_bridge.h"

#include <gtest/gtest.h>

#include "window/page_assets.h"

namespace kavrin {
namespace {

// Runs each message text through the parser and checks its kind, and for the valid ones also the
// id and the name. A call needs an id above 0, because its promise waits for an answer; a window
// operation that answers nothing may come without one and then reports id 0. A message naming both
// a method and a window operation fits neither branch of the parser and stays Invalid.
TEST(PageMessage, ParsesCallsAndWindowOperationsAndRejectsTheRest) {
  struct Case {
    const char* text;
    PageMessage::Kind kind;
    std::int64_t id;
    const char* name;  // method or window operation
  };
  const Case cases[] = {
      {R"({"method":"Version","args":[],"id":7})", PageMessage::Kind::Call, 7, "Version"},
      {R"({"method":"CheckLibraryFolder","args":["/tmp"],"id":1})", PageMessage::Kind::Call, 1, "CheckLibraryFolder"},
      {R"({"method":"Version","id":2})", PageMessage::Kind::Call, 2, "Version"},  // no args: none
      {R"({"window":"minimise"})", PageMessage::Kind::Window, 0, "minimise"},
      {R"({"window":"quit"})", PageMessage::Kind::Window, 0, "quit"},
      {R"({"window":"restart"})", PageMessage::Kind::Window, 0, "restart"},
      {R"({"window":"isMaximised","id":3})", PageMessage::Kind::Window, 3, "isMaximised"},
      // A query without an id could never be answered.
      {R"({"window":"isMaximised"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"close"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"keptState","id":8})", PageMessage::Kind::Window, 8, "keptState"},
      {R"({"window":"keptState"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"readClipboard","id":9})", PageMessage::Kind::Window, 9, "readClipboard"},
      {R"({"window":"readClipboard"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"keepState","state":"[]"})", PageMessage::Kind::Window, 0, "keepState"},
      // Nothing to keep, or not a text.
      {R"({"window":"keepState"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"keepState","state":[1]})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"keepState","state":"{}","part":"view"})", PageMessage::Kind::Window, 0, "keepState"},
      {R"({"window":"language","state":"en"})", PageMessage::Kind::Window, 0, "language"},
      {R"({"window":"language"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"window":"keptState","part":"view","id":9})", PageMessage::Kind::Window, 9, "keptState"},
      // A part that is no name.
      {R"({"window":"keepState","state":"{}","part":1})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","args":{},"id":4})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","args":[]})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","args":[],"id":"5"})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":7,"args":[],"id":5})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","window":"quit","args":[],"id":6})", PageMessage::Kind::Invalid, 0, ""},
      {R"(["Version"])", PageMessage::Kind::Invalid, 0, ""},
      {"not json", PageMessage::Kind::Invalid, 0, ""},
      // Any value of the wrong type makes the message invalid.
      {R"({"window":"quit","state":5})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","args":[],"id":1.5})", PageMessage::Kind::Invalid, 0, ""},
      {R"({"method":"Version","args":"x","id":3})", PageMessage::Kind::Invalid, 0, ""},
  };
  for (const auto& c : cases) {
    // The rows share the same assertions, so the message text is what tells a failing row from the
    // others.
    SCOPED_TRACE(c.text);
    PageMessage m = parsePageMessage(c.text);
    EXPECT_EQ(m.kind, c.kind);
    // The id and name columns of invalid rows are placeholders that nothing compares. The row with
    // "args":{} and "id":4 lists 0 here, although the parser keeps the 4; the surrogate test below
    // checks that.
    if (c.kind == PageMessage::Kind::Invalid) continue;
    EXPECT_EQ(m.id, c.id);
    // The parser fills the method for a call and windowOp for a window operation, so the kind
    // decides which of the two is compared with the name.
    EXPECT_EQ(c.kind == PageMessage::Kind::Call ? m.method : m.windowOp, c.name);
    if (c.kind == PageMessage::Kind::Call) {
      EXPECT_TRUE(m.args.is_array());
    }
  }
  EXPECT_EQ(parsePageMessage(R"({"method":"X","args":[1,"ä",null],"id":9})").args, Json::parse(R"([1,"ä",null])"));
  // The arguments come as they were sent, however deep, in their key order.
  const char* deep = R"([{"z":{"b":[1,2.5,{"c":null}],"a":true}},[[]],"t"])";
  // The comparison is on the text, so a change of key order shows: "b" stands before "a" in the
  // inner object, and a Json type that sorted its keys would write "a" first. It also needs
  // dumpJson to write no spaces.
  EXPECT_EQ(dumpJson(parsePageMessage(std::string(R"({"id":1,"method":"X","args":)") + deep + "}").args), deep);
  // The state is JSON text inside a JSON string. Parsing removes one level of escaping and leaves
  // the inner text as it is, not turned into an object.
  EXPECT_EQ(parsePageMessage(R"({"window":"keepState","state":"{\"jobs\":[]}"})").text, R"({"jobs":[]})");
  EXPECT_EQ(parsePageMessage(R"({"window":"keepState","state":"{}","part":"view"})").part, "view");
}

// JSON.stringify keeps half a surrogate pair as an escape; such a call is
// decoded with U+FFFD in its place rather than dropped (its promise would
// never settle). A message that is no call keeps its id so it can be
// answered.
TEST(PageMessage, LoneSurrogatesReadAsReplacementCharacters) {
  // Each arg is the expected text in UTF-8, where EF BF BD is U+FFFD. In the third row the whole
  // pair d83c dfac becomes one character of four bytes, while the escaped backslash before "ud83c"
  // leaves plain letters that are no surrogate. Some literals are split because a hex escape takes
  // in every hex digit that follows: "\xBD" directly before "b" or "A" would read as one longer
  // number.
  struct Case {
    const char* text;
    const char* arg;
  } cases[] = {
      {R"({"method":"M","args":["\ud83c"],"id":1})", "\xEF\xBF\xBD"},
      {R"({"method":"M","args":["a\udc00b\ud83c\ud83c"],"id":1})",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"({"method":"M","args":["\ud83c\udfac \\ud83c"],"id":1})", "\xF0\x9F\x8E\xAC \\ud83c"},
      {R"({"method":"M","args":["\uD83C\u0041"],"id":1})",
       "\xEF\xBF\xBD"
       "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PageMessage m = parsePageMessage(c.text);
    ASSERT_EQ(m.kind, PageMessage::Kind::Call);
    EXPECT_EQ(m.args, Json::array({c.arg}));
  }
  // Arguments that are no array make the call invalid only after its id has been stored, so the
  // shell still knows which promise to reject.
  PageMessage bad = parsePageMessage(R"({"method":"M","args":{},"id":4})");
  EXPECT_EQ(bad.kind, PageMessage::Kind::Invalid);
  EXPECT_EQ(bad.id, 4);
}

// The method list and the channel name enter the script as JSON, so the quote inside the second
// name must arrive escaped and cannot end its string early.
TEST(PageRuntime, CarriesTheMethodListAndTheChannel) {
  std::string script = pageRuntimeScript({"Version", "Quote\"Me"});
  EXPECT_NE(script.find(R"(Object.freeze(["Version","Quote\"Me"]))"), std::string::npos);
  EXPECT_NE(script.find(R"(window.webkit.messageHandlers["kavrin"])"), std::string::npos);
  // The runtime's text has no "@" outside its two markers, and neither name here contains one, so
  // any "@" found means a marker was not replaced.
  EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder was left in the script";
}

// Paths are matched as they come: a trailing slash, a ".." or another letter case names no file
// and gets the index page. "/assets/../index.html" thus reaches the index through the fallback,
// not because the ".." was resolved.
TEST(PageAssets, ServesFilesAndFallsBackToIndex) {
  static const unsigned char index[] = "<html>";
  static const unsigned char js[] = "x";
  // The sizes count the content without the literal's closing null byte: 6 for "<html>".
  const EmbeddedAsset assets[] = {
      {"/assets/index.js", js, 1},
      {"/index.html", index, 6},
  };
  struct Case {
    const char* path;
    const char* served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index.js", "/assets/index.js"},
      {"/library/item/3", "/index.html"},
      {"/assets/index.js/", "/index.html"},
      {"/assets/../index.html", "/index.html"},
      {"/ASSETS/INDEX.JS", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* hit = findPageAsset(assets, c.path);
    // Must stop the test on null, since the next line reads through the pointer.
    ASSERT_NE(hit, nullptr) << c.path;
    EXPECT_STREQ(hit->path, c.served) << c.path;
  }
  // The fallback is itself a lookup, so a table without an index page has nothing to give for an
  // unknown path.
  const EmbeddedAsset noIndex[] = {{"/assets/index.js", js, 1}};
  EXPECT_EQ(findPageAsset(noIndex, "/nope"), nullptr);
}

// Covers the edges of the extension search besides the plain types: upper case is lowered before
// the lookup, a dot in a folder name does not count, and of "archive.tar.gz" just "gz" is looked
// up, which the table does not list.
TEST(PageAssets, MimeTypesOfThePageBuild) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-4f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/chunk.MJS", "text/javascript; charset=utf-8"},
      {"/assets/style.css", "text/css; charset=utf-8"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets/a.png", "image/png"},
      {"/assets/a.woff2", "font/woff2"},
      {"/assets/data.json", "application/json"},
      {"/assets.d/README", "application/octet-stream"},
      {"/assets/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mimeTypeForPath(c.path), c.type) << c.path;
}

TEST(PageScripts, SettleAndEmitCarryJsonSafely) {
  EXPECT_EQ(settleScript(4, Json("V1.9.24")), R"(window.__kavrinNative.settle(4,true,"V1.9.24");)");
  // An error given as bare text is settled with the kind "failed" and empty details. The line
  // break in it must come out as the two characters \n, since a raw one would end the script's
  // string literal.
  EXPECT_EQ(settleScript(5, std::unexpected(std::string("Pfad \"x\"\nungültig"))),
            R"(window.__kavrinNative.settle(5,false,"Pfad \"x\"\nungültig","failed","");)");
  // An error's kind travels beside its text, and the system's own text
  // behind a worded one beside both, for the details.
  EXPECT_EQ(settleScript(6, BridgeAnswer(BridgeErrorKind::canceled, "Analyse abgebrochen.")),
            R"(window.__kavrinNative.settle(6,false,"Analyse abgebrochen.","canceled","");)");
  EXPECT_EQ(settleScript(7, BridgeAnswer(BridgeErrorKind::failed, "Das Laufwerk ist voll.", "write /m/a: No space")),
            R"(window.__kavrinNative.settle(7,false,"Das Laufwerk ist voll.","failed","write /m/a: No space");)");
  // Tool output may carry invalid UTF-8; the script must stay valid text.
  std::string bad =
      "a\xff"
      "b";
  // The byte FF cannot occur in UTF-8; it alone is replaced by U+FFFD, and the letters on both
  // sides stay.
  EXPECT_EQ(emitScript("download-progress", Json{{"detail", bad}}),
            "window.__kavrinNative.emit(\"download-progress\",{\"detail\":\"a\xEF\xBF\xBD"
            "b\"});");
}

// A large value (a listing of many files) reaches the page as JSON text it
// parses, with every character as it was; a small one stays a literal.
TEST(PageScripts, ALargeValueTravelsAsJsonTextThePageParses) {
  Json files = Json::array();
  for (int i = 0; i < 400; ++i) {
    // Every path carries a quote, a letter of two bytes and U+2028, a line separator, so that a
    // fault in either level of escaping changes the result.
    files.push_back(Json{{"path", "/Bibliothek/Übersicht \"" + std::to_string(i) + "\"\u2028.mp4"}, {"sizeBytes", i}});
  }
  const std::string json = dumpJson(files);
  // Guards the test's own premise. Each entry takes more than 50 bytes, so 400 of them exceed
  // 20000, above the 16384 from which a value is sent as text; a shorter list would stay a literal
  // and test nothing here.
  ASSERT_GT(json.size(), 16u * 1024);
  for (const auto& [script, head] :
       {std::pair{settleScript(7, files), std::string("window.__kavrinNative.settle(7,true,JSON.parse(")},
        std::pair{emitScript("library-listing-progress", files),
                  std::string("window.__kavrinNative.emit(\"library-listing-progress\",JSON.parse(")}}) {
    ASSERT_TRUE(script.starts_with(head)) << script.substr(0, 80);
    ASSERT_TRUE(script.ends_with("));"));
    // Cuts out what stands between the head and the last three characters: the bracket that closes
    // JSON.parse, the one that closes the call, and the semicolon.
    const std::string literal = script.substr(head.size(), script.size() - head.size() - 3);
    // Two parses mirror what happens in the page: the first reads the quoted literal as the script
    // engine would, the second does the work of JSON.parse on the string it yields.
    const Json text = parseJsonText(literal);
    ASSERT_TRUE(text.is_string()) << literal.substr(0, 80);
    EXPECT_EQ(parseJsonText(text.get<std::string>()), files);
  }
  // At 5 bytes, [1,2] is far below the limit and stands in the script directly.
  EXPECT_EQ(settleScript(8, Json::array({1, 2})), "window.__kavrinNative.settle(8,true,[1,2]);");
}

}  // namespace
}  // namespace kavrin
