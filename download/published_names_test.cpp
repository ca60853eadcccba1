// The name a download gets on disk against the name the preview showed,
// and a skip that answers before the transfer: the real yt-dlp with ffmpeg
// against a local server, through the page's bridge table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <future>
#include <iterator>
#include <ostream>

#include "download/download_job.h"
#include "download/progress_events.h"
#include "testing/download_bench.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// What the page knows of an item after its analysis, as it puts it into
// both the preview's request and the job's.
struct Item {
  const char* name;
  std::string path;  // on the server
  std::string title;
  std::string artist;
  std::string source;
  std::string uploadDate;
  std::string playlistTitle;
  std::int64_t playlistIndex = 0;
  std::int64_t playlistCount = 0;
  std::string videoQuality;    // as the page sends it: one the source offers
  Strings videoQualities;      // the analysis's ladder; empty for an entry of a list
  bool representative = false;  // an entry of a list
};

Json previewRequest(const Item& item, const std::string& pattern) {
  Json r = {{"mode", "video"},      {"videoQuality", item.videoQuality},
            {"videoFormat", "mp4"}, {"audioQuality", ""},
            {"audioFormat", "mp3"}, {"pattern", pattern},
            {"title", item.title},  {"filenameCustomPattern", true}};
  if (!item.artist.empty()) r["artist"] = item.artist;
  if (!item.source.empty()) r["source"] = item.source;
  if (!item.uploadDate.empty()) r["uploadDate"] = item.uploadDate;
  if (!item.playlistTitle.empty()) r["playlistTitle"] = item.playlistTitle;
  if (item.playlistIndex > 0) r["playlistIndex"] = item.playlistIndex;
  if (item.playlistCount > 0) r["playlistCount"] = item.playlistCount;
  if (!item.videoQualities.empty()) r["videoQualities"] = item.videoQualities;
  if (item.representative) r["representative"] = true;
  return r;
}

Json jobRequest(const testing::DownloadBench& bench, const Item& item, const std::string& pattern, std::int64_t jobId,
                const fs::path& target) {
  Json r = {{"jobId", jobId},
            {"runToken", "run-" + std::to_string(jobId)},
            {"url", bench.server.url(item.path)},
            {"title", item.title},
            {"analysisValidated", true},
            {"targetDir", target.string()},
            {"mode", "video"},
            {"videoQuality", item.videoQuality},
            {"videoFormat", "mp4"},
            {"audioFormat", "mp3"},
            {"audioQuality", ""},
            {"pattern", pattern},
            {"conflictRule", "number"},
            {"filenameOptionsEnabled", true},
            {"filenameCustomPattern", true}};
  if (!item.artist.empty()) r["artist"] = item.artist;
  if (!item.source.empty()) r["source"] = item.source;
  if (!item.uploadDate.empty()) r["uploadDate"] = item.uploadDate;
  if (!item.playlistTitle.empty()) r["playlistTitle"] = item.playlistTitle;
  if (item.playlistIndex > 0) r["playlistIndex"] = item.playlistIndex;
  if (item.playlistCount > 0) r["playlistCount"] = item.playlistCount;
  return r;
}

// Every field of the pattern, alone beside the title and in the places
// where an empty value would leave a dash, brackets or a blank behind, for
// a feed episode (a file whose date the tool reads otherwise, if at all), a
// single video with no date and a ladder whose height the tool picks: the
// file on disk has the name the preview showed.
// One test per item and batch of patterns, each batch's jobs side by side,
// so that a slow machine gives each batch its own time.
const Strings& everyPattern() {
  static const Strings patterns = {
      "{title}",
      "{artist} - {title}",
      "{title} - {playlist}",
      "{index} {title}",
      "{title} - {quality}",
      "{title} ({source})",
      "{title} {mode}",
      "{date} {title}",
      "{title} - {date}",
      "{title} [{date}] [{quality}]",
  };
  return patterns;
}

// A few jobs at a time, as the page's queue runs them side by side.
constexpr std::size_t kSideBySide = 4;

struct ItemShape {
  const char* name;
  std::string (*makeMedia)(const fs::path& www);
  Item item;  // its path is the one the media's maker answers
};

std::string makeClip(const fs::path& www) { return testing::makeProgressiveMp4(www, "/folge2.mp4", 1, 300); }
std::string makeHlsLadder(const fs::path& www) { return testing::makeHlsMaster(www); }

const ItemShape kItemShapes[] = {
    {"FeedEpisode",
     makeClip,
     {"feed episode", "", "Folge 2", "", "127.0.0.1", "20260602", "Mein Feed", 2, 3, "best", {}, true}},
    {"SingleVideo", makeClip, {"single video", "", "valt", "Band", "127.0.0.1", "", "", 0, 0, "best", {}, false}},
    {"Ladder",
     makeHlsLadder,
     {"ladder", "", "Wetter", "", "127.0.0.1", "2026-05-01", "", 0, 0, "720p50", {"720p50", "360p"}, false}},
};

struct PatternBatch {
  std::size_t shape;  // into kItemShapes
  std::size_t first;  // into everyPattern(), kSideBySide of them from there
};

void PrintTo(const PatternBatch& b, std::ostream* os) {
  *os << kItemShapes[b.shape].name << " from pattern " << b.first + 1;
}

class PatternFields : public ::testing::TestWithParam<PatternBatch> {};

