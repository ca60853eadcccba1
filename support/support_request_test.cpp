/*
 * Drives SubmitSupportRequest against a local HTTPS server and checks what the server received,
 * what the caller gets back and which support-submit event the App's session recorded. One server
 * lives for the whole suite, and SetUp empties its recorded requests and routes, so a test sets a
 * route before it submits. Apps reach that server through test seams that redirect the connection
 * and name its CA file. The report tests also plant known private values in the environment and
 * the tool folders, then search the decoded attachment for them.
 */
#include "support/support_request.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/session_events.h"
#include "core/app.h"
#include "core/bridge.h"
#include "core/component_check.h"
#include "testing/https_test_server.h"
#include "testing/privacy_shapes.h"
#include "testing/test_env.h"
#include "text/base64.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// Expected word for word when the host cannot be connected to or a redirect leaves it. The other
// errors of the unreachable kind carry their own text, so those are told apart by kind instead.
constexpr const char* kUnreachable = "Der Server ist momentan nicht erreichbar. Bitte versuche es später erneut.";

// The request as the page's call makes it, with the report reading the
// whole application.
std::expected<SupportResponse, Error> submit(App& app, const WireDecoded<SupportRequest>& form) {
  // One App fills nearly every source, so the events a submission records can be read back from
  // the same object afterwards. The lambda holds the App by reference, which therefore has to
  // outlive this call.
  return SubmitSupportRequest(DiagnosticReportSources{.journal = app,
                                                      .components = app,
                                                      .checkComponents = [&app] { CheckComponents(&app); },
                                                      .seams = app.seams(),
                                                      .window = app,
                                                      .figures = app,
                                                      .shell = app.context()},
                              form);
}

// A form that is accepted as it stands; tests change single fields of it. The blanks around the
// name and the CRLF in the message are there for the cleaning to remove: " Anna " arrives as
// "Anna", and "Hallo\r\nWelt" as "Hallo\nWelt".
Json form() {
  return Json{{"name", " Anna "},           {"email", "anna@example.org"}, {"subject", "Frage"},
              {"message", "Hallo\r\nWelt"}, {"appVersion", "V1.9.24"},     {"appLanguage", "de"}};
}

// One local HTTPS server for the suite under the support host's real name.
class SupportRequestTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files. The second host name is the one the redirect test points to.
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("kavrin-support-test-" + std::to_string(::getpid()));
    server_ = new testing::HttpsTestServer(folder_, {std::string(supportServerHost()), "elsewhere.example"});
  }
  // The server goes first because it works in the folder removed after it. The error code overload
  // keeps a failed removal from throwing out of the teardown.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // The server outlives the single test. Without this, requests().at(0) could be a request of the
  // test before, and an old route could still answer.
  void SetUp() override {
    server_->clearRequests();
    server_->setRoutes(Json::object());
  }
  // A new App starts with no submit events of its own, which the tests rely on when they compare
  // the whole event list.
  static std::unique_ptr<App> servedApp() {
    AppTestSeams seams;
    seams.httpsConnectTo = server_->connectTo();
    seams.httpsCaFile = server_->caFile().string();
    return std::make_unique<App>(seams);
  }
  // Sets the whole route table, so a second call in the same test replaces the first answer.
  static void answer(const Json& route) { server_->setRoutes({{"/support.php", route}}); }
  // Entries in extra are merged over the default body: okAnswer({{"screenshotAttached", true}})
  // answers with both "ok" and "screenshotAttached" set to true.
  static Json okAnswer(Json extra = Json::object()) {
    Json body = {{"ok", true}};
    body.update(extra);
    return {{"body", dumpJson(body)}};
  }
  // The session's support-submit events as (succeeded, requested, attached).
  static std::vector<std::array<bool, 3>> submitEvents(App& app) {
    std::vector<std::array<bool, 3>> out;
    for (const auto& e : diagnosticSessionEventsSnapshot(app)) {
      // An attached report records events too; leaving out the other types lets a test compare the
      // list with just its own submissions.
      if (e.type != DiagnosticSessionEventType::supportSubmit) continue;
      out.push_back(
          {e.outcome == DiagnosticSessionEventOutcome::succeeded, e.diagnosticRequested, e.diagnosticAttached});
    }
    return out;
  }

  testing::ScopedTestEnv env_;
  static inline fs::path folder_;
  // Created in SetUpTestSuite and deleted in TearDownTestSuite; the tests in between only borrow
  // it.
  static inline testing::HttpsTestServer* server_ = nullptr;
};

