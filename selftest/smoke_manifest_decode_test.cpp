/*
 * Feeds JSON text straight into decodeSmokeManifest and checks either the exact German refusal or
 * the fields it fills. No file is read and validateSmokeManifest is not called, so a text without
 * expectedKavrinVersion still decodes here. In the refusals a nested value is named by its path,
 * with array elements counted from zero, and the top level is called "Manifest".
 */
#include "selftest/smoke_manifest_decode.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

std::string refusal(std::string_view text) {
  SmokeManifest manifest;
  auto error = decodeSmokeManifest(text, manifest);
  return error ? error->message() : "";
}

TEST(SmokeManifestDecode, RefusalsNameTheKeyAndItsPlace) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"schemaVersion":1,"extra":1})", "Smoke-Test-Manifest ist ungültig: unbekanntes Feld \"extra\" in Manifest"},
      {R"({"tests":[{"id":"a"},{"ID":"b","speed":1}]})",
       "Smoke-Test-Manifest ist ungültig: unbekanntes Feld \"speed\" in tests[1]"},
      {R"({"tests":[{"expected":{"minWidth":1}}]})",
       "Smoke-Test-Manifest ist ungültig: unbekanntes Feld \"minWidth\" in tests[0].expected"},
      {R"({"schemaVersion":"1"})",
       "Smoke-Test-Manifest ist ungültig: Feld \"schemaVersion\": Wert vom Typ string statt an integer"},
      {R"({"tests":[{"timeoutSeconds":1.5}]})",
       "Smoke-Test-Manifest ist ungültig: Feld \"tests[0].timeoutSeconds\": Wert vom Typ number statt an integer"},
      {R"({"expectedComponentVersions":{"deno":2}})",
       "Smoke-Test-Manifest ist ungültig: Feld \"expectedComponentVersions.deno\": Wert vom Typ number statt a "
       "string"},
      {R"({"tests":{}})", "Smoke-Test-Manifest ist ungültig: Feld \"tests\": Wert vom Typ object statt an array"},
      {R"({"schemaVersion":1} {})", "Smoke-Test-Manifest enthält zusätzliche JSON-Daten"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(SmokeManifestDecode, KeysInAnyCaseAndNullsLeaveTheirFields) {
  SmokeManifest manifest;
  ASSERT_FALSE(decodeSmokeManifest(R"({"SchemaVersion":1,"suite":null,"TESTS":[null,{"Id":"a","skip":null,
      "mp4OlderMacCompatibility":false,"expected":{"MinHeight":720}}],
      "expectedComponentVersions":{"FFmpeg":"7","deno":null}})",
                                   manifest));
  EXPECT_EQ(manifest.schemaVersion, 1);
  ASSERT_EQ(manifest.tests.size(), 2u);
  // A null array element still takes a slot: the list has two tests, and the first keeps its
  // default values.
  EXPECT_EQ(manifest.tests[0].id, "");
  EXPECT_EQ(manifest.tests[1].id, "a");
  EXPECT_EQ(manifest.tests[1].mp4OlderMacCompatibility, false);
  EXPECT_EQ(manifest.tests[0].mp4OlderMacCompatibility, std::nullopt);
  EXPECT_EQ(manifest.tests[1].expected.minHeight, 720);
  // A null map value adds its key with an empty string instead of dropping it. FFmpeg keeps its
  // capitals, since only field names are matched in any case.
  EXPECT_EQ(manifest.expectedComponentVersions, (std::map<std::string, std::string>{{"FFmpeg", "7"}, {"deno", ""}}));
}

}  // namespace
}  // namespace kavrin
