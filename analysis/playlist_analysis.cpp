/*
 * Turns a playlist link into a MediaInfo with its entries by running yt-dlp in flat mode, which
 * lists a playlist without downloading it. resolvePlaylistMediaInfo leads: for each candidate
 * address it asks for one JSON document of the whole list, and if that leaves it without entries
 * it streams one JSON line per entry. A separate title run follows only when the payload names
 * none. The runs share the analysis slot in AnalysisToolRuns and the caller's cancel token, which
 * is checked again between steps. An empty optional means there is nothing to show, whether
 * through cancel, failure or an empty list.
 */
#include "analysis/playlist_analysis.h"

#include <atomic>
#include <unordered_set>

#include "analysis/analysis_slot.h"
#include "analysis/media_info_from_payload.h"
#include "analysis/playlist_entries.h"
#include "analysis/playlist_links.h"
#include "base/process_line_writer.h"
#include "base/run_tool.h"
#include "base/tools.h"
#include "media/audio_metadata.h"
#include "media/payload_checks.h"
#include "media/quality_labels.h"
#include "media/source_errors.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// The link is appended last and unchanged, so each caller puts it through linkMayReachTool before
// building the arguments.
std::vector<std::string> ytDlpArgs(const ToolLocator& tools, const CancelToken& parent,
                                   std::initializer_list<std::string_view> fixed, std::string_view link) {
  std::vector<std::string> args(fixed.begin(), fixed.end());
  for (auto& a : ytDlpJSRuntimeArgs(tools, parent).args) args.push_back(std::move(a));
  args.emplace_back(link);
  return args;
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes) {
    if (text.starts_with(p)) return true;
  }
  return false;
}

}  // namespace

std::string playlistAnalysisProgressText(std::int64_t count) {
  if (count == 1) return "1 Eintrag erkannt";
  return std::to_string(count) + " Einträge erkannt";
}

Json playlistAnalysisProgressPayload(std::int64_t count) {
  return recordToJson(PlaylistAnalysisProgress{count, playlistAnalysisProgressText(count)});
}

void emitPlaylistAnalysisProgress(const EventEmitter& events, std::int64_t count) {
  // Without a listener the JSON payload is not even built, and a count of zero or less is never
  // announced.
  if (count <= 0 || !events.listening()) return;
  events.emitEvent(kPlaylistAnalysisProgressEvent, playlistAnalysisProgressPayload(count));
}

// `output` is filled through the reference rather than the result, so a caller can still read what
// the tool printed when the run itself failed. A refused link gives an error before anything is
// started.
std::expected<ToolOutput, Error> runFlatPlaylistProbe(const AnalysisToolRuns& runs, const std::string& executable,
                                                      std::string_view link, std::string& output,
                                                      const CancelToken& parent) {
  if (!linkMayReachTool(link)) return std::unexpected(Error(std::string(kInvalidLinkMessage)));
  return runAnalysisCommandCombinedOutput(
      runs.slot, runs.seams, executable,
      ytDlpArgs(runs.tools, parent,
                {"--ignore-config", "--no-plugin-dirs", "--skip-download", "--flat-playlist", "--dump-single-json"},
                link),
      output, parent);
}

std::optional<mediaProbePayload> probePlaylistPayload(const AnalysisToolRuns& runs, std::string_view link,
                                                      const CancelToken& parent) {
  std::string target(trimView(link));
  if (target.empty()) return std::nullopt;
  if (std::string canonical = canonicalPlaylistURL(target); !canonical.empty()) target = std::move(canonical);
  // Checked on the final target, since the canonical address may just have replaced the caller's
  // link.
  if (!linkMayReachTool(target) || parent.done()) return std::nullopt;
  auto exe = runs.tools.toolExecutable("yt-dlp", parent);
  if (!exe) return std::nullopt;
  std::string output;
  const auto ran = runFlatPlaylistProbe(runs, *exe, target, output, parent);
  // Cancel is tested before the output is looked at, so the partial text of a canceled run is
  // never parsed.
  if (parent.done() || analysisRunCanceled(ran)) return std::nullopt;
  // A failed run that printed something still goes to the parser; only a failure without output
  // ends here.
  if (!ran && output.empty()) return std::nullopt;
  return parseMediaProbePayload(output);
}

