/*
 * Tests the progress stream by writing real files and reading them back as JSON, line by line.
 * Some tests call the writer directly; the download and thread tests go through a runner that
 * points to the writer and knows which jobs are registered. The order matters in them: the writer
 * is opened, jobs are registered, events are sent, and the file is closed before its records are
 * read. A device that refuses every write stands for a full disk.
 */
#include "selftest/smoke_progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "download/progress_events.h"
#include "selftest/smoke_runner.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

std::vector<Json> readRecords(const fs::path& file) {
  std::vector<Json> out;
  std::istringstream in(testing::readFile(file));
  std::string line;
  // The line break after the last record yields no extra entry, while an empty line in between
  // would fail to parse.
  while (std::getline(in, line)) {
    Json value = parseJsonText(line);
    EXPECT_FALSE(value.is_discarded()) << line;
    out.push_back(value);
  }
  return out;
}

TEST(SmokeProgress, DetailCleaning) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\x7fe" would
  // be read as one number. The bytes c2 85 are the control character U+0085 in UTF-8.
  EXPECT_EQ(smokeProgressDetail(" a\tb\n\nc   d\x7f"
                                "e\xc2\x85"
                                "f "),
            "a b c d e f");
  const std::string exact(300, 'x');
  // Exactly 300 is still within the limit and gets no ellipsis.
  EXPECT_EQ(smokeProgressDetail(exact), exact);
  std::string umlauts;
  // Each "ü" takes two bytes, so these 301 characters are 602 bytes; a limit counted in bytes
  // would cut far earlier.
  for (int i = 0; i < 301; ++i) umlauts += "ü";
  std::string cut;
  for (int i = 0; i < 300; ++i) cut += "ü";
  EXPECT_EQ(smokeProgressDetail(umlauts), cut + "…");
}

TEST(SmokeProgress, RecordsAreNumberedOneLineJsonWithTheirFields) {
  testing::ScopedTestEnv env;
  // The folder's name is expected back as the runId in every record.
  const fs::path run = env.root() / "20260101-000000-00000000000000000000000000000000";
  fs::create_directories(run);
  auto writer = SmokeProgressWriter::open(run.string());
  ASSERT_TRUE(writer) << writer.error().message();
  (*writer)->publish({.kind = "suite", .phase = " Start ", .detail = "Smoke-Test\nwird   vorbereitet."});
  (*writer)->publish({.kind = "test", .testIndex = 2, .testTotal = 3, .testId = " t1 ", .status = "PASS"});
  // An empty optional here means that no write and no close failed.
  EXPECT_FALSE((*writer)->close());
  (*writer)->publish({.kind = "suite", .phase = "late"});  // after closing: dropped

  struct stat st{};
  ASSERT_EQ(::stat((run / "progress.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto records = readRecords(run / "progress.jsonl");
  ASSERT_EQ(records.size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : records[0].items()) keys.push_back(key);
  // Neither testIndex nor status appears, because the first record leaves them at zero or empty.
  // The comparison also fixes the order of the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "sequence", "runId", "processId", "timestampUtc", "kind", "phase",
                                            "detail"}));
  EXPECT_EQ(records[0]["schema"], "kavrin-smoke-progress/v1");
  EXPECT_EQ(records[0]["sequence"], 1);
  EXPECT_EQ(records[0]["runId"], run.filename().string());
  EXPECT_EQ(records[0]["processId"], ::getpid());
  EXPECT_EQ(records[0]["phase"], "Start");
  // The line break and the three blanks each become one blank, which also keeps the record on a
  // single line.
  EXPECT_EQ(records[0]["detail"], "Smoke-Test wird vorbereitet.");
  EXPECT_TRUE(records[0]["timestampUtc"].get<std::string>().ends_with("Z"));
  // The counter belongs to the writer and goes on across records of different kinds.
  EXPECT_EQ(records[1]["sequence"], 2);
  EXPECT_EQ(records[1]["testId"], "t1");
  EXPECT_EQ(records[1]["testIndex"], 2);
  EXPECT_EQ(records[1]["testTotal"], 3);

  // The stream is made new for every run, never reused.
  auto again = SmokeProgressWriter::open(run.string());
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message().starts_with("Smoke-Test-Fortschrittsdatei konnte nicht erstellt werden: "));
}