TEST_F(SupportRequestTest, TheRequestArrivesCleanedWithTheReportAttached) {
  answer(okAnswer({{"diagnosticAttached", true}, {"message", "Danke!"}}));
  auto app = servedApp();
  Json request = form();
  request["includeDiagnostic"] = true;
  // If this text were passed on, the decoded attachment below could not begin with the report's
  // heading.
  request["diagnosticBase64"] = "from the page";  // never sent
  auto result = submit(*app, request);
  ASSERT_TRUE(result) << result.error().message();
  // The server's own message is handed on. Comparing the whole object also fails on a field too
  // many.
  EXPECT_EQ(toJson(*result), (Json{{"ok", true}, {"message", "Danke!"}, {"diagnosticAttached", true}}));

  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  const Json& sent = requests[0];
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["target"], "/support.php");
  EXPECT_EQ(sent["host"], std::string(supportServerHost()));
  EXPECT_EQ(sent["contentType"], "application/json");
  EXPECT_EQ(sent["accept"], "application/json");
  EXPECT_EQ(sent["userAgent"], "KAVRIN/1.9.24 (linux; amd64)");
  EXPECT_TRUE(sent["apiSecret"].is_null());
  const Json body = parseJsonText(sent["body"].get<std::string>());
  // Collected into a vector so that the order of the fields is checked along with their presence,
  // and any extra field fails.
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "email", "subject", "message", "appVersion", "appLanguage",
                                            "includeDiagnostic", "diagnosticFileName", "diagnosticMimeType",
                                            "diagnosticBase64"}));
  EXPECT_EQ(body["name"], "Anna");
  EXPECT_EQ(body["message"], "Hallo\nWelt");
  EXPECT_EQ(body["diagnosticMimeType"], "text/plain");
  EXPECT_TRUE(body["diagnosticFileName"].get<std::string>().starts_with("KAVRIN-Diagnostic-"));
  auto report = decodeBase64(body["diagnosticBase64"].get<std::string>());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->starts_with("KAVRIN DIAGNOSTIC REPORT\n")) << report->substr(0, 80);
  EXPECT_NE(report->find("\nReport schema: 5\n"), std::string::npos);

  // The report's own two events come before the request's.
  auto events = diagnosticSessionEventsSnapshot(*app);
  // Also keeps size() - 2 from wrapping around. The submission is recorded last, so the entry
  // before it belongs to the report.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2].type, DiagnosticSessionEventType::diagnosticReport);
  EXPECT_EQ(submitEvents(*app), (std::vector<std::array<bool, 3>>{{true, true, true}}));
}

TEST_F(SupportRequestTest, AScreenshotIsSentAsChecked) {
  answer(okAnswer({{"screenshotAttached", true}}));
  auto app = servedApp();
  // The eight bytes are the PNG signature. What follows is no real image, which the request
  // accepts.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  Json request = form();
  // A name with a path in it and no extension; the server must get the fixed name
  // "kavrin-screenshot.png" instead.
  request["screenshotFileName"] = "../Bild";
  request["screenshotMimeType"] = "image/png";
  std::string base64 = encodeBase64(png);
  // Base64 broken by a line feed after its fourth character is still accepted, but has to arrive
  // as the unbroken encoding of the same bytes.
  base64.insert(4, "\n");
  request["screenshotBase64"] = base64;
  auto result = submit(*app, request);
  ASSERT_TRUE(result) << result.error().message();
  // The server sent no message here, so the standard one is filled in. "diagnosticAttached" is
  // missing because no report was asked for.
  EXPECT_EQ(toJson(*result),
            (Json{{"ok", true}, {"message", "Supportanfrage wurde gesendet."}, {"screenshotAttached", true}}));
  const Json body = parseJsonText(server_->requests().at(0)["body"].get<std::string>());
  EXPECT_EQ(body["screenshotFileName"], "kavrin-screenshot.png");
  EXPECT_EQ(body["screenshotMimeType"], "image/png");
  EXPECT_EQ(body["screenshotBase64"], encodeBase64(png));
  EXPECT_FALSE(body.contains("includeDiagnostic"));
  EXPECT_FALSE(body.contains("diagnosticBase64"));
}

