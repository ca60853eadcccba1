/*
 * Puts the install hand-off through its refusals and its success against the fixture's update
 * server, and checks what the page is told, whether the updater is opened and which session events
 * remain. The hand-off tests set the server's routes, get an app from servedApp(), send a request
 * through installUpdateWith or the bridge method, then compare the answer with the recorded steps.
 * TestUpdater stands in for the platform's updater, so the path up to its start can run on Linux
 * too. Two further tests cover the check's installSupported field and the decoding of the request
 * object.
 */
#include "update/update_install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session_events.h"
#include "testing/bridge_table.h"
#include "testing/recording_shell.h"
#include "testing/update_server_fixture.h"
#include "update/updater.h"
#include "update/version_code.h"

namespace kavrin {
namespace {

using UpdateInstall = testing::UpdateServerTest;
using Outcome = DiagnosticSessionEventOutcome;
using Phase = DiagnosticSessionEventPhase;

// An updater that says whether it was asked and answers as told.
class TestUpdater final : public Updater {
 public:
  explicit TestUpdater(bool starts) : starts_(starts) {}
  // True lets installUpdateWith go past the refusal for platforms that install nothing, which
  // platformUpdater() would run into on Linux.
  bool installsUpdates() const override { return true; }
  bool checkForUpdates() override {
    ++calls;
    return starts_;
  }
  // Counts the openings: 0 shows that a refusal came before the updater, 1 that it was opened once
  // and not again.
  int calls = 0;

