/*
 * Turns a link into a yt-dlp command line, runs it in the analysis slot and sorts the joined
 * output into a usable payload, a classified source error or an answer with nothing to report. The
 * payload probe comes first; depending on what it parsed, it hands over to the collection
 * recovery, which calls it back for single pages, or to the format listing. The live check runs
 * the payload probe and then, unless that has settled the matter, the printed one. The probes test
 * for cancellation after each tool run, so that a stopped run is not taken for a failing source.
 */
#include "analysis/link_analysis.h"

#include <algorithm>

#include "analysis/analysis_runner.h"
#include "analysis/collection_recovery.h"
#include "analysis/log_quote.h"
#include "base/debug_log.h"
#include "base/tools.h"
#include "media/payload_checks.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// The two vectors must be different objects, since inserting a vector's own range into itself is
// undefined.
void appendArgs(std::vector<std::string>& out, const std::vector<std::string>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Leaves usable false and the payload empty. Without an argument the result carries no error
// either, which callers read as nothing to report.
LinkAnalysisResult notUsable(std::optional<SourceErrorInfo> error = std::nullopt) {
  LinkAnalysisResult result;
  result.sourceError = std::move(error);
  return result;
}

}  // namespace

// The mode is tested first, so in single-item mode the provider is not looked up at all.
bool payloadProbeListsFlat(std::string_view link, bool singleOnly) {
  return !singleOnly && DetectSourceProvider(trimView(link)) == kProviderGeneric;
}

std::vector<std::string> linkAnalysisArgs(std::string_view link, bool singleOnly,
                                          const std::vector<std::string>& runtimeArgs) {
  // Configuration files and plugin folders on the machine are left out, so they cannot change the
  // output that the parser reads.
  std::vector<std::string> args = {"--ignore-config", "--no-plugin-dirs", "--skip-download"};
  if (payloadProbeListsFlat(link, singleOnly)) args.emplace_back("--flat-playlist");
  args.emplace_back("--dump-single-json");
  appendArgs(args, runtimeArgs);
  if (singleOnly) args.emplace_back("--no-playlist");
  args.emplace_back(link);
  return args;
}

std::vector<std::string> formatListingProbeArgs(std::string_view link, const std::vector<std::string>& runtimeArgs) {
  // With -F yt-dlp prints a table of formats and no JSON, so the caller only classifies this
  // output as text.
  std::vector<std::string> args = {"--ignore-config", "--no-plugin-dirs", "--skip-download", "-F", "--no-playlist"};
  appendArgs(args, runtimeArgs);
  args.emplace_back(link);
  return args;
}

std::vector<std::string> printedLiveProbeArgs(std::string_view link, const std::vector<std::string>& runtimeArgs) {
  // The empty default after the bar makes a missing field print as "live_status=" and not as
  // yt-dlp's placeholder NA. The names before the equals signs are the prefixes
  // printedOutputIndicatesUnsupportedLive searches for, so both places must change together. A
  // playlist is judged by its first item.
  std::vector<std::string> args = {"--ignore-config",  "--no-plugin-dirs",
                                   "--skip-download",  "--no-warnings",
                                   "--playlist-items", "1",
                                   "--print",          "live_status=%(live_status|)s",
                                   "--print",          "is_live=%(is_live|)s"};
  appendArgs(args, runtimeArgs);
  args.emplace_back(link);
  return args;
}