// What the program passes through or fills in (the page's version and
// language, the screenshot's name) goes out without a private value, in
// every shape one takes.
TEST_F(SupportRequestTest, NoFieldOfTheProgramCarriesAPrivateValue) {
  answer(okAnswer({{"screenshotAttached", true}}));
  auto app = servedApp();
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  for (const auto& c : testing::privacyShapeCases()) {
    // The user changes with each case while the App stays the same, so masking must not depend on
    // the user of an earlier case.
    testing::actAsShapeUser(env_, c.user);
    // Makes at(0) below the request of this case and not of the first one.
    server_->clearRequests();
    Json request = form();
    request["appVersion"] = c.input;
    request["appLanguage"] = c.input;
    request["screenshotFileName"] = c.input;
    request["screenshotMimeType"] = "image/png";
    request["screenshotBase64"] = encodeBase64(png);
    auto result = submit(*app, request);
    ASSERT_TRUE(result) << c.shape << ": " << result.error().message();
    const Json body = parseJsonText(server_->requests().at(0)["body"].get<std::string>());
    for (const char* field : {"appVersion", "appLanguage", "screenshotFileName"}) {
      // A field that was left out reads as "" and passes: the test forbids the secret, not the
      // omission.
      const std::string sent = body.value(field, "");
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(sent.find(secret), std::string::npos) << c.shape << ": " << field << " " << sent;
      }
    }
  }
}

// The report attached to a request, made with a tool that fails in bash's
// words inside a home whose name has a blank and umlauts, holds nothing of
// the home, the user's names, an address or a link.
TEST_F(SupportRequestTest, TheAttachedReportOfABrokenToolIsPrivate) {
  const fs::path home = env_.root() / testing::kShapeUserRealName;
  const fs::path apps = home / "Apps";
  fs::create_directories(apps);
  testing::writeFile(apps / "yt-dlp", "#!/bin/bash\nPATH=/nonexistent python3 -m yt_dlp \"$@\"\n");
  fs::permissions(apps / "yt-dlp", fs::perms::owner_all);
  // The other tools are links to the working ones, so yt-dlp is the one that fails.
  for (const char* tool : {"ffmpeg", "ffprobe", "deno"}) fs::create_symlink(testing::toolsDir() / tool, apps / tool);
  // Set before the App is made. LC_ALL and LC_MESSAGES would override LANG, and bash's message
  // must stay in English for the exact comparison below.
  env_.set("HOME", home.string());
  env_.set("USER", testing::kShapeUserLogin);
  env_.set("LOGNAME", std::nullopt);
  env_.set("LC_ALL", std::nullopt);
  env_.set("LC_MESSAGES", std::nullopt);
  env_.set("LANG", "C.UTF-8");
  answer(okAnswer({{"diagnosticAttached", true}}));
  AppTestSeams seams;
  seams.httpsConnectTo = server_->connectTo();
  seams.httpsCaFile = server_->caFile().string();
  // The only folder searched, so a working yt-dlp elsewhere cannot take the broken one's place.
  seams.toolSearchDirs = std::vector<fs::path>{apps};
  App app(seams);

  Json request = form();
  request["includeDiagnostic"] = true;
  auto result = submit(app, request);
  ASSERT_TRUE(result) << result.error().message();
  const Json body = parseJsonText(server_->requests().at(0)["body"].get<std::string>());
  auto report = decodeBase64(body["diagnosticBase64"].get<std::string>());
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("yt-dlp: state=invalid"), std::string::npos) << *report;
  EXPECT_NE(report->find("\n  version_output: <path-redacted>: line 2: python3: command not found\n"),
            std::string::npos)
      << *report;
  // The search is case-sensitive, hence both spellings of the first name. "Apps" catches a
  // leftover path tail, and "://" any link whatever its host.
  for (const std::string& secret :
       {env_.root().string(), std::string("Jürgen"), std::string("jürgen"), std::string("Müller"), std::string("Apps"),
        std::string("://"), std::string("127.0.0.1"), std::string(supportServerHost())}) {
    EXPECT_EQ(report->find(secret), std::string::npos) << secret << "\n" << *report;
  }
}