TEST_P(PatternFields, EveryPatternFieldIsNamedAsThePreviewShowed) {
  const ItemShape& shape = kItemShapes[GetParam().shape];
  const std::size_t first = GetParam().first;
  testing::DownloadBench bench;
  Item item = shape.item;
  item.path = shape.makeMedia(bench.www);
  SCOPED_TRACE(item.name);
  const Strings& patterns = everyPattern();
  struct Run {
    std::int64_t jobId;
    std::string pattern;
    std::string shown;
    fs::path target;
    std::future<Json> result;
  };
  std::vector<Run> runs;
  for (std::size_t i = first; i < std::min(patterns.size(), first + kSideBySide); ++i) {
    const Json preview = bench.call("PreviewDownloadFilename", Json::array({previewRequest(item, patterns[i])}));
    const std::int64_t jobId = 101 + static_cast<std::int64_t>(i);
    runs.push_back(
        {jobId, patterns[i], preview.value("filename", ""), bench.env.root() / "Ziel" / std::to_string(jobId), {}});
  }
  for (auto& run : runs) {
    const Json request = jobRequest(bench, item, run.pattern, run.jobId, run.target);
    run.result = std::async(std::launch::async, [&bench, request] { return bench.download(request); });
  }
  for (auto& run : runs) run.result.wait();
  for (auto& run : runs) {
    SCOPED_TRACE(run.pattern);
    const Json result = run.result.get();
    ASSERT_EQ(result.value("outcome", ""), "completed") << dumpJson(result);
    ASSERT_EQ(result.value("files", Json::array()).size(), 1u) << dumpJson(result);
    const std::string published = fs::path(result["files"][0].value("path", "")).filename().string();
    EXPECT_EQ(published, run.shown);
    EXPECT_FALSE(run.shown.starts_with(" ") || run.shown.find(" - .") != std::string::npos ||
                 run.shown.find("[]") != std::string::npos || run.shown.find("()") != std::string::npos ||
                 run.shown.find("  ") != std::string::npos)
        << run.shown;
  }
}

std::vector<PatternBatch> everyPatternBatch() {
  std::vector<PatternBatch> batches;
  for (std::size_t shape = 0; shape < std::size(kItemShapes); ++shape) {
    for (std::size_t first = 0; first < everyPattern().size(); first += kSideBySide) batches.push_back({shape, first});
  }
  return batches;
}

INSTANTIATE_TEST_SUITE_P(PublishedNames, PatternFields, ::testing::ValuesIn(everyPatternBatch()), [](const auto& info) {
  return std::string(kItemShapes[info.param.shape].name) + "Patterns" + std::to_string(info.param.first + 1) + "To" +
         std::to_string(std::min(everyPattern().size(), info.param.first + kSideBySide));
});

// The second download of a file already there, with the page's default
// name options (the quality the tool picks is part of the name) and
// "skip", behind a server that would take minutes for the whole file: the
// job learns the name from the tool without downloading and answers
// skipped long before a tenth of the transfer could have passed.
TEST(PublishedNames, ASkipAnswersBeforeTheTransfer) {
  testing::DownloadBench bench;
  const std::string path = testing::makeProgressiveMp4(bench.www, "/lang.mp4", 20, 1000);
  const fs::path target = bench.env.root() / "Ziel";
  Json request = {{"jobId", 1},
                  {"runToken", "run-1"},
                  {"url", bench.server.url(path)},
                  {"title", "Wetterbericht"},
                  {"source", "127.0.0.1"},
                  {"analysisValidated", true},
                  {"targetDir", target.string()},
                  {"mode", "video"},
                  {"videoQuality", "best"},
                  {"videoFormat", "mp4"},
                  {"audioFormat", "mp3"},
                  {"audioQuality", "best"},
                  {"pattern", "{title} - {quality}"},
                  {"conflictRule", "skip"},
                  {"filenameOptionsEnabled", true},
                  {"filenameQuality", true}};
  const Json first = bench.download(request);
  ASSERT_EQ(first.value("outcome", ""), "completed") << dumpJson(first);
  ASSERT_EQ(first.value("files", Json::array()).size(), 1u);
  const fs::path file = first["files"][0].value("path", "");
  const auto size = fs::file_size(file);
  const auto written = fs::last_write_time(file);

  // Throttled so that the whole file would take five minutes.
  const auto transfer = 300s;
  const auto served = static_cast<double>(fs::file_size(bench.www / "lang.mp4"));
  bench.server.setRate(path, served / std::chrono::duration<double>(transfer).count());
  request["jobId"] = 2;
  request["runToken"] = "run-2";
  const auto start = std::chrono::steady_clock::now();
  const Json again = bench.download(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(again.value("outcome", ""), "skipped") << dumpJson(again);
  EXPECT_EQ(again.value("message", ""), kDownloadSkippedText);
  ASSERT_EQ(again.value("files", Json::array()).size(), 1u) << dumpJson(again);
  EXPECT_EQ(again["files"][0].value("path", ""), file.string());
  EXPECT_LT(took, testing::scaledLimit(transfer / 10));
  EXPECT_EQ(bench.progress(2).back().value("detail", ""), kDownloadSkippedText);
  // The file there is left as it was, and nothing else was published.
  EXPECT_EQ(fs::file_size(file), size);
  EXPECT_EQ(fs::last_write_time(file), written);
  Strings media;
  for (const auto& name : testing::sortedNames(target)) {
    if (name != "_thumbs") media.push_back(name);
  }
  EXPECT_EQ(media, Strings{file.filename().string()});
}

}  // namespace
}  // namespace kavrin
