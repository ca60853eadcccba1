#include "net/web_url.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(WebURL, ResolvesReferencesAsRFC3986) {
  // The normal and abnormal examples of RFC 3986 section 5.4 that the
  // broadcaster pages can produce, against its base.
  auto base = parseWebURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"g", "http://a/b/c/g"},      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},    {"/g", "http://a/g"},
      {"//g", "http://g"},          {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},   {".", "http://a/b/c/"},
      {"..", "http://a/b/"},        {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"}, {"https://x.test/a/../b", "https://x.test/b"},
  };
  for (const auto& [ref, want] : cases) {
    auto r = parseWebURL(ref);
    ASSERT_TRUE(r) << ref;
    EXPECT_EQ(resolveWebURL(*base, *r).toString(), want) << ref;
  }
}

TEST(WebURL, ParsesTheSecurityRelevantParts) {
  auto u = parseWebURL("HTTPS://user@On.ORF.at:8443/sendereihe/1%2F2?x=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->hasUserInfo);
  EXPECT_EQ(u->hostname(), "On.ORF.at");
  EXPECT_EQ(u->port(), "8443");
  EXPECT_EQ(u->path, "/sendereihe/1/2");
  EXPECT_EQ(u->escapedPath(), "/sendereihe/1%2F2");
  EXPECT_EQ(u->rawQuery, "x=1");

  auto empty = parseWebURL("https://on.orf.at:/x");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->port(), "");
  auto v6 = parseWebURL("https://[::1]:443/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->hostname(), "::1");
  EXPECT_EQ(v6->port(), "443");

  // Refused: a blank in the host, a port that is not digits, a broken
  // escape, a control character, a missing scheme, and a relative reference
  // whose first segment holds a colon (it would read as a scheme).
  for (const char* bad : {"https://a b/", "https://host:44x/", "https://x/%zz", "https://x/\n", ":nope", "1x:y/z"}) {
    EXPECT_FALSE(parseWebURL(bad)) << bad;
  }
  auto opaque = parseWebURL("g:h:i/j");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->opaque, "h:i/j");
}

TEST(WebURL, TextFormEscapesWhatAPathMayNotHold) {
  auto u = parseWebURL("https://img.test/a b/\xC3\xA4.jpg?w=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->toString(), "https://img.test/a%20b/%C3%A4.jpg?w=1");
  auto kept = parseWebURL("https://img.test/a%20b/x(1).jpg");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->toString(), "https://img.test/a%20b/x(1).jpg");
}

TEST(WebURL, SetsOneQueryValueAndSortsKeys) {
  EXPECT_EQ(setURLQueryValue("", "page", "2"), "page=2");
  EXPECT_EQ(setURLQueryValue("page=1&b=x+y&a=%26", "page", "3"), "a=%26&b=x+y&page=3");
  EXPECT_EQ(setURLQueryValue("page=1&page=9", "page", "4"), "page=4");
}

TEST(WebURL, SplitsCleanPathsOnly) {
  EXPECT_EQ(splitCleanURLPath("/a/b/"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(splitCleanURLPath("///a///"), (std::vector<std::string>{"a"}));
  for (const char* bad : {"", "/", "//", "/a//b", "/a/./b", "/a/../b", "/.."}) {
    EXPECT_FALSE(splitCleanURLPath(bad)) << bad;
  }
}

}  // namespace
}  // namespace kavrin
