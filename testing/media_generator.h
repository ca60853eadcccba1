#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::testing {

// Small media made with the real ffmpeg (lavfi testsrc and sine, one second,
// low bit rates) for the analysis tests. Every function writes below
// `folder` and answers the path to request from a server serving `folder`
// (starting with "/"). Failures throw with ffmpeg's message.

// An HLS master playlist with two renditions: 1280x720 at 50 fps and
// 640x360 at 25 fps, both with FRAME-RATE, each a VOD media playlist with
// its end tag.
std::string makeHlsMaster(const std::filesystem::path& folder);

// An HLS media playlist without end tag (a live stream); reuses the 360p
// rendition's segment when makeHlsMaster ran, else encodes one.
std::string makeHlsLive(const std::filesystem::path& folder);

// A DASH manifest with video at 720 and 360 lines and one AAC audio
// representation at 128 kbit/s.
std::string makeDashManifest(const std::filesystem::path& folder);

// An RSS feed titled `feedTitle` whose items carry the given titles, each
// with an MP3 enclosure under `baseURL` (the server's address).
std::string makeRssFeed(const std::filesystem::path& folder, std::string_view baseURL, std::string_view feedTitle,
                        const std::vector<std::string>& itemTitles);

// One item of a podcast feed: its title and, when above 0, the length in
// seconds the feed declares for it (an iTunes duration, H:MM:SS).
struct FeedItem {
  std::string title;
  int seconds = 0;
};

// The same feed from items that may declare their duration; the items'
// enclosures are `baseURL`/feed/episode.mp3?n=1, ?n=2, ... (one small MP3).
std::string makePodcastFeed(const std::filesystem::path& folder, std::string_view baseURL, std::string_view feedTitle,
                            const std::vector<FeedItem>& items);

// A small JPEG (a plain colour) at `path` below `folder`, for pages and
// feeds that name a thumbnail; answers `path`.
std::string makeThumbnailJpeg(const std::filesystem::path& folder, std::string_view path);

// An HTML page at `path` below `folder` with the title `title` and one
// <video> element whose source is `mediaPath` and whose poster is
// `posterPath` (both server paths), as the tool reads a web page with
// embedded media: its thumbnail comes from the poster. Answers `path`.
std::string makeMediaPage(const std::filesystem::path& folder, std::string_view path, std::string_view title,
                          std::string_view mediaPath, std::string_view posterPath);

// A progressive MP4 (H.264 and AAC) of `seconds` at about `kbitPerSecond`,
// for transfers that must take a while behind a throttled server; answers
// `path`.
std::string makeProgressiveMp4(const std::filesystem::path& folder, std::string_view path, int seconds,
                               int kbitPerSecond);

// Runs ffmpeg from the build's tools folder with the given arguments
// (after "-hide_banner -loglevel error -y"); throws on failure.
void runFfmpeg(const std::vector<std::string>& args);

}  // namespace kavrin::testing
