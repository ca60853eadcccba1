/*
 * Produces test media by running ffmpeg and writes the playlists, feeds and pages that refer to
 * it. Commands that read only ffmpeg's generated sources go through a cache in the build folder,
 * keyed by a hash of the command and the encoder; other commands run directly. The public makers
 * build their arguments, go through runFfmpeg or runFfmpegInto, and return the server path of the
 * result. In cached commands the output folder is written as a marker, which is replaced just
 * before ffmpeg runs or is never needed because the files are copied.
 */
#include "testing/media_generator.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "testing/test_env.h"

namespace kavrin::testing {

namespace fs = std::filesystem;

namespace {

// Where a command's arguments name the folder it writes into.
constexpr std::string_view kOut = "{out}";

// "-y" lets ffmpeg overwrite an existing output instead of asking, and the error log level keeps
// its output down to what runFfmpegCommand quotes on failure.
std::vector<std::string> ffmpegCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(toolsDir() / "ffmpeg").string(), "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

void runFfmpegCommand(const std::vector<std::string>& args) {
  CommandResult run = runCommand(ffmpegCommand(args));
  if (run.exitCode != 0) throw std::runtime_error("ffmpeg failed: " + run.err);
}

// Only a marker at the very start of an argument is replaced: with the folder /tmp/a,
// "{out}/seg%d.ts" becomes "/tmp/a/seg%d.ts". The arguments are taken by value, so the caller
// keeps the unresolved form that the cache key is made from.
std::vector<std::string> withOutFolder(std::vector<std::string> args, const fs::path& folder) {
  for (auto& arg : args) {
    if (arg.starts_with(kOut)) arg = folder.string() + arg.substr(kOut.size());
  }
  return args;
}

// Media made from ffmpeg's own sources (lavfi) depends on nothing but the
// command, so what one test made is kept in the build folder and copied to
// the next: every test runs in a process of its own, and each would pay the
// encoder's time again for the same files. The command names its outputs
// below `{out}`; they arrive in `folder`. The key is the whole command with
// the encoder's identity; the command is stored beside the files and must
// match, and a copy half made by another process is never read (it is
// published by a rename).
void runFfmpegInto(const fs::path& folder, const std::vector<std::string>& args) {
  // The text is built while `{out}` is still unresolved, so the destination folder has no
  // influence on the key. The newline after each argument keeps "a", "b" apart from "ab".
  std::string command;
  for (const auto& arg : ffmpegCommand(args)) command += arg + '\n';
  std::error_code ec;
  // Resolving links gives the path, size and write time of the real binary, so a replaced encoder
  // leads to a new key. If it cannot be resolved, the key rests on the command alone.
  const fs::path encoder = fs::canonical(toolsDir() / "ffmpeg", ec);
  if (!ec) {
    command += encoder.string() + '\n' + std::to_string(fs::file_size(encoder, ec)) + '\n';
    command += std::to_string(fs::last_write_time(encoder, ec).time_since_epoch().count()) + '\n';
  }
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The xor comes before the multiplication, as FNV-1a demands; the product wraps at 64 bits,
  // which is defined for unsigned types.
  for (unsigned char c : command) hash = (hash ^ c) * 1099511628211ull;
  const fs::path root = binaryDir() / "test-media";
  const fs::path cached = root / fmt::format("{:016x}", hash);
  // The stored text is compared in full, so two commands that share a hash are not taken for each
  // other.
  if (readFile(cached / "command") != command) {
    // The process id separates drafts of different processes, the counter those of calls within
    // one process; it is atomic so that threads get different numbers too.
    static std::atomic<unsigned> made{0};
    const fs::path draft = root / fmt::format("{:016x}.draft-{}-{}", hash, ::getpid(), made++);
    // Process ids come round again, so a draft left by an ended process could have this name; its
    // files would otherwise be published with the new ones.
    fs::remove_all(draft, ec);
    fs::create_directories(draft / "files");
    try {
      runFfmpegCommand(withOutFolder(args, draft / "files"));
    } catch (...) {
      fs::remove_all(draft, ec);
      throw;
    }
    // Written only after ffmpeg succeeded and still inside the draft, so the rename publishes the
    // files and their command together.
    writeFile(draft / "command", command);
    // Another process may have published the same media first; then its
    // copy serves.
    fs::rename(draft, cached, ec);
    // Renaming a folder onto one that is not empty fails, so an entry already there stays and this
    // draft is dropped.
    if (ec) fs::remove_all(draft, ec);
  }
  if (readFile(cached / "command") != command) {
    // Another command under the same key: made in place, not kept.
    fs::create_directories(folder);
    runFfmpegCommand(withOutFolder(args, folder));
    return;
  }
  fs::create_directories(folder);
  // Overwriting lets the same media be made again in a folder that already holds an earlier copy.
  fs::copy(cached / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The paths, sizes and frame rates have to agree with the two encodeHlsRendition calls in
// makeHlsMaster. The bandwidths are fixed text, not measured from the segments.
constexpr std::string_view kHlsMaster =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=1280x720,FRAME-RATE=50.000,CODECS=\"avc1.64001f,mp4a.40.2\"\n"
    "v720/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=640x360,FRAME-RATE=25.000,CODECS=\"avc1.64001e,mp4a.40.2\"\n"
    "v360/index.m3u8\n";

// Encodes one second of test picture and tone as a VOD playlist with its segments. Segment numbers
// start at 0, and makeHlsLive relies on the resulting name seg0.ts.
void encodeHlsRendition(const fs::path& dir, std::string_view size, int rate, std::string_view bitrate) {
  runFfmpegInto(dir, {"-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=" + std::string(size) + ":rate=" + std::to_string(rate) + ":duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=duration=1",
                      "-c:v",
                      "libx264",
                      "-preset",
                      "ultrafast",
                      "-b:v",
                      std::string(bitrate),
                      "-c:a",
                      "aac",
                      "-b:a",
                      "48k",
                      "-f",
                      "hls",
                      "-hls_time",
                      "1",
                      "-hls_playlist_type",
                      "vod",
                      "-hls_segment_filename",
                      "{out}/seg%d.ts",
                      "{out}/index.m3u8"});
}

// Works through the text once, character by character, so the ampersands it adds are not escaped
// again. Single quotes pass unchanged, which means attribute values built with this must stand in
// double quotes.
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void runFfmpeg(const std::vector<std::string>& args) {
  // Kept for the next test when the media comes from ffmpeg's own sources
  // alone and goes to one file, named last: no other argument names a file.
  bool ownSources = !args.empty() && args.back().starts_with('/');
  bool anyInput = false;
  // The last argument is the output and stays out of the scan, which stops at the first argument
  // that rules the cache out.
  for (std::size_t i = 0; ownSources && i + 1 < args.size(); ++i) {
    if (args[i] == "-i") {
      anyInput = true;
      // "-f lavfi" must come directly before "-i". Any option between them sends the command down
      // the direct path, and `i >= 2` keeps the look back inside the list.
      ownSources = i >= 2 && args[i - 2] == "-f" && args[i - 1] == "lavfi";
    }
    // Another absolute path may be an input or a second output, neither of which the cache key or
    // the copy would cover.
    if (args[i].starts_with('/')) ownSources = false;
  }
  if (!ownSources || !anyInput) {
    runFfmpegCommand(args);
    return;
  }
  const fs::path output = args.back();
  std::vector<std::string> named(args.begin(), args.end() - 1);
  // Only the file name stays in the cached command, so /tmp/a/x.mp4 and /tmp/b/x.mp4 share one
  // entry while /tmp/a/y.mp4 gets its own.
  named.push_back(std::string(kOut) + "/" + output.filename().string());
  runFfmpegInto(output.parent_path(), named);
}

std::string makeHlsMaster(const fs::path& folder) {
  const fs::path hls = folder / "hls";
  encodeHlsRendition(hls / "v720", "1280x720", 50, "150k");
  encodeHlsRendition(hls / "v360", "640x360", 25, "60k");
  writeFile(hls / "master.m3u8", std::string(kHlsMaster));
  return "/hls/master.m3u8";
}

std::string makeHlsLive(const fs::path& folder) {
  const fs::path segment = folder / "hls" / "v360" / "seg0.ts";
  // The reference is relative to the playlist in live/, hence the step up to reach the rendition
  // in hls/.
  std::string segmentRef = "../hls/v360/seg0.ts";
  if (!fs::exists(segment)) {
    encodeHlsRendition(folder / "live" / "src", "640x360", 25, "60k");
    segmentRef = "src/seg0.ts";
  }
  // There is no #EXT-X-ENDLIST, and without it an HLS client takes the stream as live and reloads
  // the playlist.
  writeFile(folder / "live" / "index.m3u8",
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.000000,\n" +
                segmentRef + "\n");
  return "/live/index.m3u8";
}

// The three inputs are mapped as two video streams and one audio stream. The numbered bit rates
// follow the order of the maps, so 150k goes to 1280x720 and 60k to 640x360; both sizes share
// adaptation set 0, and the audio is set 1.
std::string makeDashManifest(const fs::path& folder) {
  runFfmpegInto(folder / "dash", {"-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=1280x720:rate=25:duration=1",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=size=640x360:rate=25:duration=1",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=duration=1",
                                  "-map",
                                  "0:v",
                                  "-map",
                                  "1:v",
                                  "-map",
                                  "2:a",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "ultrafast",
                                  "-b:v:0",
                                  "150k",
                                  "-b:v:1",
                                  "60k",
                                  "-c:a",
                                  "aac",
                                  "-b:a",
                                  "128k",
                                  "-f",
                                  "dash",
                                  "-seg_duration",
                                  "1",
                                  "-use_template",
                                  "1",
                                  "-use_timeline",
                                  "0",
                                  "-adaptation_sets",
                                  "id=0,streams=v id=1,streams=a",
                                  "{out}/manifest.mpd"});
  return "/dash/manifest.mpd";
}

std::string makeRssFeed(const fs::path& folder, std::string_view baseURL, std::string_view feedTitle,
                        const std::vector<std::string>& itemTitles) {
  std::vector<FeedItem> items;
  items.reserve(itemTitles.size());
  // Zero seconds means that no duration is declared for the item.
  for (const auto& title : itemTitles) items.push_back({title, 0});
  return makePodcastFeed(folder, baseURL, feedTitle, items);
}

std::string makePodcastFeed(const fs::path& folder, std::string_view baseURL, std::string_view feedTitle,
                            const std::vector<FeedItem>& items) {
  const fs::path feed = folder / "feed";
  fs::create_directories(feed);
  runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-b:a", "32k", (feed / "episode.mp3").string()});
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>" +
      xmlEscape(feedTitle) + "</title><link>" + std::string(baseURL) + "/</link><description>Test</description>\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Counted from 1 and used in both the guid and the enclosure's query, so items differ although
    // they all play the same MP3.
    const std::string n = std::to_string(i + 1);
    xml += "<item><title>" + xmlEscape(items[i].title) + "</title><guid>episode-" + n + "</guid>";
    if (items[i].seconds > 0) {
      const int s = items[i].seconds;
      // For example, 3725 seconds gives 1:02:05: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is
      // 5.
      xml += fmt::format("<itunes:duration>{}:{:02}:{:02}</itunes:duration>", s / 3600, s / 60 % 60, s % 60);
    }
    xml += "<enclosure url=\"" + std::string(baseURL) + "/feed/episode.mp3?n=" + n +
           "\" length=\"4000\" type=\"audio/mpeg\"/></item>\n";
  }
  xml += "</channel></rss>\n";
  writeFile(feed / "feed.xml", xml);
  return "/feed/feed.xml";
}

std::string makeThumbnailJpeg(const fs::path& folder, std::string_view path) {
  // The leading slash has to go, since joining a folder with an absolute path would discard the
  // folder. An empty `path` makes substr throw.
  const fs::path file = folder / std::string(path).substr(1);
  fs::create_directories(file.parent_path());
  runFfmpeg({"-f", "lavfi", "-i", "color=c=0x3366cc:s=320x180", "-frames:v", "1", file.string()});
  return std::string(path);
}

std::string makeMediaPage(const fs::path& folder, std::string_view path, std::string_view title,
                          std::string_view mediaPath, std::string_view posterPath) {
  // Chosen by the ending alone: "/hls/master.m3u8" is declared as HLS, and anything else,
  // including a playlist path with a query, as MP4.
  const std::string type = std::string(mediaPath).ends_with(".m3u8") ? "application/x-mpegURL" : "video/mp4";
  writeFile(folder / std::string(path).substr(1),
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + xmlEscape(title) +
                "</title></head>\n<body><video controls poster=\"" + xmlEscape(posterPath) + "\"><source src=\"" +
                xmlEscape(mediaPath) + "\" type=\"" + type + "\"></video></body></html>\n");
  return std::string(path);
}

std::string makeProgressiveMp4(const fs::path& folder, std::string_view path, int seconds, int kbitPerSecond) {
  const fs::path file = folder / std::string(path).substr(1);
  fs::create_directories(file.parent_path());
  // One value serves as target, maximum and buffer size, so the encoder cannot stray far from it.
  // With 800 for 10 seconds, video and the 48k audio come to about 848 * 10 / 8 = 1060 kB. The
  // faststart flag puts the index before the media data, so a player can begin before the transfer
  // ends.
  const std::string rate = std::to_string(kbitPerSecond) + "k";
  // Noise does not compress, so the size follows the bit rate.
  runFfmpeg({"-f",         "lavfi",
             "-i",         "testsrc2=size=320x180:rate=25:duration=" + std::to_string(seconds),
             "-f",         "lavfi",
             "-i",         "sine=duration=" + std::to_string(seconds),
             "-vf",        "noise=alls=60:allf=t",
             "-c:v",       "libx264",
             "-preset",    "ultrafast",
             "-b:v",       rate,
             "-maxrate",   rate,
             "-bufsize",   rate,
             "-c:a",       "aac",
             "-b:a",       "48k",
             "-movflags",  "+faststart",
             file.string()});
  return std::string(path);
}

}  // namespace kavrin::testing
