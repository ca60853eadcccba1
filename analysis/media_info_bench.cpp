// Wall time of GetMediaInfo on a local HLS link against the bare yt-dlp
// command it runs, side by side; prints both medians and their ratio (the
// analysis should add at most 10 % to the tool's own time).
//
//   bench_media_info_bench [ROUNDS]
//
// Needs ffmpeg, yt-dlp (and deno when present) in the tools folder beside
// the executable, and python3 for the local server. Works in a temporary
// folder that it removes; the configuration and cache folders point there
// too, so the bench leaves no log behind.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/media_probe.h"
#include "shell/app.h"
#include "shell/bridge.h"
#include "shell/process.h"
#include "shell/tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int freeLocalPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool run(const std::string& program, std::vector<std::string> args, bool quiet = false) {
  kavrin::BackgroundCommand cmd(program, std::move(args));
  cmd.setStdout(kavrin::StreamTarget::capture());
  cmd.setStderr(kavrin::StreamTarget::sameAsStdout());
  auto result = cmd.run();
  if (!result.ok() && !quiet) std::fprintf(stderr, "%s failed: %s\n%s\n", program.c_str(), result.errorText().c_str(), result.out.c_str());
  return result.ok();
}

bool makeRendition(const std::string& ffmpeg, const fs::path& dir, const std::string& size, int rate) {
  fs::create_directories(dir);
  return run(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "100k", "-c:a", "aac",
                      "-b:a", "48k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                      "-hls_segment_filename", (dir / "seg%d.ts").string(), (dir / "index.m3u8").string()});
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string tmpl = (fs::temp_directory_path() / "kavrin-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

  kavrin::App app;
  auto ytdlp = kavrin::resolveToolExecutable(&app, "yt-dlp");
  auto ffmpeg = kavrin::resolveToolExecutable(&app, "ffmpeg");
  if (!ytdlp || !ffmpeg) {
    std::fprintf(stderr, "tools not found beside the executable\n");
    return 1;
  }
  const fs::path media = root / "media";
  if (!makeRendition(*ffmpeg, media / "v720", "1280x720", 50) || !makeRendition(*ffmpeg, media / "v360", "640x360", 25)) {
    return 1;
  }
  std::ofstream(media / "master.m3u8")
      << "#EXTM3U\n#EXT-X-VERSION:3\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=1280x720,FRAME-RATE=50.000,CODECS=\"avc1.64001f,mp4a.40.2\"\nv720/index.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=640x360,FRAME-RATE=25.000,CODECS=\"avc1.64001e,mp4a.40.2\"\nv360/index.m3u8\n";

  const int port = freeLocalPort();
  kavrin::BackgroundCommand server("python3", {"-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                               media.string(), std::to_string(port)});
  if (server.start()) return 1;
  const std::string link = "http://127.0.0.1:" + std::to_string(port) + "/master.m3u8";
  // Wait until the server answers.
  for (int i = 0; i < 100 && !run("python3", {"-c", "import urllib.request,sys; urllib.request.urlopen(sys.argv[1])", link}, true); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  const auto bareArgs = kavrin::mediaPayloadProbeArgs(link, false, kavrin::ytDlpJSRuntimeArgs(&app).args);
  std::vector<double> bare;
  std::vector<double> analysed;
  // One untimed round of each warms caches (file system, yt-dlp's own cache).
  run(*ytdlp, bareArgs);
  (void)kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({link}));
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    run(*ytdlp, bareArgs);
    bare.push_back(secondsSince(start));

    start = Clock::now();
    auto answer = kavrin::bridgeTable().call(app, "GetMediaInfo", kavrin::Json::array({link}));
    analysed.push_back(secondsSince(start));
    if (!answer || !answer->contains("formats")) {
      std::fprintf(stderr, "GetMediaInfo gave no formats: %s\n", answer ? kavrin::dumpJson(*answer).c_str() : answer.error().c_str());
      return 1;
    }
  }
  server.terminateProcessTree();
  (void)server.wait();
  std::error_code ec;
  fs::remove_all(root, ec);

  const double b = median(bare);
  const double a = median(analysed);
  std::printf("rounds: %d\nbare yt-dlp median: %.3f s\nGetMediaInfo median: %.3f s\nratio: %.3f (target <= 1.10)\n",
              rounds, b, a, a / b);
  return 0;
}
