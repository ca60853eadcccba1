/*
 * Pins the JSON form of the update record in both directions. One test encodes a full record,
 * compares the exact text and decodes it again; the other feeds hand-written JSON with alternative
 * keys and unusable values to the decoder. Decoding is checked on two results, the record and a
 * separate critical flag, because the flag can be true while the record's lastCritical stays
 * false.
 */
#include "update/update_meta.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavrin {
namespace {

TEST(UpdateMetaFile, WritesItsKeysAndReadsThemBack) {
  const UpdateMeta meta{
      .lastCheckUtc = "2031-03-01T09:00:00Z",
      .lastResult = UpdateMetaResult::updateAvailable,
      .lastVersionSeen = "1.9.25",
      .lastVersionCode = 10925,
      .lastMessage = "Update verfügbar: 1.9.25",
      .lastMandatory = true,
      .lastCritical = true,
      .criticalBelowVersionCode = 10925,
  };
  // The whole text is compared, so key order and the unescaped ü are part of the expected format.
  EXPECT_EQ(encodeUpdateMeta(meta),
            "{\n  \"lastCheckUtc\": \"2031-03-01T09:00:00Z\",\n  \"lastResult\": \"update-available\",\n"
            "  \"lastVersionSeen\": \"1.9.25\",\n  \"lastVersionCode\": 10925,\n"
            "  \"lastMessage\": \"Update verfügbar: 1.9.25\",\n  \"lastMandatory\": true,\n"
            "  \"lastCritical\": true,\n  \"criticalBelowVersionCode\": 10925\n}");
  EXPECT_EQ(decodeUpdateMeta(encodeUpdateMeta(meta)).value().meta, meta);
  // Empty facts are left out.
  EXPECT_EQ(encodeUpdateMeta(UpdateMeta{.lastResult = UpdateMetaResult::error}), "{\n  \"lastResult\": \"error\"\n}");
}

TEST(UpdateMetaFile, ReadsTheOtherNamesOfItsFacts) {
  struct Row {
    const char* json;
    UpdateMeta meta;
    std::optional<bool> criticalFlag;
  };
  // In the first row the flag is false although mandatory is true and comes earlier in the text:
  // critical takes precedence. In the second, 0 and 10925.0 are both passed over, so the code is
  // 10926 from the third key.
  const std::vector<Row> rows = {
      {R"({"checkedAtUtc":" 2031-03-01T09:00:00Z ","result":"Up-To-Date","latestVersion":"1.9.25",
           "latestCode":10925,"mandatory":true,"critical":false,"lastCriticalBelowVersionCode":10924})",
       {.lastCheckUtc = "2031-03-01T09:00:00Z",
        .lastResult = UpdateMetaResult::upToDate,
        .lastVersionSeen = "1.9.25",
        .lastVersionCode = 10925,
        .lastMandatory = true,
        .criticalBelowVersionCode = 10924},
       false},
      // A value of the wrong type or out of range gives way to the next key.
      {R"({"lastVersionCode":0,"latestCode":10925.0,"versionCode":10926,"lastVersionSeen":12,"version":"1.9.26",
           "lastResult":"pending","lastMandatory":null})",
       {.lastVersionSeen = "1.9.26", .lastVersionCode = 10926},
       false},
      // A list or an object under a name gives way like any other wrong type.
      {R"({"lastCritical":[true],"critical":{"x":1},"mandatory":true,"lastMessage":["m"]})",
       {.lastMandatory = true},
       true},
      {"null", {}, std::nullopt},
  };
  for (const Row& r : rows) {
    auto stored = decodeUpdateMeta(r.json);
    // A failed decode ends the test here, because the next lines dereference the result.
    ASSERT_TRUE(stored) << r.json;
    EXPECT_EQ(stored->meta, r.meta) << r.json;
    EXPECT_EQ(stored->criticalFlag, r.criticalFlag) << r.json;
  }
  for (const char* damaged : {"[]", "{\"lastVersionSeen\": 12, broken", ""}) EXPECT_FALSE(decodeUpdateMeta(damaged));
}

}  // namespace
}  // namespace kavrin
