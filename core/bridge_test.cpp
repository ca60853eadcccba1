/*
 * Runs a BridgeTable filled with small functions and checks what a page would get back: decoded
 * arguments, encoded results, error texts and kinds, the description, and the count of
 * long-running calls. The functions echo their arguments, fail in different ways or block, and
 * testTable registers them afresh for each test that needs them. Calls go through
 * BridgeTable::call by name with a JSON array, as a page message would. Only the blocking method
 * shares state with its test, through the static members of Blocker.
 */
#include "core/bridge.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/app.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// The table supplies the App itself, so a page passes five arguments, not six. The bars keep empty
// values visible in the joined text.
std::string joinArgs(App&, std::string_view text, std::int64_t count, double ratio, bool flag, const Json& object) {
  return fmt::format("{}|{}|{}|{}|{}", text, count, ratio, flag, dumpJson(object));
}
// A failure answers its own text, not the causes underneath it.
std::expected<int, Error> failing(std::int64_t) {
  // The errno error lies under "kaputt". The test expects the outer text alone, and the kind
  // failed, since ENOENT matches none of the bridge's own kinds.
  return std::unexpected(Error::fromErrno("open /x", ENOENT).wrap("kaputt"));
}
// A failure of a kind of ours, found in the cause under its text.
std::expected<int, Error> failingWith(std::int64_t kind) {
  // The number is cast without a check, so callers pass the integer value of a real ErrorKind. The
  // kind sits on the inner error, which makes the table look through the wrapping to find it.
  return std::unexpected(Error("darunter", static_cast<ErrorKind>(kind)).wrap("obendrauf"));
}
// Carries a plain string instead of an Error, so the table has to accept both error types; with no
// kind to read, the page is told failed.
std::expected<int, std::string> failingText() { return std::unexpected(std::string("nur Text")); }
int throwing() { throw std::runtime_error("boom"); }
std::expected<void, std::string> nothing() { return {}; }
// The word "none" keeps a left-out object apart from an empty one, which would print as {}.
std::string withOptions(std::string_view start, const std::optional<Json>& options) {
  return fmt::format("{}|{}", start, options ? dumpJson(*options) : "none");
}
std::string joinTexts(const std::vector<std::string>& texts) { return fmt::format("{}", fmt::join(texts, "|")); }

// The members are static because blocking is registered as a plain function and has no other way
// to reach the test's promises. Both must be set anew before each blocking call: a promise can be
// fulfilled only once, and waiting on a shared_future without state is undefined.
struct Blocker {
  static inline std::promise<void> entered;
  static inline std::shared_future<void> release;
};
bool blocking(App&) {
  // Signals before waiting, so that the test can tell the call is inside the method and not merely
  // scheduled.
  Blocker::entered.set_value();
  Blocker::release.wait();
  return true;
}

// FailingWith is given an argument name and Failing is not, so the description can be checked both
// ways. Blocking alone is registered as longRunning, which is what makes its calls count as in
// flight.
BridgeTable testTable() {
  BridgeTable t;
  t.add("Join", &joinArgs);
  t.add("Failing", &failing);
  t.add("FailingWith", &failingWith, {"kind"});
  t.add("FailingText", &failingText);
  t.add("Throwing", &throwing);
  t.add("Nothing", &nothing);
  t.add("WithOptions", &withOptions);
  t.add("JoinTexts", &joinTexts);
  t.add("Blocking", &blocking, BridgeCallKind::longRunning);
  return t;
}

