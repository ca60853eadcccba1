/*
 * Registers plain functions in a small table and calls them through BridgeTable::call, as the
 * page's calls would be. The tests check the decoding of each argument type, the texts and kinds
 * of failures, optional arguments, names registered twice and the count of long-running calls. The
 * blocking function and its test meet through the static promise and future in Blocker, which the
 * test must set up before it starts the call.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <future>
#include <stdexcept>
#include <thread>

#include "shell/app.h"

namespace kavrin {
namespace {

using namespace std::chrono_literals;

// One parameter for each plain argument type, joined by bars, so a single text shows how all of
// them were decoded.
std::string joinArgs(App&, std::string_view text, std::int64_t count, double ratio, bool flag, const Json& object) {
  return fmt::format("{}|{}|{}|{}|{}", text, count, ratio, flag, dumpJson(object));
}
// A failure answers its own text, not the causes underneath it.
std::expected<int, Error> failing(std::int64_t) {
  return std::unexpected(Error::fromErrno("open /x", ENOENT).wrap("kaputt"));
}
int throwing() { throw std::runtime_error("boom"); }
std::expected<void, std::string> nothing() { return {}; }
std::string withOptions(std::string_view start, const std::optional<Json>& options) {
  return fmt::format("{}|{}", start, options ? dumpJson(*options) : "none");
}
std::string joinTexts(const std::vector<std::string>& texts) { return fmt::format("{}", fmt::join(texts, "|")); }

// Static because blocking() is a plain function that can capture nothing. entered tells the test
// that the call is inside the handler; release holds it there.
struct Blocker {
  static inline std::promise<void> entered;
  static inline std::shared_future<void> release;
};
bool blocking(App&) {
  // A promise can be set only once, so every call of this function needs a fresh one.
  Blocker::entered.set_value();
  Blocker::release.wait();
  return true;
}

BridgeTable testTable() {
  BridgeTable t;
  t.add("Join", &joinArgs);
  t.add("Failing", &failing);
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
  // Five, although joinArgs has six parameters: the leading App& is not an argument of the page.
  EXPECT_EQ(t.find("Join")->arity, 5u);
  // Starts with a value other than none, so the check below proves that a successful call resets
  // it.
  BridgeFailure failure = BridgeFailure::methodFailed;
  auto joined = t.call(app, "Join", Json::array({"a", 3, 0.5, true, Json{{"k", 1}}}), &failure);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, Json(R"(a|3|0.5|true|{"k":1})"));
  EXPECT_EQ(failure, BridgeFailure::none);
  // Null stands for the zero value of each type; whole doubles are whole numbers.
  auto zeros = t.call(app, "Join", Json::array({nullptr, 4.0, nullptr, nullptr, nullptr}));
  ASSERT_TRUE(zeros) << zeros.error();
  EXPECT_EQ(*zeros, Json("|4|0|false|{}"));
  // A method without a result answers JSON null.
  EXPECT_EQ(t.call(app, "Nothing", Json::array()).value(), Json(nullptr));
  // A list of texts: a null list is empty, a null item an empty text.
  EXPECT_EQ(t.call(app, "JoinTexts", Json::array({Json::array({"a", nullptr, "c"})})).value(), Json("a||c"));
  EXPECT_EQ(t.call(app, "JoinTexts", Json::array({nullptr})).value(), Json(""));
}

// A second method or event under a name already taken stops the program
// while the table is built, instead of silently replacing the first.
TEST(BridgeTableDeathTest, ANameRegisteredTwiceStopsTheStart) {
  // This style runs the test afresh in a new process instead of going on in a forked copy, which
  // is the sounder choice when other threads may exist.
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
  struct Case {
    const char* method;
    Json args;
    BridgeFailure failure;
    const char* text;
  };
  // The rows follow the order of the checks in call(): name, array, count, then types in the
  // handler and last the method's own failure. In the Join row the third argument, a whole number,
  // is accepted as a double, so the fourth is the first to fail.
  const Case cases[] = {
      {"Missing", Json::array(), BridgeFailure::unknownMethod, "unknown method Missing"},
      {"Failing", Json::object(), BridgeFailure::badArguments, "Failing: arguments must be an array"},
      {"Failing", Json::array(), BridgeFailure::badArguments, "Failing: expected 1 arguments, got 0"},
      {"Failing", Json::array({"x"}), BridgeFailure::badArguments, "argument 1: expected a whole number"},
      {"Failing", Json::array({1.5}), BridgeFailure::badArguments, "argument 1: expected a whole number"},
      {"Join", Json::array({"a", 1, 1, 1, nullptr}), BridgeFailure::badArguments,
       "argument 4: expected true or false"},
      {"JoinTexts", Json::array({"a"}), BridgeFailure::badArguments, "argument 1: expected a list of texts"},
      {"JoinTexts", Json::array({Json::array({"a", 1})}), BridgeFailure::badArguments,
       "argument 1: expected a list of texts"},
      {"Failing", Json::array({1}), BridgeFailure::methodFailed, "kaputt"},
      // A method that throws answers like any failure, naming itself.
      {"Throwing", Json::array(), BridgeFailure::methodFailed, "Throwing: boom"},
  };
  for (const auto& c : cases) {
    // Set back for each row, so a kind left over from the row before cannot pass for this one's.
    BridgeFailure failure = BridgeFailure::none;
    auto answer = t.call(app, c.method, c.args, &failure);
    ASSERT_FALSE(answer) << c.method << " " << dumpJson(c.args);
    EXPECT_EQ(answer.error(), c.text);
    EXPECT_EQ(failure, c.failure) << c.text;
  }
}

TEST(BridgeTable, TrailingOptionalArgumentsMayBeLeftOut) {
  App app;
  const BridgeTable t = testTable();
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a"})).value(), Json("/a|none"));
  // An explicit null reads the same as an argument left out: both reach the function as an empty
  // optional.
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a", nullptr})).value(), Json("/a|none"));
  EXPECT_EQ(t.call(app, "WithOptions", Json::array({"/a", Json{{"k", 1}}})).value(), Json(R"(/a|{"k":1})"));
  struct Case {
    Json args;
    const char* text;
  };
  // The first two rows stop at the count check in call(), the third in the decoding; all of them
  // must count as bad arguments.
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
  // Both statics are renewed before the thread starts, since the handler uses them without a lock.
  Blocker::entered = {};
  Blocker::release = release.get_future().share();
  auto entered = Blocker::entered.get_future();
  auto pending = std::async(std::launch::async, [&] { return t.call(app, "Blocking", Json::array()); });
  // call() counts the call before it runs the handler, so once the handler has signalled, the
  // count must be 1.
  entered.wait();
  EXPECT_EQ(app.bridgeCalls.count(), 1u);
  // The handler is still held, so this wait has to run out its limit and answer false.
  EXPECT_FALSE(app.bridgeCalls.waitIdle(20ms));
  ASSERT_TRUE(t.call(app, "Nothing", Json::array()));  // quick calls are not counted
  EXPECT_EQ(app.bridgeCalls.count(), 1u);
  // Must come before pending.get(), or the test and the handler would wait for each other for
  // ever.
  release.set_value();
  EXPECT_TRUE(pending.get().value().get<bool>());
  // The count drops while call() returns, before the future holds its answer, so this does not
  // need the five seconds.
  EXPECT_TRUE(app.bridgeCalls.waitIdle(5s));
  EXPECT_EQ(app.bridgeCalls.count(), 0u);
}

}  // namespace
}  // namespace kavrin
