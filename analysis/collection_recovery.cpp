/*
 * Rebuilds an incomplete collection from two views of it. The flat listing fixes the number and
 * order of the episodes, and an index from entry keys to listing positions ties the detailed
 * entries to it. Positions left open go to the single operation one after the other, and gaps in
 * the metadata are filled from the listing. The checks run before the first single analysis, so an
 * inconsistent listing costs no further tool runs. Cancellation is asked for again around each
 * slow step.
 */
#include "analysis/collection_recovery.h"

#include <map>
#include <optional>
#include <unordered_map>

#include "analysis/analysis_runner.h"
#include "analysis/title_text.h"
#include "base/tools.h"
#include "media/payload_checks.h"
#include "media/source_errors.h"
#include "text/name_cleaners.h"
#include "text/unicode_text.h"

namespace kavrin {

bool mediathekCollectionNeedsRecovery(const mediaProbePayload& payload) {
  if (!payloadLooksLikePlaylist(payload) || payloadIsORFONMultiVideo(payload)) return false;
  if (!isKnownMediathekPayload(nullptr, payload)) return false;
  // A playlist_count of 0 means that nothing was declared and cannot trigger this; 5 entries with
  // a count of 10 do.
  if (static_cast<std::int64_t>(payload.entries.size()) < payload.playlist_count) return true;
  for (const auto& entry : payload.entries) {
    if (derivePlayableWebpage(&payload, entry).empty()) return true;
  }
  return false;
}

// The prefixes keep ids and addresses apart in the one index they share, so an id that reads like
// an address cannot match a page.
std::vector<std::string> collectionEntryKeys(const mediaProbePayload& parent, const mediaProbePayload& entry) {
  std::vector<std::string> keys;
  std::string_view id = trimView(entry.id);
  if (!id.empty()) keys.push_back("id:" + std::string(id));
  std::string webpage = derivePlayableWebpage(&parent, entry);
  if (!webpage.empty()) keys.push_back("url:" + webpage);
  return keys;
}

LinkAnalysisResult recoverMediathekCollection(std::string_view link, const CollectionListingOperation& listing,
                                              const CollectionSingleOperation& single,
                                              const CollectionCanceledTest& canceled,
                                              const mediaProbePayload& detailed) {
  // An empty test function counts as never cancelled.
  auto isCanceled = [&] { return canceled && canceled(); };
  // Every failure: nothing to report after a cancellation (the caller says
  // "Analyse abgebrochen."), otherwise COLLECTION_INCOMPLETE with the reason.
  auto fail = [&](std::string_view detail) {
    LinkAnalysisResult out;
    // Asked again here, so that a step that failed because of the cancellation is not reported as
    // an incomplete collection.
    if (!isCanceled()) out.sourceError = sourceErrorForCode(link, kErrCollectionIncomplete, detail);
    return out;
  };

  if (isCanceled()) return fail(kRecoveryCanceled);

  LinkAnalysisResult listed = listing ? listing(std::string(link)) : LinkAnalysisResult{};
  // Refers into `listed`, which therefore has to stay unchanged until the entries are built.
  const mediaProbePayload& flat = listed.payload;
  if (!listed.usable || !payloadLooksLikePlaylist(flat) || flat.entries.empty() || isCanceled()) {
    return fail(kRecoveryListingFailed);
  }
  const auto n = static_cast<std::int64_t>(flat.entries.size());

  // A count of 0 is not compared. Otherwise both declared counts must equal the listed entries: 25
  // declared and 24 listed is refused. Fewer detailed entries are the normal case, more of them
  // are a contradiction.
  if ((flat.playlist_count > 0 && flat.playlist_count != n) ||
      (detailed.playlist_count > 0 && detailed.playlist_count != n) ||
      static_cast<std::int64_t>(detailed.entries.size()) > n) {
    return fail(kRecoveryCountChanged);
  }

  std::unordered_map<std::string, std::size_t> index;
  std::vector<std::string> webpages;
  webpages.reserve(flat.entries.size());
  for (std::size_t i = 0; i < flat.entries.size(); ++i) {
    const auto& entry = flat.entries[i];
    std::string webpage = derivePlayableWebpage(&flat, entry);
    if (webpage.empty()) return fail(kRecoveryEntryWithoutAddress);
    // Both keys of an entry lead to the same position. A key that is already taken means two
    // episodes share an id or a page, and a match by it would be ambiguous.
    for (auto& key : collectionEntryKeys(flat, entry)) {
      if (!index.emplace(std::move(key), i).second) return fail(kRecoveryDuplicateEntries);
    }
    webpages.push_back(std::move(webpage));
  }

  // The pointers stay valid because `detailed` is neither changed nor copied before they are used.
  std::map<std::size_t, const mediaProbePayload*> detailedAt;
  for (const auto& entry : detailed.entries) {
    // An entry without a page is passed over, not refused; its position stays open and is analysed
    // on its own below.
    if (derivePlayableWebpage(&detailed, entry).empty()) continue;
    std::optional<std::size_t> position;
    for (const auto& key : collectionEntryKeys(detailed, entry)) {
      auto found = index.find(key);
      if (found == index.end()) continue;
      // One known key is enough, but two must agree: id "ep3" at position 2 with the page of "ep5"
      // at position 4 is refused.
      if (position && *position != found->second) return fail(kRecoveryContradictingIdentity);
      position = found->second;
    }
    if (!position) return fail(kRecoveryEntryMissing);
    if (!detailedAt.emplace(*position, &entry).second) return fail(kRecoveryMatchedTwice);
  }

  std::vector<mediaProbePayload> built;
  built.reserve(flat.entries.size());
  for (std::size_t i = 0; i < flat.entries.size(); ++i) {
    const mediaProbePayload& listedEntry = flat.entries[i];
    const std::string& webpage = webpages[i];
    if (isCanceled()) return fail(kRecoveryCanceled);

    mediaProbePayload entry;
    if (auto found = detailedAt.find(i); found != detailedAt.end()) {
      entry = *found->second;
    } else {
      LinkAnalysisResult answer = single ? single(webpage) : LinkAnalysisResult{};
      // Asked before the answer is looked at, so an analysis that was broken off is not recorded
      // as a failure of the episode.
      if (isCanceled()) return fail(kRecoveryCanceled);
      if (answer.usable && !answer.sourceError) {
        // The ids are compared only when both sides have one. A playlist in place of an episode is
        // refused in any case.
        if ((!listedEntry.id.empty() && !answer.payload.id.empty() && listedEntry.id != answer.payload.id) ||
            payloadLooksLikePlaylist(answer.payload)) {
          return fail(kRecoveryWrongItem);
        }
        entry = std::move(answer.payload);
      } else {
        // One failed episode does not end the recovery: it keeps its place with the listing's
        // data, so the collection still has n entries.
        entry = listedEntry;
        entry.EntryError =
            answer.sourceError ? *answer.sourceError : ClassifySourceError(webpage, kRecoveryEpisodeFailed);
      }
    }

    // The entry's own values come first and the listing fills the gaps.
    entry.id = firstCleanedMetadata({entry.id, listedEntry.id});
    entry.title = firstCleanedMetadata({entry.title, listedEntry.title});
    entry.webpage_url = firstCleanedMetadata({entry.webpage_url, webpage});
    entry.thumbnail = firstCleanedMetadata({entry.thumbnail, listedEntry.thumbnail});

    // Read from the listing's title, because the detailed title may lack the number: "Folge 12"
    // gives 12, "Der Fall 12" names no episode. Numbers already above 0 are kept.
    SeasonAndEpisode numbers = seasonAndEpisodeFromText(listedEntry.title);
    if (numbers.hasSeason && entry.season_number <= 0) entry.season_number = numbers.season;
    if (numbers.hasEpisode && entry.episode_number <= 0) entry.episode_number = numbers.episode;

    // Set for all entries, since an episode analysed on its own does not know its place in the
    // collection.
    entry.playlist_index = static_cast<std::int64_t>(i) + 1;
    entry.playlist_count = n;
    built.push_back(std::move(entry));
  }

  // A series that every analysed episode agrees on (up to case) is given to
  // the failed episodes that have none.
  std::string common;
  bool agreed = true;
  for (const auto& entry : built) {
    std::string series = collapseWhiteSpace(entry.series);
    if (series.empty()) {
      // Failed episodes without a series have no say; a successful one without a series ends the
      // agreement.
      if (entry.EntryError) continue;
      agreed = false;
      break;
    }
    if (common.empty()) {
      common = series;
    } else if (equalFoldText(series, common)) {
      const std::string pair[] = {common, series};
      common = bestDisplayCasedLabel(pair);
    } else {
      agreed = false;
      break;
    }
  }
  if (agreed && !common.empty()) {
    for (auto& entry : built) {
      if (entry.EntryError && trimView(entry.series).empty()) entry.series = common;
    }
  }

  LinkAnalysisResult out;
  // Title and other collection data come from the detailed analysis; only the entries and their
  // count are replaced.
  out.payload = detailed;
  out.payload.entries = std::move(built);
  out.payload.playlist_count = n;
  out.usable = true;
  return out;
}

std::vector<std::string> completeMediathekListingArgs(std::string_view link,
                                                      const std::vector<std::string>& runtimeArgs) {
  // The first two options keep the user's configuration and plug-ins out of the run, so the output
  // has the expected form.
  std::vector<std::string> args = {"--ignore-config", "--no-plugin-dirs", "--skip-download", "--flat-playlist",
                                   "--dump-single-json"};
  args.insert(args.end(), runtimeArgs.begin(), runtimeArgs.end());
  args.emplace_back(link);
  return args;
}

LinkAnalysisResult probeCompleteMediathekListing(const AnalysisToolRuns& runs, std::string_view link,
                                                 const CancelToken& parent) {
  // The link becomes the last plain argument of the command, so text that yt-dlp could read as an
  // option must be stopped here. Each early return is an unusable result, which
  // recoverMediathekCollection turns into a failed listing or, after a cancellation, into an empty
  // answer.
  if (!linkMayReachTool(link) || parent.done()) return {};
  auto executable = runs.tools.toolExecutable("yt-dlp", parent);
  if (!executable || parent.done()) return {};
  std::string output;
  const auto ran = runAnalysisCommandCombinedOutput(
      runs.slot, runs.seams, *executable,
      completeMediathekListingArgs(link, ytDlpJSRuntimeArgs(runs.tools, parent).args), output, parent);
  // A failed run is refused even if it printed JSON.
  if (!ran || parent.done()) return {};
  auto payload = parseMediaProbePayload(output);
  if (!payload) return {};
  LinkAnalysisResult out;
  out.payload = std::move(*payload);
  out.usable = true;
  return out;
}

}  // namespace kavrin
