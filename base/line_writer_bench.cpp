// Throughput of the output line splitter on 100 MB of tool-like output
// (progress lines, log lines, CRLF endings, the odd long JSON line), fed in
// pipe-sized chunks. A plain memchr scan over the same bytes is printed as
// the memory-bandwidth reference.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/process_line_writer.h"

namespace {

// Builds at least `target` bytes by cycling through the five short lines, with the long JSON line
// in place of every 20,000th, first at i = 19,999.
std::string makeOutput(std::size_t target) {
  const std::string_view lines[] = {
      "KAVRIN_PROGRESS|downloading|  42.3%|   12.34MiB|  2.51MiB/s|00:07|video.f137.mp4\n",
      "[download]  42.3% of ~  118.20MiB at    2.51MiB/s ETA 00:41 (frag 12/130)\r\n",
      "[youtube] dQw4w9WgXcQ: Downloading android player API JSON\n",
      "[Merger] Merging formats into \"/home/user/Videos/Some title [dQw4w9WgXcQ].mp4\"\n",
      "WARNING: [youtube] Some formats may be missing\n",
  };
  // At 200 KiB or more this line spans at least four 64 KiB writes, so the splitter has to carry
  // an unfinished line from one write to the next.
  std::string json = "{\"id\":\"dQw4w9WgXcQ\",\"formats\":[";
  while (json.size() < 200 * 1024) json += "{\"format_id\":\"137\",\"height\":1080,\"vcodec\":\"avc1\"},";
  json += "{}]}\n";
  std::string out;
  // The loop stops at the first line that reaches the target, so the overshoot stays below the
  // longest line and the string never grows again.
  out.reserve(target + json.size());
  std::size_t i = 0;
  while (out.size() < target) {
    if (i % 20000 == 19999) {
      out += json;
    } else {
      out += lines[i % std::size(lines)];
    }
    ++i;
  }
  return out;
}

template <typename Fn>
double secondsFor(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr std::size_t kBytes = 100 * 1000 * 1000;
  constexpr std::size_t kChunk = 64 * 1024;
  const std::string data = makeOutput(kBytes);
  const double mb = static_cast<double>(data.size()) / 1e6;

  std::size_t lines = 0;
  std::size_t lineBytes = 0;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    // Reset each round, so the counts printed at the end describe one pass, while `best` keeps the
    // fastest of the five.
    lines = lineBytes = 0;
    kavrin::ProcessLineWriter writer([&](std::string_view line) {
      ++lines;
      lineBytes += line.size();
    });
    best = std::min(best, secondsFor([&] {
                      for (std::size_t pos = 0; pos < data.size(); pos += kChunk) {
                        writer.write(std::string_view(data).substr(pos, kChunk));
                      }
                      // Timed with the writes, so work the writer leaves for the end counts too.
                      writer.finish();
                    }));
  }

  std::size_t newlines = 0;
  double scanBest = 1e9;
  for (int round = 0; round < 5; ++round) {
    newlines = 0;
    scanBest = std::min(scanBest, secondsFor([&] {
                          const char* p = data.data();
                          const char* end = p + data.size();
                          // The text ends in a line feed, so the last search has length 0, finds
                          // nothing and ends the loop.
                          while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
                            ++newlines;
                            p = static_cast<const char*>(hit) + 1;
                          }
                        }));
  }

  fmt::print("processLineWriter: {:.0f} MB/s ({:.1f} MB, {} lines, {} line bytes, {} KiB writes)\n", mb / best, mb,
             lines, lineBytes, kChunk / 1024);
  fmt::print("memchr scan reference: {:.0f} MB/s ({} line feeds)\n", mb / scanBest, newlines);
  // One callback is expected per line feed, CRLF included; a different count makes the run fail
  // whatever its speed.
  return lines == newlines ? 0 : 1;
}
