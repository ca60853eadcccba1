/*
 * Checks the resolver's HTTPS fetch against a local server that answers under the real host names:
 * headers, allowlist, redirects, status, size cap, time limits, cancellation and certificate
 * check. The tests set routes, fetch through the fixture's helper, and compare the result with the
 * server's request log, which shows whether a refused address was really left alone. The log is
 * cleared before each test, and again inside tests that count requests twice.
 */
#include "analysis/mediathek_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "analysis/analysis_slot.h"
#include "core/app.h"
#include "testing/https_test_server.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The same prefix twice: this one, with scheme and host, builds addresses to fetch, and the path
// alone builds the server's route keys.
constexpr const char* kAPI = "https://api.ardmediathek.de/page-gateway/compilations/ard/";
constexpr const char* kAPIPath = "/page-gateway/compilations/ard/";

// One local HTTPS server for the suite, under the real host names.
class MediathekFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("kavrin-fetch-test-" + std::to_string(::getpid()));
    server_ = new testing::HttpsTestServer(
        folder_, {"api.ardmediathek.de", "on.orf.at", "www.ardmediathek.de", "ardmediathek.de"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    std::error_code ec;
    // Runs after the server is deleted; the error_code overload keeps a failed removal from
    // throwing.
    fs::remove_all(folder_, ec);
  }
  void SetUp() override { server_->clearRequests(); }

  static HttpsConnectSeams seams() { return {server_->connectTo(), server_->caFile().string()}; }
  // The default token is never cancelled, so tests without one see only the request's own limits.
  static std::expected<std::string, Error> fetch(const std::string& url, CancelToken token = {}) {
    return fetchMediathekResource(token, url, seams());
  }
  static Json redirectTo(const std::string& location, int status = 302) {
    return {{"status", status}, {"headers", {{"Location", location}}}};
  }

  testing::ScopedTestEnv env_;
  static inline fs::path folder_;
  static inline testing::HttpsTestServer* server_ = nullptr;
};

TEST_F(MediathekFetchTest, SendsTheResolverHeadersToTheRealHostNames) {
  // Route keys include the query string, so a changed or dropped parameter would miss this route.
  server_->setRoutes({{std::string(kAPIPath) + "c1?pageNumber=0&pageSize=100", {{"body", "{\"title\":\"x\"}"}}},
                      {"/sendereihe/42", {{"body", "<html></html>"}}}});
  auto json = fetch(std::string(kAPI) + "c1?pageNumber=0&pageSize=100");
  ASSERT_TRUE(json) << json.error().message();
  EXPECT_EQ(*json, "{\"title\":\"x\"}");
  auto html = fetch("https://on.orf.at/sendereihe/42");
  ASSERT_TRUE(html) << html.error().message();
  EXPECT_EQ(*html, "<html></html>");

  auto log = server_->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["host"], "api.ardmediathek.de");
  EXPECT_EQ(log[0]["userAgent"], "KAVRIN-Mediathek-Resolver");
  EXPECT_EQ(log[0]["accept"], "application/json");
  EXPECT_EQ(log[1]["host"], "on.orf.at");
  EXPECT_EQ(log[1]["accept"], "text/html,application/xhtml+xml");
}

TEST_F(MediathekFetchTest, RefusesAddressesOffTheAllowlistWithoutARequest) {
  // Each address breaks a different rule: the website's host, plain http, an explicit port even
  // though 443 is the https default, an ORF path that is no series, and text that does not parse
  // as an address.
  for (const char* url : {"https://www.ardmediathek.de/sammlung/x/y", "http://on.orf.at/sendereihe/1",
                          "https://on.orf.at:443/sendereihe/1", "https://on.orf.at/video/1", "not a url"}) {
    auto r = fetch(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().message(), "Mediathek resource URL is outside the source allowlist");
  }
  // The empty log shows that the refusal comes before any request, not after a failed one.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(MediathekFetchTest, FollowsAtMostFourRedirectsInsideTheAllowlist) {
  // r0 -> r1 -> r2 -> r3 -> r4 (four redirects, the last one relative) gives r4's body.
  Json routes = Json::object();
  // The three hops use the statuses 301, 302 and 303 in turn and the last one uses 308, so each of
  // these must be followed.
  for (int i = 0; i < 3; ++i) {
    routes[std::string(kAPIPath) + "r" + std::to_string(i)] =
        redirectTo(std::string(kAPI) + "r" + std::to_string(i + 1), 301 + i);
  }
  // A relative target is resolved against the address that sent it: "r4" from ".../ard/r3" becomes
  // ".../ard/r4", which then has to pass the allowlist like any other.
  routes[std::string(kAPIPath) + "r3"] = redirectTo("r4", 308);
  routes[std::string(kAPIPath) + "r4"] = {{"body", "end"}};
  // l0 .. l4 redirect once more: the fifth redirect is refused.
  for (int i = 0; i < 5; ++i) {
    routes[std::string(kAPIPath) + "l" + std::to_string(i)] =
        redirectTo(std::string(kAPI) + "l" + std::to_string(i + 1));
  }
  server_->setRoutes(routes);

  auto ok = fetch(std::string(kAPI) + "r0");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "end");
  // One original request and four redirected ones.
  EXPECT_EQ(server_->requests().size(), 5u);

  server_->clearRequests();
  auto tooMany = fetch(std::string(kAPI) + "l0");
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "too many Mediathek redirects");
  EXPECT_FALSE(tooMany.error().has(ErrorKind::canceled));
  // l0 to l4 were requested; l4's redirect is the fifth, so l5 is never asked for.
  EXPECT_EQ(server_->requests().size(), 5u);
}

