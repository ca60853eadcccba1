/*
 * Checks the update cache section from stored bytes to printed lines. The table test parses JSON
 * texts and compares the rendered facts, the version test covers the text filter alone, and the
 * last test goes through a real file in a scoped environment to see each way the file can be
 * found. The two helpers at the top render a record and cut off the installed-version lines, so
 * the expected texts hold only what depends on the record.
 */
#include "diagnostics/update_cache_section.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace kavrin {
namespace {

std::string section(const DiagnosticUpdateInfo& info) {
  std::string out;
  writeDiagnosticUpdate(out, info);
  return out;
}

// The lines after the three fixed installed-version lines.
std::string facts(const DiagnosticUpdateInfo& info) {
  const std::string out = section(info);
  // The number has to equal kAppVersionCode, because the marker is searched for in the rendered
  // text. When the installed code changes, the marker must follow, and so must the rows below that
  // place a threshold just above it (10925) or exactly on it (10924).
  const std::string marker = "Installed version code: 10924\n";
  return out.substr(out.find(marker) + marker.size());
}

TEST(UpdateCacheSection, ReadsTheWritersKeysAndTheAliases) {
  struct Row {
    const char* json;
    const char* expected;
  };
  // Each row pairs stored bytes with the lines they must give. The first shows the time moved to
  // UTC, 10:00 at +01:00 becoming 09:00Z, and a message that must not reach the report. An
  // "up-to-date" result gives "Critical update: false" without any version code, while an "error"
  // result leaves it "unknown" even with a critical flag set.
  const std::vector<Row> rows = {
      {R"({"lastCheckUtc":"2031-03-01T10:00:00+01:00","lastResult":"up-to-date","lastVersionSeen":"V1.9.24",
           "lastVersionCode":10924,"lastMessage":"Private /home/anna text"})",
       "Cache state: loaded\nLast check UTC: 2031-03-01T09:00:00Z\nLast check result: up-to-date\n"
       "Latest version seen: V1.9.24\nLatest version code: 10924\nCritical update: false\n"},
      {R"({"checkedAtUtc":"2031-03-01T09:00:00Z","result":"update-available","latestVersion":"1.9.25",
           "latestCode":10925})",
       "Cache state: loaded\nLast check UTC: 2031-03-01T09:00:00Z\nLast check result: update-available\n"
       "Latest version seen: 1.9.25\nLatest version code: 10925\nCritical update: false\n"},
      // 0 is out of range, a float and a string are no integers: the later key wins.
      {R"({"lastVersionCode":0,"latestCode":10925.0,"versionCode":10926,"lastResult":" Update-Available "})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: update-available\n"
       "Latest version seen: unknown\nLatest version code: 10926\nCritical update: false\n"},
      {R"({"lastVersionCode":"10925","lastResult":"pending"})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: unknown\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"},
      // The critical-below code decides over the flags.
      {R"({"lastResult":"update-available","criticalBelowVersionCode":10925,"lastCritical":false})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: update-available\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: true\n"
       "Critical below version code: 10925\n"},
      {R"({"lastResult":"update-available","lastCriticalBelowVersionCode":10924,"lastCritical":true})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: update-available\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: false\n"
       "Critical below version code: 10924\n"},
      {R"({"lastResult":"update-available","lastMandatory":true})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: update-available\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: true\n"},
      {R"({"lastResult":"error","lastCritical":true,"lastVersionSeen":"1.9.25-beta"})",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: error\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"},
      {"null",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: unknown\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"},
      {"[1,2]",
       "Cache state: invalid\nLast check UTC: unknown\nLast check result: unknown\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"},
      {"not json",
       "Cache state: invalid\nLast check UTC: unknown\nLast check result: unknown\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"},
      // A damaged byte in a string does not spoil the file.
      {"{\"lastResult\":\"up-to-date\",\"lastMessage\":\"bad \xff\"}",
       "Cache state: loaded\nLast check UTC: unknown\nLast check result: up-to-date\n"
       "Latest version seen: unknown\nLatest version code: unknown\nCritical update: false\n"},
  };
  for (const auto& r : rows) {
    const auto info = parseDiagnosticUpdateInfo(r.json);
    EXPECT_EQ(facts(info), std::string(r.expected) + "Network request performed for this section: false\n") << r.json;
    // Searches the whole section, not only the facts, for the word that the first row's message
    // carries; the other rows pass this trivially.
    EXPECT_EQ(section(info).find("Private"), std::string::npos);
  }
}

TEST(UpdateCacheSection, NormalisesVersionTexts) {
  EXPECT_EQ(diagnosticVersionValue(" V1.9.25 "), "V1.9.25");
  EXPECT_EQ(diagnosticVersionValue("1.9.25+7-2"), "1.9.25+7-2");
  // A letter beyond the leading "v" empties the result instead of shortening it, and so does the
  // inner space in the next case; only outer spaces are trimmed.
  EXPECT_EQ(diagnosticVersionValue("1.9.25-beta"), "");
  EXPECT_EQ(diagnosticVersionValue("1.9 25"), "");
  EXPECT_EQ(diagnosticVersionValue("1v"), "");
  // The pair marks the length limit from both sides: 64 bytes are kept, 65 are refused.
  EXPECT_EQ(diagnosticVersionValue(std::string(64, '1')), std::string(64, '1'));
  EXPECT_EQ(diagnosticVersionValue(std::string(65, '1')), "");
}

TEST(UpdateCacheSection, TellsHowTheFileWasFound) {
  testing::ScopedTestEnv env;
  const auto path = env.root() / "config/Tarnwick/KAVRIN/update_meta.json";

  // Runs before anything is written to the path, so the default state is what is seen.
  // "never-checked" in the output tells this case from an undecodable file, whose result reads
  // "unknown".
  auto missing = readDiagnosticUpdateInfo();
  EXPECT_EQ(missing.cacheState, "not-found");
  EXPECT_EQ(facts(missing),
            "Cache state: not-found\nLast check UTC: unknown\nLast check result: never-checked\n"
            "Latest version seen: unknown\nLatest version code: unknown\nCritical update: unknown\n"
            "Network request performed for this section: false\n");

  // Exactly 65,536 bytes are still read; one more is too many.
  std::string object = R"({"lastResult":"up-to-date","pad":")";
  // The 2 leaves room for the closing quote and brace, so the padded object comes to exactly the
  // limit and is still valid JSON.
  object += std::string(65'536 - object.size() - 2, 'x') + "\"}";
  ASSERT_EQ(object.size(), 65'536u);
  testing::writeFile(path, object);
  EXPECT_EQ(readDiagnosticUpdateInfo().lastResult, "up-to-date");
  // A trailing space keeps the JSON valid, so only the size, now 65,537 bytes, can be the reason
  // for "invalid".
  testing::writeFile(path, object + " ");
  auto big = readDiagnosticUpdateInfo();
  EXPECT_EQ(big.cacheState, "invalid");
  // Shows that the parser was not reached: it would have set the result to "unknown" or
  // "up-to-date".
  EXPECT_EQ(big.lastResult, "never-checked");

  std::filesystem::remove(path);
  // A directory in the file's place exists but cannot be read as a file, which gives an error
  // other than ENOENT.
  std::filesystem::create_directory(path);
  EXPECT_EQ(readDiagnosticUpdateInfo().cacheState, "unreadable");

  // Both variables have to go, since HOME is the usual fallback for the configuration directory.
  // This comes last because no path can be formed afterwards.
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(readDiagnosticUpdateInfo().cacheState, "unavailable");
}

}  // namespace
}  // namespace kavrin
