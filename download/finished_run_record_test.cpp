/*
 * A finished run's record is written to a staging folder and read back into a second job, and
 * damaged records are tried one by one. The fixture acquires a staging folder for job 5, and
 * inFolder() gives it to each job a test makes, so the two jobs share values through the record's
 * file alone. No tool runs here.
 */
#include "download/finished_run_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/link_analysis.h"
#include "base/json.h"
#include "core/app.h"
#include "download/download_job.h"
#include "download/staging.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The job's parts need peers, so these give inert answers: a release function that does nothing,
// an empty analysis and a plain no.
struct NoPeers final : DownloadJobPeers {
  std::function<void()> reserveTarget(std::string_view) const override {
    return [] {};
  }
  LinkAnalysisResult analyseLink(std::string_view, const CancelToken&) const override { return {}; }
  bool printsUnsupportedLive(std::string_view, const CancelToken&) const override { return false; }
};

class FinishedRunRecordTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can use the staging
  // pointer without checking it.
  void SetUp() override {
    DownloadRequest request;
    request.jobId = 5;
    request.runToken = "r";
    request.url = "https://example.org/v/5";
    request.mode = DownloadMode::video;
    request.targetDir = "/home/u/Downloads";
    auto taken = app.downloadRuns().acquireDownloadStaging(request);
    ASSERT_TRUE(taken) << taken.error().message();
    staging = *taken;
    ASSERT_TRUE(staging->directory(5));
  }
  DownloadJobParts parts() { return {app, app.seams(), app.downloadRuns(), peers}; }
  // Both values are needed: the writer refuses a job without either, and the reader builds the
  // path of the verified record from the staging object.
  void inFolder(DownloadJob& job) const {
    job.staging = staging;
    job.stagingDir = staging->path;
  }
  fs::path recordPath() const { return fs::path(staging->path) / std::string(kFinishedRunRecordName); }

  // Members are built in this order and destroyed in reverse, so the app lives inside the test
  // environment and the staging folder is let go before the app ends.
  testing::ScopedTestEnv env;
  App app;
  NoPeers peers;
  std::shared_ptr<DownloadStaging> staging;
};

// What a finished run leaves is what the next run of the job takes.
TEST_F(FinishedRunRecordTest, WrittenRecordReadsBack) {
  DownloadJob ran{.parts = parts()};
  inFolder(ran);
  // The line break and the letter outside ASCII have to survive the JSON text and its reading.
  ran.output = "[download] Destination: Clip.mp4\nÄ";
  // Stored as nanoseconds, 123456 ms become 123456000000 and must convert back to the same time.
  ran.startTime = JobTimeLimit(std::chrono::milliseconds(123456));
  ran.multiPart = true;
  ran.compatibilityArgCount = 3;
  // The file lies directly in the staging folder, so the record keeps just "clip.verified.json",
  // and the reader puts the folder in front again.
  ran.verifiedRecord = staging->path + "/clip.verified.json";
  ran.thumbnailURL = "https://example.org/t.jpg";
  ASSERT_TRUE(writeFinishedRunRecord(ran));

  DownloadJob next{.parts = parts()};
  inFolder(next);
  ASSERT_TRUE(readFinishedRunRecord(next));
  EXPECT_EQ(next.output, ran.output);
  EXPECT_EQ(next.startTime, ran.startTime);
  EXPECT_TRUE(next.multiPart);
  EXPECT_EQ(next.compatibilityArgCount, 3u);
  EXPECT_EQ(next.verifiedRecord, ran.verifiedRecord);
  EXPECT_EQ(next.thumbnailURL, ran.thumbnailURL);
}

// A record that lacks a value, holds one of another kind, or names a
// verified record outside its folder is not used: the job runs its tool.
TEST_F(FinishedRunRecordTest, DamagedRecordsAreNotUsed) {
  // Zero, false and empty texts are values like others; what makes a record unusable is a key
  // without a value.
  const Json whole = {{"output", "x"},          {"startTime", 1},       {"multiPart", false},
                      {"compatibilityArgs", 0}, {"verifiedRecord", ""}, {"thumbnailURL", ""}};
  // Changes one key of the whole record, so a refused case has a single cause. A discarded value
  // stands for removing the key, because null is itself one of the values to try.
  const auto with = [&](const char* key, const Json& value) {
    Json changed = whole;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = value;
    }
    return dumpJson(changed);
  };
  const Json gone(Json::value_t::discarded);
  // The "unknown key" case cuts the opening brace off the whole record and puts a new start before
  // it, which gives one object with an extra key. The count 2.0 is refused although it is a whole
  // number, because it is written as a fraction.
  const struct {
    const char* name;
    std::string bytes;
    bool used;
  } cases[] = {
      {"whole", dumpJson(whole), true},
      {"unknown key", R"({"later":[1],)" + dumpJson(whole).substr(1), true},
      {"empty", "", false},
      {"not json", "{\"output\":", false},
      {"zeros, as a power cut may leave it", std::string(64, '\0'), false},
      {"a list", "[]", false},
      {"null", "null", false},
      {"output missing", with("output", gone), false},
      {"output null", with("output", nullptr), false},
      {"start as text", with("startTime", "1"), false},
      {"start as fraction", with("startTime", 1.5), false},
      {"part as number", with("multiPart", 1), false},
      {"negative count", with("compatibilityArgs", -1), false},
      {"count as fraction", with("compatibilityArgs", 2.0), false},
      {"thumbnail missing", with("thumbnailURL", gone), false},
      {"verified in a subfolder", with("verifiedRecord", "a/b.json"), false},
      {"verified as parent", with("verifiedRecord", ".."), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(recordPath(), c.bytes);
    // A fresh job for each case, so no value read in an earlier round can carry over.
    DownloadJob next{.parts = parts()};
    inFolder(next);
    EXPECT_EQ(readFinishedRunRecord(next), c.used);
  }
}

}  // namespace
}  // namespace kavrin