 private:
  bool starts_;
};

// Passes the request checks as it stands, so a case that spoils one field is refused for that
// field alone. The version also goes into the file name of the address; the cases that change
// r.version afterwards leave the address as it was.
UpdateInstallRequest offer(const std::string& version = "1.9.25") {
  return {version, "https://" + std::string(updateServerHost()) + "/kavrin/stable/KAVRIN-" + version + ".tar.gz",
          testing::kDigest, 1234};
}

// The install events of the session: phase and outcome with the target code.
struct Step {
  // The order of these members matters: the expected steps below are written as {phase, outcome,
  // target}.
  Phase phase;
  Outcome outcome;
  std::int64_t target;
  // Lets whole vectors of steps be compared, so a missing, additional or reordered event fails the
  // test.
  bool operator==(const Step&) const = default;
};
std::vector<Step> installSteps(App& app) {
  std::vector<Step> out;
  for (const auto& e : diagnosticSessionEventsSnapshot(app)) {
    // Other kinds of session events are left out, so the expected lists need not know what else
    // the app records.
    if (e.type == DiagnosticSessionEventType::updateInstall) out.push_back({e.phase, e.outcome, e.targetVersionCode});
  }
  return out;
}

// The smallest feed these tests need: one item with nothing but its version code.
// appcastOffering(10925) offers 1.9.25.
std::string appcastOffering(int code) {
  return "<rss xmlns:sparkle=\"s\"><channel><item><sparkle:version>" + std::to_string(code) +
         "</sparkle:version></item></channel></rss>";
}

// Each case spoils one field of a good offer. The events ruled out by the name are those sent to
// the page; the session journal still gets its two entries.
TEST_F(UpdateInstall, RefusesAnImpossibleRequestBeforeAnyRequestOrEvent) {
  const struct {
    const char* what;
    UpdateInstallRequest request;
    const char* message;
  } cases[] = {
      {"the installed version",
       [] {
         auto r = offer();
         r.version = "1.9.24";
         return r;
       }(),
       "Die Update-Version ist ungültig."},
      {"an older version",
       [] {
         auto r = offer();
         r.version = "V1.8.0";
         return r;
       }(),
       "Die Update-Version ist ungültig."},
      {"no version",
       [] {
         auto r = offer();
         r.version = "";
         return r;
       }(),
       "Die Update-Version ist ungültig."},
      {"an empty digest",
       [] {
         auto r = offer();
         // One space instead of an empty string: a blank digest gets the same refusal as a missing
         // address.
         r.sha256 = " ";
         return r;
       }(),
       "Update-Datei unvollständig. Bitte erneut prüfen."},
      {"no address",
       [] {
         auto r = offer();
         r.installerUrl = "";
         return r;
       }(),
       "Update-Datei unvollständig. Bitte erneut prüfen."},
      {"a short digest",
       [] {
         auto r = offer();
         // Leaves 63 of the 64 hexadecimal digits.
         r.sha256.pop_back();
         return r;
       }(),
       "Update-Datei unvollständig. Bitte erneut prüfen."},
      {"a size of -1",
       [] {
         auto r = offer();
         r.size = -1;
         return r;
       }(),
       "Update-Datei unvollständig. Bitte erneut prüfen."},
      {"a size over 1 GiB",
       [] {
         auto r = offer();
         // One byte more than 1 GiB, which is 1,073,741,824 bytes.
         r.size = 1'073'741'825;
         return r;
       }(),
       "Update-Datei unvollständig. Bitte erneut prüfen."},
      {"a foreign host",
       [] {
         auto r = offer();
         r.installerUrl = "https://elsewhere.example/k.tar.gz";
         return r;
       }(),
       "Die Update-Datei ist ungültig."},
      {"plain http",
       [] {
         auto r = offer();
         // The host is the right one here, so only the scheme can be the reason for the refusal.
         r.installerUrl = "http://" + std::string(updateServerHost()) + "/k";
         return r;
       }(),
       "Die Update-Datei ist ungültig."},
  };
  // The feed would offer the version. A request that got past the checks would therefore reach a
  // working server and show up in its request list.
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"body", appcastOffering(10925)}}}});
  for (const auto& c : cases) {
    // A new app for each case keeps the session events of one case out of the next one's list.
    auto app = servedApp();
    testing::RecordingWindowShell shell;
    app->setContext(&shell);
    TestUpdater updater(true);
    const auto result = installUpdateWith(*app, *app, seamsOf(*app), c.request, updater);
    // The shell is declared after the app and so is destroyed first; the app must not keep its
    // address beyond that.
    app->setContext(nullptr);
    EXPECT_FALSE(result.success) << c.what;
    EXPECT_EQ(result.message, c.message) << c.what;
    EXPECT_EQ(updater.calls, 0) << c.what;
    EXPECT_TRUE(shell.events().empty()) << c.what;
    // Computed from the request as sent, because the journal notes the target code of a refused
    // version too.
    const std::int64_t target = versionCodeFromString(c.request.version);
    // No launcherStart stands between the two steps: the request failed before any attempt to open
    // the updater.
    EXPECT_EQ(installSteps(*app), (std::vector<Step>{{Phase::requested, Outcome::requested, target},
                                                     {Phase::result, Outcome::failed, target}}))
        << c.what;
  }
  // Checked once after the loop, since all cases share the one server.
  EXPECT_TRUE(server_->requests().empty());
}

// Linux installs no update from inside the program: a request that comes
// anyway fetches nothing, announces no installer and says why it is refused,
// not that it may work later.
TEST_F(UpdateInstall, OnLinuxInstallingIsNotAvailableAndTheUserIsToldSo) {
  // The feed offers exactly the requested version, so the refusal can't come from the server's
  // answer.
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"body", appcastOffering(10925)}}}});
  auto app = servedApp();
  testing::RecordingWindowShell shell;
  app->setContext(&shell);
  // The precondition of this test; on a platform whose updater installs, the expectations below
  // would not apply.
  EXPECT_FALSE(platformUpdater().installsUpdates());
  // As the page's method calls it, with the platform's updater.
  const BridgeAnswer answer = bridgeTable().call(*app, "InstallUpdate",
                                                 Json::array({Json{{"version", "1.9.25"},
                                                                   {"installerUrl", offer().installerUrl},
                                                                   {"sha256", testing::kDigest},
                                                                   {"size", 1234}}}));
  app->setContext(nullptr);
  // The refusal travels as a regular answer with success false. A bridge error would mean that the
  // call itself had failed.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      *answer,
      (Json{{"success", false},
            {"message", "Die Installation von Updates aus KAVRIN heraus ist auf diesem System nicht verfügbar."}}));
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(server_->requests().empty());
  // Unlike an impossible request, this one passes its checks, so a failed launcherStart is
  // recorded before the failed result.
  EXPECT_EQ(installSteps(*app), (std::vector<Step>{{Phase::requested, Outcome::requested, 10925},
                                                   {Phase::launcherStart, Outcome::failed, 10925},
                                                   {Phase::result, Outcome::failed, 10925}}));
}

