// Turns a generated flat playlist payload (the shape the tool prints for a
// long video-platform playlist) into playlist entries and prints the time
// beside the time of the bare JSON parse of the same text, at several sizes
// so that the growth can be read off. Not a test: it prints figures.
// Times are the thread's CPU time (best of several runs), so other work on
// a shared machine disturbs them less than wall-clock time would.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/playlist_entries.h"
#include "base/json.h"

namespace {

double threadCpuMillis() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string flatPlaylistPayload(int count) {
  kavrin::Json entries = kavrin::Json::array();
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("v{:010d}", i);
    kavrin::Json e = kavrin::Json::object();
    e["_type"] = "url";
    e["ie_key"] = "Youtube";
    e["id"] = id;
    e["url"] = "https://www.youtube.com/watch?v=" + id;
    e["title"] = fmt::format("Brass Meridian - Slow Comet (Live {}) | Official Audio", i);
    e["description"] = nullptr;
    e["duration"] = 180 + i % 300;
    e["channel_id"] = "UCabcdefghijklmnopqrstuv";
    e["channel"] = "Brass Meridian";
    e["channel_url"] = "https://www.youtube.com/channel/UCabcdefghijklmnopqrstuv";
    e["uploader"] = "Brass Meridian";
    e["thumbnails"] = kavrin::Json::array(
        {kavrin::Json{{"url", "https://i.ytimg.com/vi/" + id + "/hqdefault.jpg"}, {"height", 94}, {"width", 168}},
         kavrin::Json{{"url", "https://i.ytimg.com/vi/" + id + "/hq720.jpg"}, {"height", 404}, {"width", 720}}});
    e["timestamp"] = nullptr;
    e["view_count"] = 1000 + i;
    e["live_status"] = nullptr;
    entries.push_back(std::move(e));
  }
  kavrin::Json payload = kavrin::Json::object();
  payload["id"] = "PLkavrinbench";
  payload["title"] = "Mix - Brass Meridian";
  payload["_type"] = "playlist";
  payload["playlist_count"] = count;
  payload["entries"] = std::move(entries);
  payload["extractor_key"] = "YoutubeTab";
  payload["extractor"] = "youtube:tab";
  payload["webpage_url"] = "https://www.youtube.com/playlist?list=PLkavrinbench";
  payload["webpage_url_domain"] = "youtube.com";
  return kavrin::dumpJson(payload);
}

template <typename F>
double bestOfMillis(int runs, F&& run) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    const double start = threadCpuMillis();
    run();
    best = std::min(best, threadCpuMillis() - start);
  }
  return best;
}

}  // namespace

int main() {
  std::printf("%8s %10s %12s %14s %7s\n", "entries", "bytes", "parse (ms)", "entries (ms)", "ratio");
  for (int count : {1250, 2500, 5000, 10000}) {
    const std::string text = flatPlaylistPayload(count);
    std::size_t sink = 0;
    const double parse = bestOfMillis(9, [&] {
      kavrin::Json doc = kavrin::parseJsonText(text);
      sink += doc.size();
    });
    std::size_t built = 0;
    const double convert = bestOfMillis(9, [&] {
      auto payload = kavrin::parseMediaProbePayload(text);
      if (payload) built = kavrin::buildPlaylistEntries(*payload).size();
      sink += built;
    });
    std::printf("%8d %10zu %12.2f %14.2f %6.2fx\n", count, text.size(), parse, convert, convert / parse);
    if (built != static_cast<std::size_t>(count)) {
      std::fprintf(stderr, "expected %d entries, got %zu\n", count, built);
      return 1;
    }
    if (sink == 0) return 1;
  }
  return 0;
}
