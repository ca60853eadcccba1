/*
 * Runs the update check against a test server and looks at three traces of it: the JSON answer for
 * the page, the meta file on disk and, where it matters, the requests the server saw or the
 * session events. Most tests set the server's routes, run the check through an app from the
 * fixture and compare the texts exactly. The meta file outlives a single check, so several tests
 * run checks in a row to see what is kept and what is replaced.
 */
#include "update/update_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/session_events.h"
#include "testing/update_server_fixture.h"
#include "update/update_meta.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using UpdateCheck = testing::UpdateServerTest;

constexpr const char* kManifestPath = "/kavrin/stable/update.json";

// The check as the page's method makes it.
UpdateCheckResult checkForUpdates(App& app) { return checkForUpdatesWith(updateServerSeams(app.seams()), app); }

// Reads the file anew on each call, so it shows what the last check left on disk. EXPECT stands
// here because ASSERT can only be used in functions that return nothing.
Json storedMeta() {
  auto path = updateMetaPath();
  EXPECT_TRUE(path);
  return parseJsonText(testing::readFile(*path));
}

void serveManifest(const testing::HttpsTestServer& server, const Json& manifest) {
  server.setRoutes({{kManifestPath, {{"body", dumpJson(manifest)}}}});
}

TEST_F(UpdateCheck, WithoutAServerTheCheckFailsAndRemembersTheError) {
  auto app = unreachableApp();
  const Json result = toJson(checkForUpdates(*app));
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["currentVersion"], "V1.9.24");
  EXPECT_EQ(result["currentCode"], 10924);
  EXPECT_EQ(result["updateAvailable"], false);
  EXPECT_EQ(result["message"], "Update-Server momentan nicht erreichbar.");
  // No server answered: the page says it was not reached.
  EXPECT_EQ(result.value("serverUnreachable", false), true);
  EXPECT_TRUE(result["checkedAtUtc"].get<std::string>().ends_with("Z"));

  auto path = updateMetaPath();
  ASSERT_TRUE(path);
  struct stat st{};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask drops the file type and special bits, leaving the permissions: readable by all,
  // writable by the owner.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string text = testing::readFile(*path);
  EXPECT_FALSE(text.ends_with("\n"));
  // Looked up in the raw text, because parsing would lose the line break and the two-space indent.
  EXPECT_NE(text.find("\n  \"lastResult\": \"error\""), std::string::npos) << text;
  // An exact match: with no earlier successful check there are no version keys, not even empty
  // ones.
  EXPECT_EQ(parseJsonText(text), (Json{{"lastCheckUtc", result["checkedAtUtc"]},
                                       {"lastResult", "error"},
                                       {"lastMessage", "Update-Server momentan nicht erreichbar."}}));

  // The check's session event: failed, with the installed code only.
  auto events = diagnosticSessionEventsSnapshot(*app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, DiagnosticSessionEventType::updateCheck);
  EXPECT_EQ(events[0].outcome, DiagnosticSessionEventOutcome::failed);
  EXPECT_EQ(events[0].currentVersionCode, 10924);
  EXPECT_FALSE(events[0].hasLatestVersionCode);
}

TEST_F(UpdateCheck, TheUnconfiguredHostIsNeverLookedUp) {
  // No seam for the host: a name under ".invalid" fails at once, without a
  // name server being asked. (A build that names a real server would go
  // out to it here, which a test must not.)
  if (!updateServerHost().ends_with(".invalid")) GTEST_SKIP() << "the build names a real update server";
  App app;
  const auto started = std::chrono::steady_clock::now();
  const Json result = toJson(checkForUpdates(app));
  EXPECT_EQ(result["message"], "Update-Server momentan nicht erreichbar.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::scaledLimit(std::chrono::milliseconds(500)));
}

TEST_F(UpdateCheck, TheInstalledVersionIsCurrent) {
  serveManifest(*server_, testing::updateManifest("1.9.24", 10924));
  auto app = servedApp();
  const Json result = toJson(checkForUpdates(*app));
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["updateAvailable"], false);
  EXPECT_EQ(result["message"], "KAVRIN ist aktuell.");
  EXPECT_EQ(result["latestVersion"], "1.9.24");
  EXPECT_EQ(result["publishedUtc"], "2026-03-01T10:00:00Z");
  // A false `critical` is left out of the answer, while updateAvailable is written either way.
  EXPECT_FALSE(result.contains("critical"));
  EXPECT_EQ(storedMeta()["lastResult"], "up-to-date");

  // The request as the server saw it.
  auto requests = server_->requests();
  // One check is one request; a silent retry would show here.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["target"], kManifestPath);
  EXPECT_EQ(requests[0]["host"], std::string(updateServerHost()));
  EXPECT_EQ(requests[0]["userAgent"], "KAVRIN-Updater");
  EXPECT_EQ(requests[0]["accept"], "application/json");
}