TEST_F(MediathekFetchTest, ARedirectOffTheAllowlistIsRefusedBeforeItIsFollowed) {
  const std::string website = "https://www.ardmediathek.de/sammlung/x/8a1b2c3d-1234-4abc-9def-0123456789ab";
  server_->setRoutes(
      {{std::string(kAPIPath) + "away", redirectTo(website)},
       {std::string(kAPIPath) + "orf", redirectTo("https://on.orf.at/video/1")},
       {std::string(kAPIPath) + "port", redirectTo("https://api.ardmediathek.de:443/page-gateway/compilations/ard/x")},
       {std::string(kAPIPath) + "plain", redirectTo("http://api.ardmediathek.de/page-gateway/compilations/ard/x")}});
  // Each target breaks one rule: host, path, explicit port or scheme. The last two name the API's
  // own host and path, so the host alone does not make a target acceptable.
  for (const char* name : {"away", "orf", "port", "plain"}) {
    auto r = fetch(std::string(kAPI) + name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message(), "Mediathek redirect left the source allowlist") << name;
  }
  for (const auto& request : server_->requests()) EXPECT_EQ(request["host"], "api.ardmediathek.de");
  // One request for each name: the redirecting address was read and its target was not.
  EXPECT_EQ(server_->requests().size(), 4u);
}

TEST_F(MediathekFetchTest, OnlyA2xxStatusGivesABody) {
  server_->setRoutes({{"/sendereihe/1", {{"status", 404}, {"body", "gone"}}},
                      {"/sendereihe/2", {{"status", 500}}},
                      {"/sendereihe/3", {{"status", 302}}},  // no Location
                      {"/sendereihe/4", {{"status", 204}}},
                      {"/sendereihe/5", {{"status", 299}, {"body", "odd"}}}});
  // A 302 without a Location gives nothing to follow, so it ends as an ordinary status error and
  // not as a redirect error.
  const std::pair<const char*, const char*> refused[] = {
      {"1", "Mediathek HTTP status 404"}, {"2", "Mediathek HTTP status 500"}, {"3", "Mediathek HTTP status 302"}};
  for (const auto& [page, message] : refused) {
    auto r = fetch(std::string("https://on.orf.at/sendereihe/") + page);
    ASSERT_FALSE(r) << page;
    EXPECT_EQ(r.error().message(), message);
  }
  auto empty = fetch("https://on.orf.at/sendereihe/4");
  // A 204 has no body, yet it is a success: an empty string is a valid result and must not be
  // taken for a failure.
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "");
  auto odd = fetch("https://on.orf.at/sendereihe/5");
  ASSERT_TRUE(odd) << odd.error().message();
  EXPECT_EQ(*odd, "odd");
}

TEST_F(MediathekFetchTest, BodiesAreCappedAtFourMiB) {
  // The cap is 4 * 1024 * 1024 = 4194304 bytes. The first body meets it exactly and passes, the
  // second is one byte over, and the third is 64 MiB, far too large to be read to its end.
  server_->setRoutes({{"/sendereihe/1", {{"fillBytes", 4194304}}},
                      {"/sendereihe/2", {{"fillBytes", 4194305}}},
                      {"/sendereihe/3", {{"fillBytes", 64 * 1024 * 1024}}}});
  auto exact = fetch("https://on.orf.at/sendereihe/1");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), 4194304u);
  for (const char* page : {"2", "3"}) {
    auto start = steady_clock::now();
    auto over = fetch(std::string("https://on.orf.at/sendereihe/") + page);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Mediathek response exceeds size limit");
    // The transfer is aborted at the cap, not read to its end.
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
  }
}

