/*
 * Pins down how a manifest is decoded, which checks it must pass, which asset is chosen and which
 * download addresses are accepted. Most tests walk a table whose rows pair an input with the exact
 * error text, so changing a message or the order of the checks shows up here. Nothing is fetched:
 * the manifests are built from the fixture's JSON or written out in the test.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "testing/update_server_fixture.h"
#include "update/update_server.h"

namespace kavrin {
namespace {

// Taken from updateServerHost(), so the addresses below follow whatever host it names.
const std::string kHost(updateServerHost());

// Goes through dumpJson and the decoder instead of filling the struct by hand, so the starting
// point is a manifest as the server would send it. It passes all checks, which leaves a row's
// change as the only cause of an error.
UpdateManifest valid() {
  auto m = decodeUpdateManifest(dumpJson(testing::updateManifest("1.9.25", 10925)));
  EXPECT_TRUE(m) << m.error().message();
  return *m;
}

// An empty text stands for a passed check, so one table column can hold both outcomes.
std::string failure(const std::expected<void, Error>& checked) { return checked ? "" : checked.error().message(); }

// Rows sit on both sides of each limit: threshold 10925 and 10926 for code 10925, 50 and 51 notes,
// 500 and 501 characters. Product and channel are compared without regard to case or outer spaces,
// as " kavrin " shows for the product.
TEST(UpdateManifest, ChecksRunInTheirOrder) {
  const struct {
    const char* what;
    void (*change)(UpdateManifest&);
    const char* error;
  } cases[] = {
      {"valid", [](UpdateManifest&) {}, ""},
      {"product in other case", [](UpdateManifest& m) { m.product = " kavrin "; }, ""},
      {"other product", [](UpdateManifest& m) { m.product = "OTHER"; }, "wrong product"},
      {"beta channel", [](UpdateManifest& m) { m.channel = "beta"; }, "wrong channel"},
      {"blank version", [](UpdateManifest& m) { m.version = "  "; }, "missing version"},
      {"code 0", [](UpdateManifest& m) { m.versionCode = 0; }, "missing version"},
      {"code disagrees", [](UpdateManifest& m) { m.versionCode = 10926; }, "version mismatch"},
      {"threshold = code", [](UpdateManifest& m) { m.criticalBelowVersionCode = 10925; }, ""},
      {"threshold above", [](UpdateManifest& m) { m.criticalBelowVersionCode = 10926; },
       "invalid critical version threshold"},
      {"negative threshold", [](UpdateManifest& m) { m.criticalBelowVersionCode = -1; },
       "invalid critical version threshold"},
      {"50 notes", [](UpdateManifest& m) { m.notes.assign(50, "x"); }, ""},
      {"51 notes", [](UpdateManifest& m) { m.notes.assign(51, "x"); }, "too many release notes"},
      {"500 umlauts",
       [](UpdateManifest& m) {
         // 500 times "ü" takes 1000 bytes in UTF-8. A limit that counted bytes would refuse this
         // note.
         m.notes = {""};
         for (int i = 0; i < 500; ++i) m.notes[0] += "ü";
       },
       ""},
      {"501 letters", [](UpdateManifest& m) { m.notes = {std::string(501, 'a')}; }, "release note too long"},
  };
  for (const auto& c : cases) {
    // A new manifest for each row, because the change is made in place and would otherwise carry
    // over.
    UpdateManifest m = valid();
    c.change(m);
    EXPECT_EQ(failure(validateUpdateManifest(m)), c.error) << c.what;
  }
}

TEST(UpdateManifest, DecodingRefusesWrongTypesAndKeepsNullsEmpty) {
  EXPECT_FALSE(decodeUpdateManifest("not json"));
  EXPECT_FALSE(decodeUpdateManifest("[1]"));
  // The right digits in quotes are still a string, and the decoder doesn't convert them.
  EXPECT_FALSE(decodeUpdateManifest(R"({"versionCode": "10925"})"));
  // A fraction of zero does not help either: 10925.0 is no JSON integer for the decoder.
  EXPECT_FALSE(decodeUpdateManifest(R"({"versionCode": 10925.0})"));
  EXPECT_FALSE(decodeUpdateManifest(R"({"notes": "one"})"));
  EXPECT_FALSE(decodeUpdateManifest(R"({"assets": {"linux-amd64": {"size": "1"}}})"));
  // The null product keeps its empty default and the unknown key is skipped; neither stops the
  // keys around them from being read.
  auto m = decodeUpdateManifest(R"({"product": null, "version": "1.9.25", "unknown": [1, 2], "mandatory": true})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->product, "");
  EXPECT_EQ(m->version, "1.9.25");
  EXPECT_TRUE(m->mandatory);

  // A null note or asset reads as an empty one; a refusal names its key.
  auto nulls = decodeUpdateManifest(R"({"notes": ["a", null], "assets": {"linux-amd64": null}})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->notes, (std::vector<std::string>{"a", ""}));
  // The null asset still has its entry in the map, only with empty fields; selectUpdateAsset would
  // pass over it for want of an address.
  ASSERT_EQ(nulls->assets.size(), 1u);
  EXPECT_EQ(nulls->assets.at("linux-amd64").url, "");
  // The path names list positions from 0 and map keys after a dot. The size 9223372036854775808 is
  // one more than a signed 64-bit integer holds, and it must be refused, not wrapped to a negative
  // number.
  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {R"({"notes": ["a", 2]})", "json: \"notes[1]\" is not a string"},
      {R"({"assets": {"linux-amd64": {"size": 1.5}}})", "json: \"assets.linux-amd64.size\" is not an integer"},
      {R"({"size": 9223372036854775808})", "json: \"size\" is not an integer"},
      {R"([])", "json: the manifest is not an object"},
      {R"({)", "json: the manifest is not valid JSON"},
  };
  for (const auto& c : refused) {
    auto got = decodeUpdateManifest(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.error) << c.text;
  }
  // The literal null counts as an object without keys. Such a manifest decodes, but
  // validateUpdateManifest would refuse its empty product.
  EXPECT_TRUE(decodeUpdateManifest("null"));
}

TEST(UpdateManifest, PicksTheFirstAssetOfThisPlatformThatNamesAnAddress) {
  // With a single key on this build, no other entry of the map can be chosen.
  EXPECT_EQ(currentUpdateAssetKeys(), std::vector<std::string>{"linux-amd64"});
  UpdateManifest m = valid();
  ASSERT_TRUE(selectUpdateAsset(m));
  // The digest alone is not enough: blank addresses make the entry count as missing.
  m.assets["linux-amd64"] = UpdateAsset{.url = "  ", .installerUrl = "", .sha256 = testing::kDigest};
  // Assets of other platforms do have an address here, and must still not be taken in place of the
  // blank one.
  m.assets["darwin-arm64"] = UpdateAsset{.url = "https://" + kHost + "/x.dmg"};
  m.assets["macos"] = UpdateAsset{.url = "https://" + kHost + "/x.dmg"};
  auto none = selectUpdateAsset(m);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "missing platform asset");
  // Once url is filled in, the same entry is chosen although installerUrl stays empty.
  m.assets["linux-amd64"].url = "https://" + kHost + "/plain.tar.gz";
  auto plain = selectUpdateAsset(m);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->url, "https://" + kHost + "/plain.tar.gz");
}

// Sizes 0 and 1,073,741,824 are the accepted ends of the range, and -1 and 1,073,741,825 lie just
// outside. The last row gives a good url beside an http installerUrl: the preferred address is
// judged, and there is no falling back to the other.
TEST(UpdateManifest, AssetsNeedADigestAPossibleSizeAndAnAddressOnTheHost) {
  const std::string on = "https://" + kHost + "/k.tar.gz";
  const struct {
    UpdateAsset asset;
    const char* error;
  } cases[] = {
      {{.installerUrl = on, .sha256 = testing::kDigest, .size = 0}, ""},
      {{.installerUrl = on, .sha256 = std::string(64, 'F'), .size = 1'073'741'824}, ""},
      {{.installerUrl = on, .sha256 = " " + testing::kDigest + " "}, ""},
      {{.installerUrl = on, .sha256 = std::string(63, 'a')}, "invalid sha256"},
      {{.installerUrl = on, .sha256 = std::string(65, 'a')}, "invalid sha256"},
      {{.installerUrl = on, .sha256 = std::string(64, 'g')}, "invalid sha256"},
      {{.installerUrl = on, .sha256 = testing::kDigest, .size = -1}, "invalid size"},
      {{.installerUrl = on, .sha256 = testing::kDigest, .size = 1'073'741'825}, "invalid size"},
      {{.url = on, .sha256 = testing::kDigest}, ""},
      {{.url = on, .installerUrl = "http://" + kHost + "/k", .sha256 = testing::kDigest}, "invalid scheme"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(validateUpdateAsset(c.asset)), c.error) << c.asset.installerUrl << " " << c.asset.sha256;
  }
}

TEST(UpdateManifest, DownloadAddressesStayOnTheUpdateHost) {
  const struct {
    std::string address;
    // A nullptr here means that the address must be accepted. The row with the host in capitals
    // expects that only if the host is updates.kavrin.invalid; for another host the same address
    // is foreign. The row that appends a further domain to the host shows that the whole host name
    // is compared, not its beginning.
    const char* error;
  } cases[] = {
      {"https://" + kHost + "/k.tar.gz", nullptr},
      {" HTTPS://" + kHost + ":443/k.tar.gz ", nullptr},
      {"https://" + std::string("UPDATES.KAVRIN.INVALID") + "/k",
       kHost == "updates.kavrin.invalid" ? nullptr : "invalid host"},
      {"https://" + kHost + ":8443/k.tar.gz", "invalid authority"},
      {"https://user@" + kHost + "/k.tar.gz", "invalid authority"},
      {"https://user:pw@" + kHost + "/k.tar.gz", "invalid authority"},
      {"http://" + kHost + "/k.tar.gz", "invalid scheme"},
      {"https://elsewhere.example/k.tar.gz", "invalid host"},
      {"https://" + kHost + ".evil.example/k", "invalid host"},
      {"https://" + kHost, "missing path"},
      {"https://" + kHost + "/%zz", "invalid url"},
      {"/relative/path", "invalid scheme"},
  };
  for (const auto& c : cases) {
    // The result holds the reason for a refusal and is empty for an accepted address.
    auto refused = validateUpdateDownloadURL(c.address);
    if (c.error == nullptr) {
      EXPECT_FALSE(refused) << c.address << ": " << refused.value_or("");
    } else {
      // The word "passed" takes the place of a missing reason, so an address accepted by mistake
      // fails the comparison with a readable text.
      EXPECT_EQ(refused.value_or("passed"), c.error) << c.address;
    }
  }
}

}  // namespace
}  // namespace kavrin