// What the user reads on the machine names the host to fix; the report
// that leaves it with a request masks the same words.
TEST_F(SupportRequestTest, TheAttachedReportMasksWhatTheMachineShowsInFull) {
  const fs::path home = testing::actAsShapeUser(env_, testing::kShapeIngrid);
  const fs::path apps = home / "Apps";
  testing::writeNoisyTool(apps / "yt-dlp", "2026.12.06");
  answer(okAnswer({{"diagnosticAttached", true}}));
  AppTestSeams seams;
  seams.httpsConnectTo = server_->connectTo();
  seams.httpsCaFile = server_->caFile().string();
  // The folder with the noisy yt-dlp comes first; the second one supplies the remaining tools.
  seams.toolSearchDirs = std::vector<fs::path>{apps, testing::toolsDir()};
  App app(seams);

  Json request = form();
  request["includeDiagnostic"] = true;
  auto result = submit(app, request);
  ASSERT_TRUE(result) << result.error().message();
  const Json body = parseJsonText(server_->requests().at(0)["body"].get<std::string>());
  auto report = decodeBase64(body["diagnosticBase64"].get<std::string>());
  ASSERT_TRUE(report);
  // Shows that the tool's message did reach the report with only the host replaced. Otherwise the
  // search for secrets below would also pass on a report without that message.
  EXPECT_NE(report->find("Host \"<host-redacted>\" gehört nicht zur Quelle zdf"), std::string::npos) << *report;
  for (const std::string& secret : testing::kNoisyToolSecrets) {
    EXPECT_EQ(report->find(secret), std::string::npos) << secret << "\n" << *report;
  }
}

TEST_F(SupportRequestTest, RefusalsComeBeforeAnythingIsSent) {
  auto app = servedApp();
  // Each change is merged over a valid form, so a case has a single fault. The last one differs
  // from the accepted "image/png" only in its capitals.
  const struct {
    const char* what;
    Json change;
    const char* message;
  } cases[] = {
      {"blank name", {{"name", "   "}}, "Bitte gib deinen Namen ein."},
      {"a@b", {{"email", "a@b"}}, "Bitte gib eine gültige E-Mail-Adresse ein."},
      {"IMAGE/PNG",
       {{"screenshotMimeType", "IMAGE/PNG"}, {"screenshotBase64", "iVBORw0KGgo="}},
       "Bitte wähle einen Screenshot als PNG, JPG oder WebP aus."},
  };
  for (const auto& c : cases) {
    Json request = form();
    request.update(c.change);
    auto result = submit(*app, request);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().message(), c.message) << c.what;
  }
  EXPECT_TRUE(server_->requests().empty());
  // The parentheses build three equal entries, one for each refusal so far. The App is shared by
  // the whole test, so its events add up.
  EXPECT_EQ(submitEvents(*app), (std::vector<std::array<bool, 3>>(3, {false, false, false})));

  // A form of the wrong shape or with a field of the wrong type is recorded
  // like every other outcome.
  Json wrongType = form();
  wrongType["includeDiagnostic"] = "yes";
  Json requested = form();
  requested["includeDiagnostic"] = true;
  requested["name"] = 7;
  // A decoding failure travels inside the WireDecoded argument, so SubmitSupportRequest still runs
  // and can record it.
  for (const Json& bad : {Json::array({"x"}), Json("text"), wrongType, requested}) {
    EXPECT_FALSE(submit(*app, bad)) << bad.dump();
  }
  auto events = submitEvents(*app);
  // Three refused forms and four undecodable ones. Entries 3 to 6 follow the order of the loop
  // above.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[3], (std::array<bool, 3>{false, false, false}));
  // The name is a number, which spoils the form, yet its "includeDiagnostic" was readable and is
  // recorded as requested.
  EXPECT_EQ(events[6], (std::array<bool, 3>{false, true, false}));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SupportRequestTest, TheAnswerDecidesTheOutcome) {
  // Acceptance takes a good status as well as "ok": true, so "ok but 404" fails. A failure shows
  // the server's "error" without the blanks around it, else the status; "message" is not used for
  // it. The long answer would be valid JSON if read whole, but its 70,000 characters pass the
  // limit of 65,536 bytes.
  const struct {
    const char* what;
    Json route;
    bool withReport;
    // Null where the request must be accepted.
    const char* error;
  } cases[] = {
      {"ok", okAnswer(), false, nullptr},
      {"500 with its error",
       {{"status", 500}, {"body", R"({"ok": false, "error": "  Postfach voll.  "})"}},
       false,
       "Postfach voll."},
      {"500 without one", {{"status", 500}, {"body", R"({"ok": false, "message": "ignored"})"}}, false, "HTTP 500"},
      {"ok but 404", {{"status", 404}, {"body", R"({"ok": true})"}}, false, "HTTP 404"},
      {"not JSON", {{"body", "<html>ok</html>"}}, false, "Serverantwort ungültig: the answer is not JSON"},
      {"ok of the wrong type",
       {{"body", R"({"ok": "yes"})"}},
       false,
       "Serverantwort ungültig: \"ok\" is not true or false"},
      {"report not confirmed", okAnswer(), true,
       "Die Supportanfrage wurde versendet, aber der Diagnosebericht wurde vom Server nicht als Anhang bestätigt. "
       "Bitte versuche es später erneut oder hänge einen gespeicherten Diagnosebericht manuell an."},
      {"an answer beyond 64 KiB",
       {{"body", R"({"ok": true, "message": ")" + std::string(70'000, 'x') + "\"}"}},
       false,
       "Serverantwort ungültig: the answer is not JSON"},
  };
  // The page tells "cannot be reached now" by the error's kind, never by
  // its words: a server without a usable answer, or failing without a word.
  const std::set<std::string> unreachable = {"500 without one", "not JSON", "ok of the wrong type",
                                             "an answer beyond 64 KiB"};
  for (const auto& c : cases) {
    answer(c.route);
    // A new App for each case, so the event list checked at the end holds exactly one entry.
    auto app = servedApp();
    Json request = form();
    request["includeDiagnostic"] = c.withReport;
    auto result = submit(*app, request);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.what << ": " << result.error().message();
    } else {
      // error() may not be called on a result that holds a value; the word "accepted" then shows
      // up in the failure output.
      EXPECT_EQ(result ? std::string("accepted") : result.error().message(), c.error) << c.what;
      if (!result) {
        // Checked both ways: the kind must be unreachable for the names in the set and must not be
        // for the other failures, such as "ok but 404".
        EXPECT_EQ(bridgeErrorKindOf(result.error()) == BridgeErrorKind::unreachable, unreachable.contains(c.what))
            << c.what;
      }
    }
    // No answer here confirms a report, so the last value stays false. "report not confirmed"
    // gives {false, true, false}: a failure, although the server took the request.
    EXPECT_EQ(submitEvents(*app), (std::vector<std::array<bool, 3>>{{c.error == nullptr, c.withReport, false}}))
        << c.what;
  }
}