TEST_F(MediathekFetchTest, ASlowServerRunsIntoTheTimeLimit) {
  server_->setRoutes({{"/sendereihe/1", {{"delay", 30}, {"body", "late"}}}});
  // The resolution's deadline: an ordinary failure, not a cancellation.
  CancelSource deadline(std::chrono::milliseconds(800));
  auto start = steady_clock::now();
  auto r = fetch("https://on.orf.at/sendereihe/1", deadline.token());
  auto took = steady_clock::now() - start;
  ASSERT_FALSE(r);
  // The same token type carries deadlines and cancellations, so this mark is what lets a caller
  // tell them apart.
  EXPECT_FALSE(r.error().has(ErrorKind::canceled));
  // The lower bound shows that the 800 ms deadline ended the request and not an immediate refusal;
  // 100 ms are left for timer tolerance.
  EXPECT_GE(took, milliseconds(700));
  EXPECT_LT(took, testing::scaledLimit(milliseconds(2500)));  // not the server's 30 s

  // The request's own limit, through the transport.
  HttpsGetRequest request;
  request.url = "https://on.orf.at/sendereihe/1";
  // The transport is called directly because fetchMediathekResource sets its own fixed timeout,
  // which would be too long to wait for here.
  request.timeout = milliseconds(600);
  request.seams = seams();
  start = steady_clock::now();
  auto t = httpsGet(request);
  took = steady_clock::now() - start;
  ASSERT_FALSE(t);
  EXPECT_EQ(httpsErrorKind(t.error()), HttpsErrorKind::TimedOut);
  EXPECT_LT(took, testing::scaledLimit(milliseconds(2500)));
}

TEST_F(MediathekFetchTest, CancelAnalysisStopsARunningRequestAtOnce) {
  server_->setRoutes({{"/sendereihe/1", {{"delay", 30}, {"body", "late"}}}});
  App app;
  CancelSource source;
  // Links the slot to `source`: cancelling the running analysis calls this canceller, which ends
  // the token that the fetch is watching.
  AnalysisSlotRegistration slot(app.analysisSlot(), source.canceller());
  auto pending =
      std::async(std::launch::async, [&] { return fetch("https://on.orf.at/sendereihe/1", source.token()); });
  // Wait until the request has reached the server.
  auto until = steady_clock::now() + std::chrono::seconds(10);
  while (server_->requests().empty() && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  // Makes sure that the cancel strikes a request in progress; the case of a token that has already
  // ended follows at the end of the test.
  ASSERT_EQ(server_->requests().size(), 1u);

  auto start = steady_clock::now();
  EXPECT_TRUE(app.analysisSlot().cancelRunningAnalysis());
  ASSERT_EQ(pending.wait_for(testing::scaledLimit(std::chrono::seconds(5))), std::future_status::ready);
  // Not the server's 30 s, nor the wait of the transfer's poll (a second at most).
  EXPECT_LT(steady_clock::now() - start, testing::scaledLimit(milliseconds(1000)));
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().has(ErrorKind::canceled));
  // The token itself records a cancellation and not an expired deadline, in line with the mark on
  // the error.
  EXPECT_EQ(source.token().reason(), CancelReason::Canceled);

  // A token that ended before the start sends nothing.
  server_->clearRequests();
  auto late = fetch("https://on.orf.at/sendereihe/1", source.token());
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().has(ErrorKind::canceled));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(MediathekFetchTest, AnUntrustedCertificateIsAnError) {
  server_->setRoutes({{"/sendereihe/1", {{"body", "x"}}}});
  // The system's CA store (no test CA) does not vouch for the local server.
  HttpsConnectSeams noCA{server_->connectTo(), ""};
  // The connection still goes to the local server; only the CA that signed its certificate is left
  // out.
  auto r = fetchMediathekResource({}, "https://on.orf.at/sendereihe/1", noCA);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().has(ErrorKind::canceled));
  // The certificate is checked during the TLS handshake, before any HTTP is sent, so the server
  // logs no request.
  EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace kavrin
