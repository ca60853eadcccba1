/*
 * Checks both link functions with literal addresses and no network access. Accepted links are
 * compared field by field, which pins down how a link is normalised, and refused ones must give
 * nothing. Addresses for the resource check are parsed first, so a false answer there comes from
 * the allowlist and not from the parser.
 */
#include "analysis/mediathek_links.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// In upper case, so that the expected lower-case ID proves the conversion while the page address
// must keep these letters.
constexpr const char* kLinkUUID = "8A1B2C3D-1234-4ABC-9DEF-0123456789AB";

TEST(MediathekLinks, MatchesARDCollections) {
  struct Case {
    std::string link;
    std::string pageURL;
    std::string prefix;
  };
  const std::string lowerID = "8a1b2c3d-1234-4abc-9def-0123456789ab";
  // The second case bundles the normalisations: outer blanks trimmed, http turned into https, the
  // www host put in, trailing slash and query dropped. Its "Sammlung" stays capitalised because
  // ARD segments are copied as written.
  const Case cases[] = {
      {std::string("https://www.ardmediathek.de/sammlung/my-show/") + kLinkUUID,
       std::string("https://www.ardmediathek.de/sammlung/my-show/") + kLinkUUID, ""},
      {std::string("  http://ardmediathek.de/Sammlung/my-show/") + kLinkUUID + "/?x=1  ",
       std::string("https://www.ardmediathek.de/Sammlung/my-show/") + kLinkUUID, ""},
      {std::string("https://www.ardmediathek.de/ard/sammlung/my-show/") + kLinkUUID,
       std::string("https://www.ardmediathek.de/ard/sammlung/my-show/") + kLinkUUID, "ard"},
  };
  for (const auto& c : cases) {
    auto m = matchKnownMediathekCollection(c.link);
    // Must stop the test on nullopt, because the next lines dereference the result.
    ASSERT_TRUE(m) << c.link;
    EXPECT_EQ(m->Provider, "ard");
    EXPECT_EQ(m->ID, lowerID);
    EXPECT_EQ(m->Slug, "my-show");
    EXPECT_EQ(m->PageURL, c.pageURL);
    EXPECT_EQ(m->Source, "ardmediathek.de");
    EXPECT_EQ(m->Extractor, "KAVRIN:ARDCollection");
    EXPECT_EQ(m->Prefix, c.prefix);
  }
}

TEST(MediathekLinks, MatchesORFSeries) {
  auto plain = matchKnownMediathekCollection("https://on.orf.at/sendereihe/12345");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Provider, "orf");
  EXPECT_EQ(plain->ID, "12345");
  EXPECT_EQ(plain->Slug, "");
  EXPECT_EQ(plain->PageURL, "https://on.orf.at/sendereihe/12345");
  EXPECT_EQ(plain->Source, "on.orf.at");
  EXPECT_EQ(plain->Extractor, "KAVRIN:ORFONSeries");

  // The ID is text, so the leading zero of 012 survives. Unlike ARD, the ORF keyword is written
  // anew in lower case, and the http scheme and trailing slash are gone from the page address.
  auto slug = matchKnownMediathekCollection("http://ON.orf.at/SENDEREIHE/012/some-show/");
  ASSERT_TRUE(slug);
  EXPECT_EQ(slug->ID, "012");
  EXPECT_EQ(slug->Slug, "some-show");
  EXPECT_EQ(slug->PageURL, "https://on.orf.at/sendereihe/012/some-show");
}

TEST(MediathekLinks, RefusesEverythingElse) {
  const std::string ard = "https://www.ardmediathek.de";
  const std::string tail = std::string("/sammlung/my-show/") + kLinkUUID;
  // Port 443 is the default of https and is still refused, because any written port is. The API
  // host may be fetched from, but a link to it names no collection.
  for (const std::string& link : std::vector<std::string>{
           ard + ":443" + tail,                                // explicit port
           "https://me@www.ardmediathek.de" + tail,           // user information
           ard + "/sammlung//my-show/" + kLinkUUID,                // doubled slash
           ard + "/sammlung/my%2Fshow/" + kLinkUUID,               // encoded slash
           ard + "/sammlung/my%2fshow/" + kLinkUUID,
           ard + "/a/b" + tail,                                // five segments
           ard + "/a.b" + tail,                                // prefix with a dot
           ard + "/a_b" + tail,                                // prefix with an underscore
           ard + "/sammlung/my-show/8a1b2c3d-1234-6abc-9def-0123456789ab",  // UUID version 6
           ard + "/sammlung/-show/" + kLinkUUID,                   // slug starts with a dash
           "ftp://www.ardmediathek.de" + tail,
           "https://api.ardmediathek.de" + tail,
           "https://on.orf.at/sendereihe/12a45",
           "https://on.orf.at/sendereihe/",
           "https://on.orf.at/sendereihe/1/x/y",
           "https://on.orf.at/sendereihe/1/x_y",
           "https://www.on.orf.at/sendereihe/12345",
           "https://on.orf.at/video/12345",
           "https://on.orf.at/sendereihe/./12345",
           "not a link",
       }) {
    // The streamed link tells which entry of the loop failed.
    EXPECT_FALSE(matchKnownMediathekCollection(link)) << link;
  }
}

TEST(MediathekLinks, AllowsExactlyTwoResourceShapes) {
  // Host and scheme match in any case, the API path only in lower case. Queries are not looked at,
  // so paging parameters pass. An http ORF link can be matched as a collection above, yet is not
  // fetchable here.
  const std::pair<const char*, bool> cases[] = {
      {"https://api.ardmediathek.de/page-gateway/compilations/ard/x?pageNumber=0&pageSize=100", true},
      {"HTTPS://API.ardmediathek.de/page-gateway/compilations/ard/x", true},
      {"https://api.ardmediathek.de/page-gateway/compilations/ARD/x", false},
      {"https://api.ardmediathek.de/page-gateway/compilations/ard", false},
      {"https://api.ardmediathek.de/page-gateway/pages/ard/x", false},
      {"https://www.ardmediathek.de/sammlung/x/y", false},
      {"https://on.orf.at/sendereihe/123", true},
      {"https://on.orf.at/sendereihe/123/some-show?page=2", true},
      {"https://on.orf.at/sendereihe/123/some_show", false},
      {"https://on.orf.at/video/123", false},
      {"http://on.orf.at/sendereihe/123", false},
      {"https://on.orf.at:443/sendereihe/123", false},
      {"https://u:p@on.orf.at/sendereihe/123", false},
      {"https://evil.test/page-gateway/compilations/ard/x", false},
  };
  for (const auto& [text, want] : cases) {
    auto url = parseWebURL(text);
    // An address that does not parse would leave nothing to point at below.
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(isAllowedMediathekResourceURL(&*url), want) << text;
  }
  EXPECT_FALSE(isAllowedMediathekResourceURL(nullptr));
}

}  // namespace
}  // namespace kavrin