TEST_F(SupportRequestTest, RedirectsStayOnTheSupportHost) {
  auto app = servedApp();
  const std::string host(supportServerHost());
  server_->setRoutes(
      {{"/support.php", {{"status", 307}, {"headers", {{"Location", "https://" + host + "/v2/support.php"}}}}},
       {"/v2/support.php", okAnswer()}});
  auto moved = submit(*app, form());
  ASSERT_TRUE(moved) << moved.error().message();
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["method"], "POST");  // a 307 posts again
  EXPECT_EQ(requests[1]["body"], requests[0]["body"]);

  // The same App submits again, so the count at the end has to start from zero.
  server_->clearRequests();
  server_->setRoutes(
      {{"/support.php", {{"status", 302}, {"headers", {{"Location", "https://elsewhere.example/support.php"}}}}},
       {"/support.php?elsewhere", okAnswer()}});
  auto away = submit(*app, form());
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().message(), kUnreachable);
  // Only the first post was recorded; the redirect to the other host was not followed.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(SupportRequestTest, WithoutAServerTheUserHearsItCannotBeReached) {
  // The support host on a loopback port where nothing listens.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname tells which. The socket never
  // listens and is closed, so a connection to that port is refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  AppTestSeams seams;
  // Host and port to replace, then host and port to use instead. The port comes back in network
  // byte order, hence ntohs. No CA file is needed because the connection fails before TLS begins.
  seams.httpsConnectTo = {std::string(supportServerHost()) + ":443:127.0.0.1:" + std::to_string(ntohs(addr.sin_port))};
  App app(seams);
  auto result = submit(app, form());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), kUnreachable);
  EXPECT_EQ(bridgeErrorKindOf(result.error()), BridgeErrorKind::unreachable);
  EXPECT_EQ(submitEvents(app), (std::vector<std::array<bool, 3>>{{false, false, false}}));

  // Names under .invalid are reserved and never resolve. With any other host this part is skipped,
  // since an App without the seam would turn to the real server.
  if (supportServerHost().ends_with(".invalid")) {
    App unconfigured;  // no seam: the reserved name is never looked up
    auto refused = submit(unconfigured, form());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kUnreachable);
  }
}

TEST(SupportHeaders, TheKeyHeaderOnlyWithAKey) {
  // A key of blanks counts as no key and leaves the three basic headers. A real key is added as
  // the fourth, without the blanks around it.
  EXPECT_EQ(supportRequestHeaders("  ").size(), 3u);
  auto withKey = supportRequestHeaders(" k3y ");
  ASSERT_EQ(withKey.size(), 4u);
  EXPECT_EQ(withKey[3], "X-API-SECRET: k3y");
  EXPECT_EQ(supportUserAgent(), "KAVRIN/1.9.24 (linux; amd64)");
}

}  // namespace
}  // namespace kavrin