TEST_F(UpdateCheck, ANewerReleaseIsOfferedWithThisPlatformsInstaller) {
  Json manifest = testing::updateManifest("1.9.25", 10925);
  // A second platform's asset, so that the right installer is chosen from two and not merely found
  // alone.
  manifest["assets"]["darwin-arm64"] = {{"url", onHost("/mac.dmg")}, {"sha256", testing::kDigest}};
  serveManifest(*server_, manifest);
  auto app = servedApp();
  const Json result = toJson(checkForUpdates(*app));
  EXPECT_EQ(result["success"], true) << result.dump();
  EXPECT_EQ(result["updateAvailable"], true);
  EXPECT_EQ(result["latestVersion"], "1.9.25");
  EXPECT_EQ(result["latestCode"], 10925);
  EXPECT_EQ(result["installerUrl"], onHost("/kavrin/stable/KAVRIN-1.9.25.tar.gz"));
  EXPECT_EQ(result["sha256"], testing::kDigest);
  EXPECT_EQ(result["size"], 1234);
  EXPECT_EQ(result["notes"], manifest["notes"]);
  EXPECT_EQ(result["message"], "Update verfügbar: 1.9.25");
  // An exact match again: the mandatory, critical and threshold keys stay out of the file here.
  EXPECT_EQ(storedMeta(), (Json{{"lastCheckUtc", result["checkedAtUtc"]},
                                {"lastResult", "update-available"},
                                {"lastVersionSeen", "1.9.25"},
                                {"lastVersionCode", 10925},
                                {"lastMessage", "Update verfügbar: 1.9.25"}}));
}

// With 10924 installed, a threshold of 10925 makes the update critical and one of 10924 does not,
// as the limit itself is excluded; mandatory does it regardless of the threshold. The last row has
// no newer release, so neither counts.
TEST_F(UpdateCheck, CriticalOnlyWithAnAvailableUpdate) {
  const struct {
    const char* version;
    int code;
    int threshold;
    bool mandatory;
    bool critical;
  } cases[] = {
      {"1.9.25", 10925, 10925, false, true},
      {"1.9.25", 10925, 10924, false, false},
      {"1.9.25", 10925, 10924, true, true},
      {"1.9.24", 10924, 10924, true, false},  // nothing to install, nothing critical
  };
  auto app = servedApp();
  for (const auto& c : cases) {
    Json manifest = testing::updateManifest(c.version, c.code);
    manifest["criticalBelowVersionCode"] = c.threshold;
    manifest["mandatory"] = c.mandatory;
    serveManifest(*server_, manifest);
    const Json result = toJson(checkForUpdates(*app));
    // A false value is left out of both answer and file, so absence has to read as false.
    EXPECT_EQ(result.value("critical", false), c.critical) << result.dump();
    EXPECT_EQ(storedMeta().value("lastCritical", false), c.critical);
  }
}

TEST_F(UpdateCheck, FailedChecksKeepTheLastVersionSeen) {
  auto app = servedApp();
  Json offer = testing::updateManifest("1.9.25", 10925);
  // Above the installed 10924, so the stored record starts out critical and the failures below
  // have something to lose.
  offer["criticalBelowVersionCode"] = 10925;
  serveManifest(*server_, offer);
  ASSERT_EQ(toJson(checkForUpdates(*app))["success"], true);

  const struct {
    const char* what;
    Json route;
    const char* message;
  } failures[] = {
      {"version and code disagree",
       {{"body", dumpJson(testing::updateManifest("1.9.25", 10926))}},
       "Update-Informationen sind ungültig."},
      {"no asset for this platform",
       {{"body", dumpJson([] {
           // The asset itself is unchanged and only filed under another platform, so choosing one
           // is what fails.
           Json m = testing::updateManifest("1.9.25", 10925);
           m["assets"] = {{"darwin-arm64", m["assets"]["linux-amd64"]}};
           return m;
         }())}},
       "Keine Update-Datei für diese Plattform verfügbar."},
      {"asset off the host",
       {{"body", dumpJson([] {
           Json m = testing::updateManifest("1.9.25", 10925);
           m["assets"]["linux-amd64"]["installerUrl"] = "https://elsewhere.example/k.tar.gz";
           return m;
         }())}},
       "Update-Informationen sind ungültig."},
      {"status 500", {{"status", 500}, {"body", "{}"}}, "Update-Server momentan nicht erreichbar."},
      {"not JSON", {{"body", "<html>"}}, "Update-Server momentan nicht erreichbar."},
      {"one byte over 1 MiB", {{"fillBytes", 1'048'577}}, "Update-Server momentan nicht erreichbar."},
      {"redirect to another host", redirectTo("https://elsewhere.example/kavrin/stable/update.json"),
       "Update-Server momentan nicht erreichbar."},
  };
  // All rows share one app and one stored record that is not refreshed in between, so each row
  // also shows that the failures before it left the version intact.
  for (const auto& f : failures) {
    server_->setRoutes({{kManifestPath, f.route}});
    const Json result = toJson(checkForUpdates(*app));
    EXPECT_EQ(result["success"], false) << f.what;
    EXPECT_EQ(result["message"], f.message) << f.what;
    EXPECT_FALSE(result.contains("serverUnreachable")) << f.what << ": the server answered";
    const Json meta = storedMeta();
    // A failure rewrites the result and message; version, critical flag and threshold remain from
    // the successful check before the loop.
    EXPECT_EQ(meta["lastResult"], "error") << f.what;
    EXPECT_EQ(meta["lastMessage"], f.message) << f.what;
    EXPECT_EQ(meta["lastVersionSeen"], "1.9.25") << f.what;
    EXPECT_EQ(meta["lastVersionCode"], 10925) << f.what;
    EXPECT_EQ(meta["lastCritical"], true) << f.what;
    EXPECT_EQ(meta["criticalBelowVersionCode"], 10925) << f.what;
  }
  // The redirect to another host was refused before it was followed.
  for (const auto& r : server_->requests()) EXPECT_NE(r["host"], "elsewhere.example");
}