LinkAnalysisResult probeMediaPayloadDetailed(const AnalysisToolRuns& runs, std::string_view rawLink, bool singleOnly,
                                             const CancelToken& parent) {
  const std::string link(trimView(rawLink));
  appendDebugAnalysisLog("probeMediaPayloadDetailed start url=" + quoteForLog(link) +
                         " singleOnly=" + std::string(boolForLog(singleOnly)));
  if (!linkMayReachTool(link)) return notUsable();

  // The analysis's own run serves as yt-dlp's check: it starts with the tool's
  // file while the version check (started with the analysis) runs beside
  // it, so a fresh process pays for one start of the tool, not two in a
  // row. Only a failed run waits for the check, to tell a broken or
  // missing tool from a failing source.
  auto exe = runs.tools.uncheckedToolExecutable("yt-dlp");
  if (!exe) return notUsable(componentUnavailableSourceError(link, "yt-dlp", exe.error().message()));
  const auto args = linkAnalysisArgs(link, singleOnly, ytDlpJSRuntimeArgs(runs.tools, parent).args);
  std::string output;
  auto ran = runAnalysisCommandCombinedOutput(runs.slot, runs.seams, *exe, args, output, parent);
  // A cancelled run says nothing about the tool, so it skips the check and leaves at the
  // cancellation test below.
  if (!ran && !parent.done() && !analysisRunCanceled(ran)) {
    auto checked = runs.tools.toolExecutable("yt-dlp", parent);
    // This has to come before the test of the check's result: a check cut short by cancellation
    // must not be shown as a missing component.
    if (parent.done()) return notUsable();
    if (!checked) return notUsable(componentUnavailableSourceError(link, "yt-dlp", checked.error().message()));
    // The first file failed its check; the one that passed answers.
    if (*checked != *exe) {
      // The second run starts with an empty buffer, so the first file's error text cannot be
      // classified as the source's answer. If the check names the same file, the first output is
      // kept and judged below.
      output.clear();
      ran = runAnalysisCommandCombinedOutput(runs.slot, runs.seams, *checked, args, output, parent);
    }
  }
  appendDebugAnalysisLog("probeMediaPayloadDetailed command err=" + errorForLog(analysisRunErrorText(ran)) +
                         " outputBytes=" + std::to_string(output.size()));
  if (parent.done() || analysisRunCanceled(ran)) return notUsable();

  // Built even after a successful run, because the DRM and unavailable branches below also need
  // details to show.
  const std::string failureText = sourceErrorTechnicalDetails(output, analysisRunErrorText(ran));
  if (!ran && output.empty()) return notUsable(ClassifySourceError(link, failureText));

  // The exit status does not decide yet: a failed run may still have printed a complete payload,
  // which is judged further down.
  std::optional<mediaProbePayload> payload = parseMediaProbePayload(output);
  appendDebugAnalysisLog("probeMediaPayloadDetailed parse ok=" + std::string(boolForLog(payload.has_value())));
  if (!payload) {
    LinkAnalysisResult failed = notUsable(ClassifySourceError(link, failureText));
    // Set only for a failed run, so that sourceIsUnsupportedLive can spare its second run.
    failed.sourceUnreachable = !ran && toolTextShows(output, ToolTextSign::sourceUnreachable);
    return failed;
  }

  if (!singleOnly && mediathekCollectionNeedsRecovery(*payload)) {
    // The single-page callback passes true for singleOnly, which skips this branch in the nested
    // call and so keeps the recovery from starting itself again. The callbacks hold references to
    // runs and parent, so they must not outlive this call.
    return recoverMediathekCollection(
        link,
        [&runs, &parent](const std::string& listed) { return probeCompleteMediathekListing(runs, listed, parent); },
        [&runs, &parent](const std::string& webpage) { return probeMediaPayloadDetailed(runs, webpage, true, parent); },
        [&parent] { return parent.done(); }, *payload);
  }

  // One downloadable format is enough to go on, even if others are protected.
  if (anyFormat(*payload, formatHasDRM) && !anyFormat(*payload, formatLooksLikeDownloadableMedia)) {
    return notUsable(sourceErrorForCode(link, kErrDRMProtected, failureText));
  }
  if (payloadNeedsYouTubeDRMProbe(link, *payload)) {
    if (auto listed = probeYouTubeFormatListingForDRM(runs, link, parent)) return notUsable(std::move(listed));
    // The listing reports a cancellation as "nothing found"; the payload
    // must not then pass as a finished analysis.
    if (parent.done()) return notUsable();
  }
  // A failed run with a payload is refused only if its text names a known error. With exit code 1,
  // a bot check after the JSON is refused, while an unrecognised error line leaves the payload
  // usable.
  if (!ran) {
    SourceErrorInfo classified = ClassifySourceError(link, failureText);
    if (classified.Code != kErrUnknownSource) return notUsable(std::move(classified));
  }
  if (payloadLooksUnavailableForURL(link, *payload)) return notUsable(ClassifySourceError(link, failureText));

  appendDebugAnalysisLog("probeMediaPayloadDetailed success title=" + quoteForLog(payload->title) + " extractor=" +
                         quoteForLog(payload->extractor) + " formats=" + std::to_string(payload->formats.size()));
  LinkAnalysisResult result;
  // The log line above reads the title and the format count, so it must stay ahead of this move.
  result.payload = std::move(*payload);
  result.usable = true;
  return result;
}