// The check tells the page, as a field of its answer, that this platform
// installs nothing from inside the program.
TEST_F(UpdateInstall, TheCheckSaysWhetherThePlatformInstalls) {
  // The check reads the manifest, not the appcast that the install tests serve.
  server_->setRoutes({{"/kavrin/stable/update.json", {{"body", dumpJson(testing::updateManifest("1.9.25", 10925))}}}});
  auto app = servedApp();
  const BridgeAnswer answer = bridgeTable().call(*app, "CheckForUpdates", Json::array({true}));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["updateAvailable"], true) << answer->dump();
  // Stays false although an update is available: the two fields answer different questions, and
  // the page needs both.
  EXPECT_EQ((*answer)["installSupported"], false);
  EXPECT_EQ((*answer)["installerUrl"],
            "https://" + std::string(updateServerHost()) + "/kavrin/stable/KAVRIN-1.9.25.tar.gz");
}

// Success leaves the journal at launcherStart. A result step is expected only where the request
// was refused.
TEST_F(UpdateInstall, AnUpdaterThatStartsEndsTheRequestWithoutAResultEvent) {
  // The feed offers 10930 while the request asks for 10925: a newer offer is good enough, an exact
  // match is not needed.
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"body", appcastOffering(10930)}}}});
  auto app = servedApp();  // no window: no progress event either
  TestUpdater updater(true);
  const auto result = installUpdateWith(*app, *app, seamsOf(*app), offer(), updater);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "KAVRIN Updater wurde geöffnet. Das Update wird automatisch installiert.");
  EXPECT_EQ(updater.calls, 1);
  EXPECT_EQ(installSteps(*app), (std::vector<Step>{{Phase::requested, Outcome::requested, 10925},
                                                   {Phase::launcherStart, Outcome::succeeded, 10925}}));
}

// Three ways in which the feed fails to confirm 10925: it offers only 10924, it is not found, or
// it redirects to a foreign host. The page gets the same message for each.
TEST_F(UpdateInstall, AnAppcastThatDoesNotOfferTheVersionKeepsTheUpdaterClosed) {
  const Json routes[] = {
      {{"/kavrin/stable/appcast.xml", {{"body", appcastOffering(10924)}}}},
      {{"/kavrin/stable/appcast.xml", {{"status", 404}}}},
      {{"/kavrin/stable/appcast.xml", redirectTo("https://elsewhere.example/appcast.xml")}},
  };
  for (const auto& r : routes) {
    server_->setRoutes(r);
    auto app = servedApp();
    TestUpdater updater(true);
    const auto result = installUpdateWith(*app, *app, seamsOf(*app), offer(), updater);
    EXPECT_FALSE(result.success) << r.dump();
    EXPECT_EQ(result.message, kUpdaterNotStartedMessage);
    EXPECT_EQ(updater.calls, 0);
    // Looks at the second step alone; the first is the requested entry.
    EXPECT_EQ(installSteps(*app).at(1), (Step{Phase::launcherStart, Outcome::failed, 10925}));
  }
}

// A number for the version and a fraction for the size are refused, not converted. A null version
// is accepted like a missing one, and the size that was not sent keeps its default of 0.
TEST(UpdateInstallRequestParsing, WrongTypesAreArgumentErrors) {
  EXPECT_FALSE(recordFromJson<UpdateInstallRequest>(Json{{"version", 1925}}));
  EXPECT_FALSE(recordFromJson<UpdateInstallRequest>(Json{{"size", 1.5}}));
  auto empty = recordFromJson<UpdateInstallRequest>(Json{{"version", nullptr}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0);
}

}  // namespace
}  // namespace kavrin