TEST(SmokeProgress, DownloadEventsAreThinnedToRealChanges) {
  testing::ScopedTestEnv env;
  const fs::path run = env.root() / "run";
  fs::create_directories(run);
  auto writer = SmokeProgressWriter::open(run.string());
  ASSERT_TRUE(writer);
  SmokeRunner runner;
  // The runner gets a plain pointer and the writer stays owned by this test, so it must outlive
  // the runner's use of it.
  runner.progress = writer->get();
  runner.registerDownloadProgress(
      7, {.testIndex = 2, .testTotal = 4, .testId = "yt", .downloadIndex = 1, .downloadTotal = 2});

  struct Step {
    DownloadProgressEvent event;
    bool written;
  };
  // At 11.5 the whole percent is still 11, but the history entry gives a new detail, so the step
  // is written. The values -5 and -1 both become 0, and " 720p " is trimmed to "720p", so the
  // second finished event equals the first and is dropped. Jobs 8 and 0 were never registered.
  const Step steps[] = {
      {{.jobId = 7, .status = DownloadStatus::loading, .progress = 10.2, .detail = "1 MiB/s"}, true},
      {{.jobId = 7, .status = DownloadStatus::loading, .progress = 10.7, .detail = "2 MiB/s"},
       false},  // same whole percent
      {{.jobId = 7, .status = DownloadStatus::loading, .progress = 11.0, .detail = "3 MiB/s"}, true},
      {{.jobId = 7, .status = DownloadStatus::loading, .progress = 11.5, .historyEntry = "Zusammenführen"}, true},
      {{.jobId = 7, .progress = 130}, true},  // no status reads "loading", progress 100
      {{.jobId = 7, .status = DownloadStatus::finished, .progress = -5, .actualVideoQuality = " 720p "}, true},
      {{.jobId = 7, .status = DownloadStatus::finished, .progress = -1, .actualVideoQuality = "720p"}, false},
      {{.jobId = 8, .status = DownloadStatus::loading, .progress = 50}, false},  // not this run's job
      {{.jobId = 0, .status = DownloadStatus::loading, .progress = 50}, false},
      {{.jobId = 7, .status = DownloadStatus::processing, .indeterminate = true, .detail = "  ffmpeg  "}, true},
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    runner.publishDownloadProgress(step.event);
    if (step.written) ++expected;
  }
  // Closing without an error shows that no record was lost to a failed write, so the count below
  // tests the thinning alone.
  ASSERT_FALSE((*writer)->close());
  auto records = readRecords(run / "progress.jsonl");
  // Six of the ten steps are marked as written. The indexes below count records, not steps:
  // records[2] comes from the fourth step.
  ASSERT_EQ(records.size(), expected);
  const Json& first = records[0];
  EXPECT_EQ(first["kind"], "download");
  EXPECT_EQ(first["phase"], "Download");
  EXPECT_EQ(first["testIndex"], 2);
  EXPECT_EQ(first["testTotal"], 4);
  EXPECT_EQ(first["testId"], "yt");
  EXPECT_EQ(first["downloadIndex"], 1);
  EXPECT_EQ(first["downloadTotal"], 2);
  // The exact value is written, although only the whole percent 10 is compared.
  EXPECT_DOUBLE_EQ(first["progress"].get<double>(), 10.2);
  EXPECT_FALSE(first.contains("detail"));  // a running download's speed text is dropped
  EXPECT_EQ(records[2]["detail"], "Zusammenführen");
  EXPECT_EQ(records[2]["status"], "loading");
  EXPECT_EQ(records[3]["status"], "loading");
  EXPECT_EQ(records[3]["progress"], 100.0);
  EXPECT_FALSE(records[4].contains("progress"));  // clamped to 0 and left out
  EXPECT_EQ(records[4]["detail"], "Tatsächliche Videoqualität: 720p");
  EXPECT_EQ(records[5]["indeterminate"], true);
  EXPECT_EQ(records[5]["detail"], "ffmpeg");
}

TEST(SmokeProgress, AFailedWriteEndsTheStreamSilently) {
  // /dev/full fails every write with ENOSPC, like a full disk.
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The writer takes over the descriptor, so the test does not close it itself.
  SmokeProgressWriter writer(fd, "run");
  writer.publish({.kind = "suite", .phase = "Start"});
  // Returns without writing, since the first publish has already left an error behind.
  writer.publish({.kind = "suite", .phase = "Abschluss"});
  auto error = writer.close();
  ASSERT_TRUE(error);
  // Neither the second publish nor the successful part of closing may replace the error of the
  // first write.
  EXPECT_EQ(error->systemErrno(), ENOSPC);
}

TEST(SmokeProgress, ConcurrentPublishersKeepSequenceAndLinesWhole) {
  testing::ScopedTestEnv env;
  const fs::path run = env.root() / "run";
  fs::create_directories(run);
  auto writer = SmokeProgressWriter::open(run.string());
  ASSERT_TRUE(writer);
  SmokeRunner runner;
  runner.progress = writer->get();
  // Each job has its own kept state, so equal percents from different jobs do not suppress one
  // another.
  for (int job = 1; job <= 4; ++job) runner.registerDownloadProgress(job, {.testId = "t"});
  std::vector<std::thread> threads;
  for (int job = 1; job <= 4; ++job) {
    // The job number is captured by value, because the loop variable changes while the threads
    // run.
    threads.emplace_back([&runner, job] {
      for (int p = 0; p < 100; ++p) {
        // Every step is a new whole percent, and 0 counts as well, being the job's first state, so
        // each thread adds 100 records.
        runner.publishDownloadProgress({.jobId = job, .status = DownloadStatus::loading, .progress = double(p)});
      }
    });
  }
  // Runs while the threads are still publishing, so two kinds of records compete for the same
  // lock.
  for (int i = 0; i < 50; ++i) runner.publishProgress({.kind = "stage", .detail = std::to_string(i)});
  // Joining must come before close, as records published after closing would be dropped and the
  // total would fall short.
  for (auto& t : threads) t.join();
  ASSERT_FALSE((*writer)->close());
  auto records = readRecords(run / "progress.jsonl");
  ASSERT_EQ(records.size(), 4u * 100u + 50u);  // every whole percent of each job, and the stage records
  // Holds only if a record's number is given and its line written under one lock; otherwise number
  // 6 could reach the file before number 5.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["sequence"], i + 1);
}

}  // namespace
}  // namespace kavrin
