/*
 * Checks how the status file of a finished or running installation is read, judged and cleared
 * away. The first tests hand text and a fixed time straight to the parser, or a parsed result and
 * a version code to the reconciler, and need no file. The last two go through
 * consumeUpdateInstallStatus, which is given no time; they write real files inside a ScopedTestEnv
 * and stamp them from the system clock.
 */
#include "update/install_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/session_events.h"
#include "core/app.h"
#include "testing/test_env.h"
#include "text/diagnostic_text.h"

namespace kavrin {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Noon UTC, passed to the parser as the present, so that ages and limits come out the same
// whenever the tests run.
const system_clock::time_point kNow = sys_days{2026y / 3 / 14} + 12h;

// A time relative to kNow as the file writes it: at(-1h) is 2026-03-14T11:00:00Z.
std::string at(system_clock::duration offset) { return formatDiagnosticRFC3339Seconds(floor<seconds>(kNow + offset)); }

// Puts the JSON together as plain text, so a row can carry values a typed writer would not let
// through. `extra` lands right before the closing brace and must bring its own leading comma.
std::string status(const std::string& state, const std::string& version, const std::string& category,
                   const std::string& time, const std::string& extra = "") {
  return fmt::format(R"({{"state": "{}", "version": "{}", "category": "{}", "updatedAtUtc": "{}"{}}})", state, version,
                     category, time, extra);
}

// The rows fall into three groups: a usable end result is reported and its file may go, an
// installation under way is not reported and its file stays, and unusable text is not reported but
// removed. At exactly 2 hours an unfinished state still counts as running; one second later it is
// reported as failed with status-stale. A time ahead of the clock passes at 4 minutes and is
// refused at 6.
TEST(InstallStatus, ValidatesStrictlyAndClassifies) {
  const struct {
    const char* what;
    std::string bytes;
    bool available;
    // False only for an installation still under way, whose file is needed again later.
    bool remove;
    const char* state;
    const char* category;
  } cases[] = {
      {"succeeded", status("succeeded", "1.9.24", "completed", at(0s)), true, true, "succeeded", "completed"},
      {"failed", status("failed", "1.9.25", "installer-exit", at(-1h)), true, true, "failed", "installer-exit"},
      {"written in other case", status("Succeeded ", "1.9.24", "COMPLETED", at(0s)), true, true, "succeeded",
       "completed"},
      {"installing, 1 hour old", status("installing", "1.9.25", "installing", at(-1h)), false, false, "", ""},
      {"installing, 2 hours old", status("installing", "1.9.25", "installing", at(-2h)), false, false, "", ""},
      {"installing, 2 hours and 1 second old", status("installing", "1.9.25", "installing", at(-2h - 1s)), true, true,
       "failed", "status-stale"},
      {"prepared and stale", status("prepared", "1.9.25", "prepared", at(-3h)), true, true, "failed", "status-stale"},
      {"4 minutes ahead", status("succeeded", "1.9.24", "completed", at(4min)), true, true, "succeeded", "completed"},
      {"6 minutes ahead", status("succeeded", "1.9.24", "completed", at(6min)), false, true, "", ""},
      {"failed with completed", status("failed", "1.9.25", "completed", at(0s)), false, true, "", ""},
      {"succeeded with a failure", status("succeeded", "1.9.25", "installer-exit", at(0s)), false, true, "", ""},
      {"no category", R"({"state": "failed", "version": "1.9.25", "updatedAtUtc": ")" + at(0s) + "\"}", false, true, "",
       ""},
      {"unknown state", status("paused", "1.9.25", "installing", at(0s)), false, true, "", ""},
      {"unknown category", status("failed", "1.9.25", "disk-full", at(0s)), false, true, "", ""},
      {"unusable version", status("failed", "1.9", "installer-exit", at(0s)), false, true, "", ""},
      {"no time", status("failed", "1.9.25", "installer-exit", ""), false, true, "", ""},
      {"a time without zone", status("failed", "1.9.25", "installer-exit", "2026-03-14T12:00:00"), false, true, "", ""},
      {"exit code 1.5", status("failed", "1.9.25", "installer-exit", at(0s), R"(, "exitCode": 1.5)"), false, true, "",
       ""},
      {"not JSON", "state=failed", false, true, "", ""},
      {"empty", "", false, true, "", ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parseUpdateInstallStatus(c.bytes, kNow);
    EXPECT_EQ(parsed.result.available, c.available) << c.what;
    EXPECT_EQ(parsed.remove, c.remove) << c.what;
    EXPECT_EQ(wireWord(parsed.result.state), c.state) << c.what;
    EXPECT_EQ(wireWord(parsed.result.category), c.category) << c.what;
  }
}

TEST(InstallStatus, KeepsTheFilesFactsForThePage) {
  const auto parsed = parseUpdateInstallStatus(
      status("failed", " 1.9.25 ", "verification-failed", "2026-03-14T13:30:00.5+02:00", R"(, "exitCode": 3)"), kNow);
  EXPECT_EQ(toJson(parsed.result), (Json{{"available", true},
                                         {"state", "failed"},
                                         {"success", false},
                                         {"version", "1.9.25"},
                                         {"category", "verification-failed"},
                                         {"exitCode", 3},
                                         {"updatedAtUtc", "2026-03-14T11:30:00Z"}}));
  // A result with nothing to report still writes both flags; the other keys are left out, not sent
  // empty.
  EXPECT_EQ(toJson(UpdateInstallStatusResult{}), (Json{{"available", false}, {"success", false}}));
}

TEST(InstallStatus, SixteenKibibytesAreTheLimit) {
  std::string fits = status("succeeded", "1.9.24", "completed", at(0s));
  // JSON allows blanks after the object, so the padding brings the length to exactly 16,384 bytes
  // and changes nothing else.
  fits.append(16'384 - fits.size(), ' ');
  EXPECT_TRUE(parseUpdateInstallStatus(fits, kNow).result.available);
  EXPECT_FALSE(parseUpdateInstallStatus(fits + " ", kNow).result.available);
}

TEST(InstallStatus, AClaimedSuccessNewerThanTheRunningVersionIsAMismatch) {
  auto newer = parseUpdateInstallStatus(status("succeeded", "1.9.25", "completed", at(0s)), kNow).result;
  auto same = parseUpdateInstallStatus(status("succeeded", "1.9.24", "completed", at(0s)), kNow).result;
  auto older = parseUpdateInstallStatus(status("succeeded", "1.9.20", "completed", at(0s)), kNow).result;
  // The running version is passed as its code, 10924 for 1.9.24; a claimed 1.9.25 is above it, so
  // the update cannot have taken effect.
  const auto mismatch = reconcileUpdateInstallStatus(newer, 10924);
  EXPECT_EQ(mismatch.state, UpdateInstallState::failed);
  EXPECT_EQ(mismatch.category, UpdateInstallCategory::versionMismatch);
  EXPECT_FALSE(mismatch.success);
  EXPECT_EQ(reconcileUpdateInstallStatus(same, 10924), same);
  EXPECT_EQ(reconcileUpdateInstallStatus(older, 10924), older);
}

// Like status(), but stamped from the real clock, which the consuming function judges by; kNow
// could lie too far ahead or too far back there.
std::string nowStatus(const std::string& state, const std::string& version, const std::string& category,
                      system_clock::duration offset = 0s) {
  return status(state, version, category, formatDiagnosticRFC3339Seconds(floor<seconds>(system_clock::now() + offset)));
}

// The versions are tied to the built program: 1.9.24 must not be newer than what is running and
// 1.9.25 must be, so a version bump has to move them along.
TEST(InstallStatus, TheAppConsumesTheUpdatersFile) {
  testing::ScopedTestEnv env;
  auto path = updateInstallStatusPath();
  ASSERT_TRUE(path);
  App app;

  // Nothing there: nothing reported, no event.
  EXPECT_EQ(toJson(consumeUpdateInstallStatus(app))["available"], false);

  testing::writeFile(*path, nowStatus("succeeded", "1.9.24", "completed"));
  const Json ok = toJson(consumeUpdateInstallStatus(app));
  EXPECT_EQ(ok["available"], true);
  EXPECT_EQ(ok["success"], true);
  EXPECT_EQ(ok["category"], "completed");
  // The file is gone once read, so a later start does not report the same result again.
  EXPECT_FALSE(std::filesystem::exists(*path));

  testing::writeFile(*path, nowStatus("succeeded", "1.9.25", "completed"));
  const Json mismatch = toJson(consumeUpdateInstallStatus(app));
  EXPECT_EQ(mismatch["state"], "failed");
  EXPECT_EQ(mismatch["category"], "version-mismatch");
  EXPECT_FALSE(std::filesystem::exists(*path));

  // A running installation stays for a later start.
  testing::writeFile(*path, nowStatus("installing", "1.9.25", "installing", -1h));
  EXPECT_EQ(toJson(consumeUpdateInstallStatus(app))["available"], false);
  EXPECT_TRUE(std::filesystem::exists(*path));

  // An invalid file goes without a word.
  testing::writeFile(*path, "{\"state\": \"failed\"}");
  EXPECT_EQ(toJson(consumeUpdateInstallStatus(app))["available"], false);
  EXPECT_FALSE(std::filesystem::exists(*path));

  std::vector<std::pair<std::int64_t, DiagnosticSessionEventOutcome>> results;
  // Five calls leave two events: the missing, running and invalid files record none.
  for (const auto& e : diagnosticSessionEventsSnapshot(app)) {
    EXPECT_EQ(e.type, DiagnosticSessionEventType::updateInstall);
    results.emplace_back(e.targetVersionCode, e.outcome);
  }
  // The mismatch is kept as failed under the version it claimed, 10925, not the one running.
  EXPECT_EQ(results,
            (std::vector<std::pair<std::int64_t, DiagnosticSessionEventOutcome>>{
                {10924, DiagnosticSessionEventOutcome::succeeded}, {10925, DiagnosticSessionEventOutcome::failed}}));
}

TEST(InstallStatus, ALinkOrAFolderInItsPlaceIsLeftAlone) {
  testing::ScopedTestEnv env;
  auto path = updateInstallStatusPath();
  ASSERT_TRUE(path);
  const auto target = env.root() / "elsewhere.json";
  // A status that would be reported if the link were followed, so an unavailable result shows that
  // it was not.
  testing::writeFile(target, nowStatus("succeeded", "1.9.24", "completed"));
  std::filesystem::create_directories(path->parent_path());
  std::filesystem::create_symlink(target, *path);
  App app;
  EXPECT_EQ(toJson(consumeUpdateInstallStatus(app))["available"], false);
  // Neither the link nor the file behind it may be removed.
  EXPECT_TRUE(std::filesystem::is_symlink(*path));
  EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace kavrin