TEST(BridgeTable, DecodesArgumentsByTypeAndEncodesResults) {
  App app;
  const BridgeTable t = testTable();
  EXPECT_EQ(t.find("Join")->arity, 5u);
  // Starts with a wrong value on purpose: the later check then proves that a successful call
  // writes none, rather than leaving the variable alone.
  BridgeFailure failure = BridgeFailure::methodFailed;
  auto joined = t.call(app, "Join", Json::array({"a", 3, 0.5, true, Json{{"k", 1}}}), &failure);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, Json(R"(a|3|0.5|true|{"k":1})"));
  EXPECT_EQ(failure, BridgeFailure::none);
  // Null stands for the zero value of each type; whole doubles are whole numbers.
  auto zeros = t.call(app, "Join", Json::array({nullptr, 4.0, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(zeros) << zeros.error();
  EXPECT_EQ(*zeros, Json("|4|0|false|{}"));
  EXPECT_EQ(t.call(app, "Nothing", Json::array()).value(), Json(nullptr));
  // A list of texts: a null list is empty, a null item an empty text.
  EXPECT_EQ(t.call(app, "JoinTexts", Json::array({Json::array({"a", nullptr, "c"})})).value(), Json("a||c"));
  EXPECT_EQ(t.call(app, "JoinTexts", Json::array({nullptr})).value(), Json(""));
}

// A second method or event under a name already taken stops the program
// while the table is built, instead of silently replacing the first.
TEST(BridgeTableDeathTest, ANameRegisteredTwiceStopsTheStart) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // bare fork, so threads left by other code cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        BridgeTable t = testTable();
        t.add("Join", &nothing);
      },
      "the method Join is registered twice");
  EXPECT_DEATH(
      {
        BridgeTable t;
        t.addEvent<bool>("download-close-state");
        t.addEvent<bool>("download-close-state");
      },
      "the event download-close-state is declared twice");
}

TEST(BridgeTable, TellsBadCallsFromFailedMethods) {
  App app;
  const BridgeTable t = testTable();
  using K = BridgeErrorKind;
  // One refused call with its three results: the failure class written through the pointer, the
  // text, and the kind carried by the answer.
  struct Case {
    const char* method;
    Json args;
    BridgeFailure failure;
    const char* text;
    BridgeErrorKind kind;  // what the page is told beside the text
  };
  // The rows also fix the wording: a wrong shape or count names the method, while a wrong type
  // gives only the argument's position. Empty and too short arrays are refused before any decoder
  // runs.
  const Case cases[] = {
      {"Missing", Json::array(), BridgeFailure::unknownMethod, "unknown method Missing", K::unknownMethod},
      {"Failing", Json::object(), BridgeFailure::badArguments, "Failing: arguments must be an array", K::badArguments},
      {"Failing", Json::array(), BridgeFailure::badArguments, "Failing: expected 1 arguments, got 0", K::badArguments},
      {"Failing", Json::array({"x"}), BridgeFailure::badArguments, "argument 1: expected a whole number",
       K::badArguments},
      {"Failing", Json::array({1.5}), BridgeFailure::badArguments, "argument 1: expected a whole number",
       K::badArguments},
      {"Join", Json::array({"a", 1, 1, 1, nullptr}), BridgeFailure::badArguments, "argument 4: expected true or false",
       K::badArguments},
      {"JoinTexts", Json::array({"a"}), BridgeFailure::badArguments, "argument 1: expected a list of texts",
       K::badArguments},
      {"JoinTexts", Json::array({Json::array({"a", 1})}), BridgeFailure::badArguments,
       "argument 1: expected a list of texts", K::badArguments},
      // A system error underneath is no kind of ours.
      {"Failing", Json::array({1}), BridgeFailure::methodFailed, "kaputt", K::failed},
      {"FailingText", Json::array(), BridgeFailure::methodFailed, "nur Text", K::failed},
      // A method that throws answers like any failure, naming itself.
      {"Throwing", Json::array(), BridgeFailure::methodFailed, "Throwing: boom", K::failed},
      // Each code of ours, found under the text that words it.
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::canceled)}), BridgeFailure::methodFailed, "obendrauf",
       K::canceled},
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::timedOut)}), BridgeFailure::methodFailed, "obendrauf",
       K::timedOut},
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::nameTaken)}), BridgeFailure::methodFailed, "obendrauf",
       K::nameTaken},
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::corrupt)}), BridgeFailure::methodFailed, "obendrauf",
       K::corrupt},
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::unsupported)}), BridgeFailure::methodFailed, "obendrauf",
       K::unsupported},
      {"FailingWith", Json::array({static_cast<int>(ErrorKind::locked)}), BridgeFailure::methodFailed, "obendrauf",
       K::locked},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a call that fails without reporting a class is noticed.
    BridgeFailure failure = BridgeFailure::none;
    auto answer = t.call(app, c.method, c.args, &failure);
    ASSERT_FALSE(answer) << c.method << " " << dumpJson(c.args);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(failure, c.failure) << c.text;
    // Compared by wire word, so a mismatch shows the words the page would see.
    EXPECT_EQ(wireWord(answer.errorKind()), wireWord(c.kind)) << c.text;
  }
}

