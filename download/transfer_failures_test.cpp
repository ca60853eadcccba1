// What a job says about the way to its source, with the real yt-dlp against
// local servers: a transfer that never says its size reports the bytes it
// receives, and each failure on the way (no such host, nothing listening, a
// refusal, a server failing, https to a plain port, an untrusted
// certificate, a connection dropped in the middle) is named with its own
// code and retry flags.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "download/download_job.h"
#include "download/progress_events.h"
#include "media/source_errors.h"
#include "testing/download_bench.h"
#include "testing/https_test_server.h"
#include "testing/media_generator.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TransferFailures : public ::testing::Test, protected testing::DownloadBench {
 protected:
  Json request(std::int64_t jobId, const std::string& url) const {
    return {{"jobId", jobId},
            {"runToken", "run-" + std::to_string(jobId)},
            {"url", url},
            {"title", "Sendung"},
            {"analysisValidated", true},
            {"targetDir", target.string()},
            {"mode", "video"},
            {"videoFormat", "mkv"},
            {"videoQuality", "best"},
            {"pattern", "{title}"},
            {"conflictRule", "number"},
            {"filenameOptionsEnabled", true}};
  }

  std::vector<Json> byteEvents(std::int64_t jobId) const {
    std::vector<Json> out;
    for (const auto& e : progress(jobId)) {
      if (e.contains("downloadedBytes")) out.push_back(e);
    }
    return out;
  }
};

// A file sent in chunks without its length, slowly: while it arrives the
// job reports the bytes so far and the speed, rising, and no percentage;
// the percentage comes only with the end of the transfer.
TEST_F(TransferFailures, ATransferOfUnknownSizeReportsItsBytes) {
  const std::string path = testing::makeProgressiveMp4(www, "/strom.mp4", 12, 1200);
  const auto size = fs::file_size(www / "strom.mp4");
  server.setChunked(path, true);
  server.setRate(path, static_cast<double>(size) / 6);

  auto done = std::async(std::launch::async, [&] { return download(request(1, server.url(path))); });
  // Waits for three reports of rising byte counts while bytes still arrive.
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < until && byteEvents(1).size() < 3 &&
         done.wait_for(0s) != std::future_status::ready) {
    std::this_thread::sleep_for(20ms);
  }
  const std::vector<Json> seen = byteEvents(1);
  ASSERT_GE(seen.size(), 3u) << "no byte reports before the end";
  // What was seen so far came while the body was still on its way.
  EXPECT_LT(seen.back().value("downloadedBytes", 0.0), static_cast<double>(size));
  server.setRate(path, 0);

  const Json result = done.get();
  EXPECT_TRUE(result.value("success", false)) << dumpJson(result);
  double last = 0;
  for (const auto& e : byteEvents(1)) {
    EXPECT_EQ(e.value("phase", ""), kPhaseDownloading);
    EXPECT_FALSE(e.value("progressKnown", false)) << dumpJson(e);
    EXPECT_FALSE(e.contains("progress")) << dumpJson(e);
    EXPECT_TRUE(e.value("indeterminate", false)) << dumpJson(e);
    const double bytes = e.value("downloadedBytes", 0.0);
    EXPECT_GE(bytes, last);
    last = bytes;
    // "12,4 MB · 1,1 MB/s": the bytes, and the speed where the tool said it.
    const std::string detail = e.value("detail", "");
    EXPECT_TRUE(detail.ends_with("B") || detail.ends_with("B/s")) << dumpJson(e);
  }
  EXPECT_TRUE(byteEvents(1).front().contains("speed") || byteEvents(1).back().contains("speed"));
  EXPECT_EQ(progress(1).back().value("phase", ""), kPhaseFinished);
}

// Each cause on the way to the source, as yt-dlp meets it: its code, the
// retry flags the cause allows (only what passes by itself is retried on
// its own, and its text says so), the code's own message and never the
// unknown one.
TEST_F(TransferFailures, EachCauseOnTheWayIsNamed) {
  const std::string clip = testing::makeProgressiveMp4(www, "/clip.mp4", 2, 400);
  fs::copy_file(www / "clip.mp4", www / "verboten.mp4");
  fs::copy_file(www / "clip.mp4", www / "kaputt.mp4");
  fs::copy_file(www / "clip.mp4", www / "abbruch.mp4");
  server.setStatus("/verboten.mp4", 403);
  server.setStatus("/kaputt.mp4", 500);
  server.setCut("/abbruch.mp4", 4096);
  testing::HttpsTestServer untrusted(env.root() / "https", {"127.0.0.1"});
  std::string plainPort = server.url(clip);
  plainPort.replace(0, 4, "https");

  struct Case {
    std::string name;
    std::string link;
    SourceErrorCode code;
    bool retryable;
    bool autoRetryable;
  };
  const Case cases[] = {
      {"no such host", "http://nohost.invalid/clip.mp4", kErrHostNotFound, true, false},
      // Port 1 on the loopback: nothing listens there.
      {"nothing listening", "http://127.0.0.1:1/clip.mp4", kErrConnectionRefused, true, false},
      {"403", server.url("/verboten.mp4"), kErrAccessForbidden, true, false},
      {"500", server.url("/kaputt.mp4"), kErrServerError, true, true},
      {"https to a plain port", plainPort, kErrTLSNotSpoken, false, false},
      {"self-signed certificate", "https://127.0.0.1:" + std::to_string(untrusted.port()) + "/clip.mp4",
       kErrCertificateUntrusted, false, false},
      {"dropped connection", server.url("/abbruch.mp4"), kErrConnectionLost, true, true},
  };
  std::int64_t jobId = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json result = download(request(++jobId, c.link));
    EXPECT_FALSE(result.value("success", true)) << dumpJson(result);
    ASSERT_TRUE(result.contains("sourceError")) << dumpJson(result);
    const Json& error = result["sourceError"];
    EXPECT_EQ(error.value("code", ""), sourceErrorCodeWord(c.code)) << dumpJson(result);
    EXPECT_EQ(error.value("retryable", !c.retryable), c.retryable);
    EXPECT_EQ(error.value("autoRetryable", !c.autoRetryable), c.autoRetryable);
    const std::string message = error.value("message", "");
    EXPECT_EQ(message, sourceErrorForCode(c.link, c.code, "").Message);
    EXPECT_EQ(result.value("message", ""), message);
    EXPECT_EQ(message.find("unbekannt"), std::string::npos) << message;
    EXPECT_EQ(message.find("automatisch erneut") != std::string::npos, c.autoRetryable) << message;
    EXPECT_FALSE(error.value("technicalDetails", "").empty());
    EXPECT_FALSE(fs::exists(target / "Sendung.mkv"));
  }
}

}  // namespace
}  // namespace kavrin