std::optional<SourceErrorInfo> probeYouTubeFormatListingForDRM(const AnalysisToolRuns& runs, std::string_view rawLink,
                                                               const CancelToken& parent) {
  const std::string link(trimView(rawLink));
  appendDebugAnalysisLog("probeYouTubeFormatListingForDRM start url=" + link);
  if (!linkMayReachTool(link) || !isYouTubeLikeURL(link)) return std::nullopt;

  auto exe = runs.tools.toolExecutable("yt-dlp", parent);
  if (parent.done()) return std::nullopt;
  if (!exe) return componentUnavailableSourceError(link, "yt-dlp", exe.error().message());

  std::string output;
  const auto ran = runAnalysisCommandCombinedOutput(
      runs.slot, runs.seams, *exe, formatListingProbeArgs(link, ytDlpJSRuntimeArgs(runs.tools, parent).args), output,
      parent);
  appendDebugAnalysisLog("probeYouTubeFormatListingForDRM command err=" + errorForLog(analysisRunErrorText(ran)) +
                         " outputBytes=" + std::to_string(output.size()));
  if (parent.done() || analysisRunCanceled(ran)) return std::nullopt;

  SourceErrorInfo classified =
      ClassifySourceError(link, sourceErrorTechnicalDetails(output, analysisRunErrorText(ran)));
  // No finding needs both a successful run and unrecognised text. A listing that fails with
  // unrecognised text is returned as an unknown source error, and the payload probe then refuses
  // the link.
  if (ran && classified.Code == kErrUnknownSource) {
    appendDebugAnalysisLog("probeYouTubeFormatListingForDRM no-match");
    return std::nullopt;
  }
  appendDebugAnalysisLog("probeYouTubeFormatListingForDRM matched source error=" +
                         quoteForLog(sourceErrorCodeWord(classified.Code)));
  return classified;
}

bool printedOutputIndicatesUnsupportedLive(std::string_view output) {
  // Lowering the whole output first lets "LIVE_STATUS=" and yt-dlp's "True" match the lower-case
  // words below.
  const std::string lower = toLowerText(output);
  std::string_view rest = lower;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = trimView(rest.substr(0, nl));
    // A last line without a line break leaves rest empty and so ends the loop after it has been
    // read.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.starts_with("live_status=")) {
      // 12 is the length of "live_status=", as 8 is that of "is_live=" below. From "live_status=
      // post_live" the trimmed value is "post_live". A value such as "was_live" does not match,
      // and the search goes on with the next line.
      std::string_view value = trimView(line.substr(12));
      if (value == "is_live" || value == "post_live" || value == "is_upcoming") return true;
    } else if (line.starts_with("is_live=")) {
      std::string_view value = trimView(line.substr(8));
      if (value == "1" || value == "yes" || value == "true") return true;
    }
  }
  return false;
}

bool probePrintedUnsupportedLive(const AnalysisToolRuns& runs, std::string_view rawLink, const CancelToken& parent) {
  const std::string link(trimView(rawLink));
  if (!linkMayReachTool(link)) return false;
  auto exe = runs.tools.toolExecutable("yt-dlp", parent);
  // A missing tool counts as not live here, because a yes or no answer has no room for a component
  // error.
  if (!exe) return false;
  std::string output;
  const auto ran = runAnalysisCommandCombinedOutput(
      runs.slot, runs.seams, *exe, printedLiveProbeArgs(link, ytDlpJSRuntimeArgs(runs.tools, parent).args), output,
      parent);
  if (parent.done() || analysisRunCanceled(ran)) return false;
  // A failed run that printed something is still searched, since the status lines may have come
  // before the failure.
  if (!ran && output.empty()) return false;
  return printedOutputIndicatesUnsupportedLive(output);
}

bool sourceIsUnsupportedLive(const AnalysisToolRuns& runs, std::string_view link, bool singleOnly,
                             const CancelToken& parent) {
  LinkAnalysisResult probe = probeMediaPayloadDetailed(runs, link, singleOnly, parent);
  // A usable payload that does not look live is not the last word; the printed status is still
  // asked.
  if (probe.usable && payloadContainsUnsupportedLive(probe.payload)) return true;
  if (probe.sourceUnreachable) return false;
  return probePrintedUnsupportedLive(runs, link, parent);
}

}  // namespace kavrin