std::optional<std::string> probePlaylistTitle(const AnalysisToolRuns& runs, std::string_view link,
                                              const CancelToken& parent) {
  std::string_view target = trimView(link);
  if (!linkMayReachTool(target) || parent.done()) return std::nullopt;
  auto exe = runs.tools.toolExecutable("yt-dlp", parent);
  if (!exe) return std::nullopt;
  // The second template costs another run of the tool and is tried only if the first left no
  // usable line. Item 1 alone is requested, since one entry is enough to print the playlist's
  // name.
  for (std::string_view tmpl : {"%(playlist_title|playlist|title|)s", "%(playlist|playlist_title|title|)s"}) {
    std::string output;
    const auto ran =
        runAnalysisCommandCombinedOutput(runs.slot, runs.seams, *exe,
                                         ytDlpArgs(runs.tools, parent,
                                                   {"--ignore-config", "--no-plugin-dirs", "--skip-download",
                                                    "--flat-playlist", "--playlist-items", "1", "--print", tmpl},
                                                   target),
                                         output, parent);
    if (parent.done() || analysisRunCanceled(ran)) return std::nullopt;
    if (!ran && output.empty()) continue;
    std::string_view rest = output;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      std::string_view line = trimView(rest.substr(0, nl));
      // On the last line `nl` is npos: substr(0, npos) above took the whole remainder, and the
      // empty view set here ends the loop.
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      // The output is combined, so the tool's messages can stand before the title. A bare address
      // is no title either.
      if (line.empty() || isToolMessageLine(line) || startsWithAny(line, {"http://", "https://"})) continue;
      return std::string(line);
    }
  }
  return std::nullopt;
}

// `position` counts from 1. An entry without a title shows its page address instead. Source and
// Webpage are assigned after fillPlaylistEntryMedia, so the values chosen here are the ones that
// stay.
PlaylistEntry streamedPlaylistEntry(const mediaProbePayload& payload, std::int64_t position) {
  const std::string webpage = derivePlayableWebpage(nullptr, payload);
  PlaylistEntry entry = playlistEntryEpisodeMetadata(nullptr, position, payload.playlist_count, payload);
  std::string_view title = trimView(payload.title);
  entry.Title = title.empty() ? webpage : std::string(title);
  fillPlaylistEntryMedia(entry, payload);
  entry.Source = probeSource(payload);
  if (entry.Source.empty()) entry.Source = playlistEntrySourceFromURL(webpage);
  entry.Webpage = webpage;
  return entry;
}

std::optional<std::vector<PlaylistEntry>> probePlaylistEntries(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                               std::string_view link, const CancelToken& parent) {
  std::string_view target = trimView(link);
  if (!linkMayReachTool(target) || parent.done()) return std::nullopt;
  auto exe = runs.tools.toolExecutable("yt-dlp", parent);
  if (!exe || parent.done()) return std::nullopt;

  // Bound to the analysis: its cancel, also one that strikes before the
  // registration below, ends the listing.
  CancelSource run(parent, playlistListingTimeout(runs.seams));
  // One handle to stop this run, shared by the line handler, the writer's failure handler and the
  // slot registration.
  const auto canceller = run.canceller();
  // No lock guards the entries or the seen pages: the line handler fills them while this thread
  // waits in runTool, and they are read here only after lines.finish().
  std::vector<PlaylistEntry> entries;
  std::unordered_set<std::string> seenPages;
  std::atomic<bool> writerFailed{false};

  // Runs on the reader of the child's output while this thread waits.
  ProcessLineWriter lines(
      [&](std::string_view raw) {
        if (parent.done()) {
          canceller();
          return;
        }
        std::string_view line = trimView(raw);
        // Data lines only: the tool's messages and anything else are not.
        if (!line.starts_with('{')) return;
        auto payload = decodeMediaProbePayloadText(line);
        if (!payload) return;
        std::string webpage = derivePlayableWebpage(nullptr, *payload);
        // The insert both tests and records the page. Lines for pages A, A, B keep two entries at
        // positions 1 and 2, so positions have no gaps.
        if (webpage.empty() || !seenPages.insert(webpage).second) return;
        entries.push_back(streamedPlaylistEntry(*payload, static_cast<std::int64_t>(entries.size()) + 1));
        emitPlaylistAnalysisProgress(events, static_cast<std::int64_t>(entries.size()));
      },
      [&] {
        writerFailed = true;
        canceller();
      });

  auto ran = runTool(
      {.program = *exe,
       .args = ytDlpArgs(runs.tools, parent,
                         {"--ignore-config", "--no-plugin-dirs", "--skip-download", "--flat-playlist", "--dump-json"},
                         target),
       .token = run.token(),
       .env = kavrinToolEnv(),
       .out = StreamTarget::writer(lines),
       .err = StreamTarget::null(),
       .hold = [&](std::function<void()>) -> std::shared_ptr<void> {
         // The registration lets the slot cancel this run, and lasts as long as the returned
         // pointer is held.
         return std::make_shared<AnalysisSlotRegistration>(runs.slot, canceller);
       }});
  const bool finishFailed = lines.finish().has_value();
  // Read before run.cancel(), so that call cannot be mistaken for a cancel or timeout of the
  // listing.
  const CancelReason reason = run.token().reason();
  run.cancel();
  // A canceled or timed-out listing is dropped whole, even with entries collected. Any other tool
  // failure falls through and keeps the entries read so far.
  if (reason != CancelReason::None || parent.done() || writerFailed || finishFailed ||
      (!ran && isCanceledOrTimedOut(ran.error()))) {
    return std::nullopt;
  }
  if (entries.empty()) return std::nullopt;
  const auto count = static_cast<std::int64_t>(entries.size());
  // Only missing counts are filled: with 12 entries kept, a count of 0 becomes 12, while one of 40
  // stays 40.
  for (auto& entry : entries) {
    if (entry.PlaylistCount <= 0) entry.PlaylistCount = count;
  }
  return entries;
}

