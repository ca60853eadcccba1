/*
 * Checks the appcast scan first on documents built in memory against a numeric code, then through
 * the whole fetch from a test update server. Both parts wrap their items with appcast(). The fetch
 * tests set the server's routes before the requests that depend on them and pass the version as
 * text, where "1.9.25" stands for the code 10925.
 */
#include "update/appcast.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/update_server_fixture.h"

namespace kavrin {
namespace {

// The items go in unescaped, so a case can carry broken markup. The version attributes in this
// frame must never count as an offer.
std::string appcast(const std::string& items) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>KAVRIN</title>)" +
         items + "</channel></rss>";
}

TEST(Appcast, TheFirstVersionElementAtOrAboveTheTargetAnswers) {
  const int target = 10925;
  // In the CDATA row the text arrives in pieces that are joined: "1.9.", then "2" from the
  // character reference, then "5", making 1.9.25. In the nested row only the "1" outside the inner
  // element is gathered, which is below the target. Malformed markup matters only if the scan
  // reaches it, so its place before or after the qualifying element decides the answer.
  const struct {
    const char* what;
    std::string document;
    bool offered;
  } cases[] = {
      {"second element qualifies",
       appcast("<item><sparkle:version>10920</sparkle:version></item>"
               "<item><sparkle:version>10925</sparkle:version></item>"),
       true},
      {"only the installed build", appcast("<item><sparkle:version>10924</sparkle:version></item>"), false},
      {"a newer version text", appcast("<item><sparkle:version>1.9.30</sparkle:version></item>"), true},
      {"any prefix, or none", appcast("<item><x:version>10930</x:version></item>"), true},
      {"no prefix", appcast("<item><version> 10925 </version></item>"), true},
      {"only as an attribute", appcast(R"(<item><enclosure sparkle:version="10930"/></item>)"), false},
      {"CDATA and entities", appcast("<item><sparkle:version><![CDATA[1.9.]]>&#50;5</sparkle:version></item>"), true},
      {"nested text is not the element's", appcast("<item><sparkle:version><b>10930</b>1</sparkle:version></item>"),
       false},
      {"malformed before a qualifying element",
       appcast("<item><sparkle:version>10920</sparkle:version></item><item><a></b></item>"
               "<item><sparkle:version>10925</sparkle:version></item>"),
       false},
      {"malformed after a qualifying element",
       appcast("<item><sparkle:version>10926</sparkle:version></item><item><a></b>"), true},
      {"an unknown entity", appcast("<item><sparkle:version>&nbsp;10925</sparkle:version></item>"), false},
      {"not XML", "version 10925", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(appcastOffersVersion(c.document, target), c.offered) << c.what;
  // 99999 would pass any comparison with 0, so false here shows that a target of 0 is refused
  // before the scan.
  EXPECT_FALSE(appcastOffersVersion(appcast("<sparkle:version>99999</sparkle:version>"), 0));
}

using AppcastFetch = testing::UpdateServerTest;

TEST_F(AppcastFetch, ReadsTheUpdateServersAppcastWithItsHeaders) {
  server_->setRoutes(
      {{"/kavrin/stable/appcast.xml", {{"body", appcast("<item><sparkle:version>10925</sparkle:version></item>")}}}});
  auto app = servedApp();
  EXPECT_TRUE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
  EXPECT_FALSE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.26"));
  auto requests = server_->requests();
  // Each of the two calls makes one request, whether its answer is true or false.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["userAgent"], "KAVRIN-Sparkle-Bridge");
  EXPECT_EQ(requests[0]["accept"], "application/rss+xml, application/xml, text/xml");

  // A version that gives no code asks nothing.
  server_->clearRequests();
  // "1.9" lacks the third part and gives no code, so the function returns before it builds a
  // request.
  EXPECT_FALSE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9"));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(AppcastFetch, OnlyTheFirstTwoMebibytesAreRead) {
  // The filler alone is as long as the read limit. In late.xml the cut therefore falls inside the
  // XML comment and the version element is never seen; in early.xml the element comes first, and
  // the cut after it must not turn the answer into a failure.
  const std::string filler = "<!--" + std::string(2'097'152, 'x') + "-->";
  testing::writeFile(folder_ / "late.xml", appcast(filler + "<item><sparkle:version>10925</sparkle:version></item>"));
  testing::writeFile(folder_ / "early.xml", appcast("<item><sparkle:version>10925</sparkle:version></item>" + filler));
  auto app = servedApp();
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"bodyFile", (folder_ / "late.xml").string()}}}});
  EXPECT_FALSE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"bodyFile", (folder_ / "early.xml").string()}}}});
  EXPECT_TRUE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
}

TEST_F(AppcastFetch, RedirectsAwayFromTheUpdateHostAndOtherStatusesAreRefused) {
  auto app = servedApp();
  const std::string offer = appcast("<item><sparkle:version>10925</sparkle:version></item>");
  // The path /appcast.xml holds a qualifying document, so following the redirect by path would
  // answer true; false shows it was refused.
  server_->setRoutes({{"/kavrin/stable/appcast.xml", redirectTo("https://elsewhere.example/appcast.xml")},
                      {"/appcast.xml", {{"body", offer}}}});
  EXPECT_FALSE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
  server_->setRoutes(
      {{"/kavrin/stable/appcast.xml", redirectTo(onHost("/moved.xml"))}, {"/moved.xml", {{"body", offer}}}});
  EXPECT_TRUE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
  // 203 is also a success status and the body does offer the version, yet only 200 is accepted.
  server_->setRoutes({{"/kavrin/stable/appcast.xml", {{"status", 203}, {"body", offer}}}});
  EXPECT_FALSE(sparkleAppcastOffersVersion(seamsOf(*app), "1.9.25"));
}

}  // namespace
}  // namespace kavrin