TEST_F(UpdateCheck, RedirectsOnTheHostAreFollowedUpToFour) {
  auto app = servedApp();
  const std::string body = dumpJson(testing::updateManifest("1.9.24", 10924));
  // Builds a path of `hops` redirects ending in the manifest: two hops lead from the manifest path
  // to /hop1 and on to /hop2, which has the body.
  auto chain = [&](int hops) {
    Json routes = Json::object();
    for (int i = 0; i < hops; ++i) {
      const std::string from = i == 0 ? kManifestPath : "/hop" + std::to_string(i);
      // Alternates 302 and 301, so both kinds must be followed.
      routes[from] = redirectTo(onHost("/hop" + std::to_string(i + 1)), i % 2 == 0 ? 302 : 301);
    }
    routes[hops == 0 ? kManifestPath : "/hop" + std::to_string(hops)] = {{"body", body}};
    server_->setRoutes(routes);
    return toJson(checkForUpdates(*app));
  };
  // Four redirects and the final answer make five requests; a fifth redirect is one too many.
  EXPECT_EQ(chain(4)["success"], true);
  EXPECT_EQ(chain(5)["success"], false);
}

TEST_F(UpdateCheck, AManifestOfExactlyOneMebibyteIsRead) {
  // Padding with blanks inside the JSON keeps it valid.
  std::string body = dumpJson(testing::updateManifest("1.9.24", 10924));
  // Position 1 is just behind the opening brace, where JSON allows blanks. Together with the body
  // of one byte more that is refused above, this fixes the limit at exactly 1,048,576 bytes.
  body.insert(1, std::string(1'048'576 - body.size(), ' '));
  ASSERT_EQ(body.size(), 1'048'576u);
  server_->setRoutes({{kManifestPath, {{"body", body}}}});
  auto app = servedApp();
  EXPECT_EQ(toJson(checkForUpdates(*app))["success"], true);
}

TEST_F(UpdateCheck, ADamagedMetaFileNeverStopsACheck) {
  auto path = updateMetaPath();
  ASSERT_TRUE(path);
  // Wrong in two ways, a number as the version and broken syntax; the successful check writes its
  // own record over it.
  testing::writeFile(*path, "{\"lastVersionSeen\": 12, broken");
  serveManifest(*server_, testing::updateManifest("1.9.25", 10925));
  auto app = servedApp();
  EXPECT_EQ(toJson(checkForUpdates(*app))["updateAvailable"], true);
  EXPECT_EQ(storedMeta()["lastVersionSeen"], "1.9.25");

  // Damaged again, then a failed check: the damaged record counts as none.
  testing::writeFile(*path, "[]");
  // Another app meets the same file: the record lives on disk, not in the app.
  auto offline = unreachableApp();
  (void)checkForUpdates(*offline);
  const Json meta = storedMeta();
  EXPECT_EQ(meta["lastResult"], "error");
  // An empty array is valid JSON but no record, so the failed check has no version to carry over.
  EXPECT_FALSE(meta.contains("lastVersionSeen"));
  // No temporary sibling is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(path->parent_path())) {
    (void)entry;
    ++files;
  }
  // Only the meta file itself may be in its folder after the writes.
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kavrin