std::optional<MediaInfo> resolvePlaylistMediaInfo(const AnalysisToolRuns& runs, const EventEmitter& events,
                                                  std::string_view link, const CancelToken& parent) {
  const std::string canonical = canonicalPlaylistURL(link);
  if (canonical.empty()) return std::nullopt;

  std::optional<mediaProbePayload> payload;
  std::vector<PlaylistEntry> entries;
  const std::vector<std::string> candidates = playlistCandidateURLs(canonical);
  // Payload and entries may come from different candidates, as each step runs only while its part
  // is missing. If the first address yields only streamed entries, the second is still asked for a
  // payload, and the loop ends early once both are there.
  for (const std::string& candidate : candidates) {
    if (parent.done()) return std::nullopt;
    if (!payload) {
      payload = probePlaylistPayload(runs, candidate, parent);
      if (payload) {
        // The listing's own entries replace what an earlier streamed run found.
        if (auto listed = buildPlaylistEntries(*payload); !listed.empty()) {
          entries = std::move(listed);
          emitPlaylistAnalysisProgress(events, static_cast<std::int64_t>(entries.size()));
        }
      }
    }
    if (entries.empty()) {
      if (auto streamed = probePlaylistEntries(runs, events, candidate, parent)) entries = std::move(*streamed);
    }
    if (payload && !entries.empty()) break;
  }
  // Entries are required, a payload is not: without one, the title, source and thumbnail come from
  // the fallbacks below.
  if (entries.empty() || parent.done()) return std::nullopt;

  std::string title = playlistTitleFromPayload(payload.value_or(mediaProbePayload{}));
  if (title.empty()) {
    for (const std::string& candidate : candidates) {
      if (auto probed = probePlaylistTitle(runs, candidate, parent); probed && !trimView(*probed).empty()) {
        title = std::move(*probed);
        break;
      }
      if (parent.done()) return std::nullopt;
    }
  }
  if (title.empty()) title = "Playlist " + extractPlaylistID(canonical);

  MediaInfo info;
  info.Title = title;
  info.PlaylistTitle = title;
  if (payload) {
    info.Source = probeSource(*payload);
    info.Extractor = std::string(trimView(payload->extractor));
    info.Thumbnail = std::string(trimView(payload->thumbnail));
  }
  if (info.Source.empty()) info.Source = fallbackSourceFromURL(canonical);
  // front() is valid because an empty list returned above. This and the count must be read before
  // the entries are moved into `info`.
  if (info.Thumbnail.empty()) info.Thumbnail = entries.front().Thumbnail;
  info.Webpage = canonical;
  info.IsPlaylist = true;
  info.PlaylistCount = static_cast<std::int64_t>(entries.size());
  info.Entries = std::move(entries);
  return info;
}

}  // namespace kavrin