// The description names each argument where the table does, lists every
// choice with its words, and says which choice an error's kind is.
TEST(BridgeTable, DescribesArgumentNamesChoicesAndTheErrorKind) {
  const Json described = testTable().describe();
  const Json& methods = described.at("methods");
  // Answers a null value when no name matches; at("args") on it then throws, so a method absent
  // from the description fails the test.
  auto method = [&](std::string_view name) {
    for (const auto& m : methods) {
      if (m.at("name") == name) return m;
    }
    return Json();
  };
  // Comparing the dumped text makes the order of the keys part of the check, which comparing
  // parsed objects need not do.
  EXPECT_EQ(dumpJson(method("FailingWith").at("args")), R"([{"name":"kind","type":"integer","optional":false}])");
  // Without a registered name the key is left out altogether, not written as an empty text.
  EXPECT_EQ(dumpJson(method("Failing").at("args")), R"([{"type":"integer","optional":false}])");
  EXPECT_EQ(described.at("errorKind"), Json::parse(R"({"choice":"BridgeErrorKind"})"));
  // The test methods use no enum of their own, so the error kind is the one choice listed.
  ASSERT_EQ(described.at("choices").size(), 1u);
  EXPECT_EQ(described.at("choices")[0].at("name"), "BridgeErrorKind");
  EXPECT_EQ(
      dumpJson(described.at("choices")[0].at("words")),
      R"(["failed","unknownMethod","badArguments","canceled","timedOut","nameTaken","corrupt","unsupported","locked","unreachable"])");
}

TEST(BridgeTable, TrailingOptionalArgumentsMayBeLeftOut) {
  App app;
  const BridgeTable t = testTable();
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a"})).value(), Json("/a|none"));
  // Null for an optional argument means absent, unlike Join's plain object argument, where null
  // becomes {}.
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a", nullptr})).value(), Json("/a|none"));
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a", Json{{"k", 1}}})).value(), Json(R"(/a|{"k":1})"));
  struct Case {
    Json args;
    const char* text;
  };
  // With an optional argument the count is worded as a range, "1 to 2"; methods without one name a
  // single number.
  const Case refused[] = {
      {Json::array(), "WithOptions: expected 1 to 2 arguments, got 0"},
      {Json::array({"/a", Json::object(), 1}), "WithOptions: expected 1 to 2 arguments, got 3"},
      {Json::array({"/a", 5}), "argument 2: expected an object"},
  };
  for (const auto& c : refused) {
    BridgeFailure failure = BridgeFailure::none;
    auto answer = t.call(app, "WithOptions", c.args, &failure);
    ASSERT_FALSE(answer) << dumpJson(c.args);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(failure, BridgeFailure::badArguments);
  }
}

TEST(BridgeTable, CountsLongRunningCallsInFlight) {
  App app;
  const BridgeTable t = testTable();
  std::promise<void> release;
  // Fresh promise and future are in place before the thread starts, because blocking uses both as
  // soon as it runs.
  Blocker::entered = {};
  Blocker::release = release.get_future().share();
  auto entered = Blocker::entered.get_future();
  auto pending = std::async(std::launch::async, [&] { return t.call(app, "Blocking", Json::array()); });
  // From here the call is certainly inside the method, so the count of 1 does not depend on thread
  // timing.
  entered.wait();
  EXPECT_EQ(app.bridgeCalls.count(), 1u);
  // The method is still held, so this wait has to run out and answer false.
  EXPECT_FALSE(app.bridgeCalls.waitIdle(20ms));
  ASSERT_TRUE(t.call(app, "Nothing", Json::array()));  // quick calls are not counted
  EXPECT_EQ(app.bridgeCalls.count(), 1u);
  // Must come before pending.get(), which would otherwise wait for a method that is never let go.
  release.set_value();
  EXPECT_TRUE(pending.get().value().get<bool>());
  EXPECT_TRUE(app.bridgeCalls.waitIdle(5s));
  EXPECT_EQ(app.bridgeCalls.count(), 0u);
}

}  // namespace
}  // namespace kavrin
