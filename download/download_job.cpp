#include "download/download_job.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "analysis/link_analysis.h"
#include "base/clean_path.h"
#include "base/debug_log.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/process_line_writer.h"
#include "base/run_tool.h"
#include "base/unique_fd.h"
#include "base/tools.h"
#include "download/download_args.h"
#include "platform/files/file_error.h"
#include "download/finished_run_record.h"
#include "download/frame_prefetch.h"
#include "download/request_payload.h"
#include "download/job_thumbnails.h"
#include "download/library_metadata.h"
#include "download/mp4_compatibility.h"
#include "download/name_limit.h"
#include "download/output_names.h"
#include "download/output_pattern.h"
#include "download/planned_output.h"
#include "download/progress_events.h"
#include "download/progress_lines.h"
#include "download/progress_output.h"
#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "download/staged_video_check.h"
#include "download/run_control.h"
#include "download/saved_queue.h"
#include "download/staging.h"
#include "download/storage_failures.h"
#include "download/true_audio_names.h"
#include "library/download_targets.h"
#include "library/file_identity.h"
#include "library/sidecar_thumbnails.h"
#include "media/payload_checks.h"
#include "media/requested_quality.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

// The source error codes of the re-probe that end the job; any other probe
// failure lets it download without a payload.
constexpr SourceErrorCode kAnalysisStopCodes[] = {
    kErrGeoBlocked,           kErrDRMProtected,         kErrAgeRestricted,
    kErrContentPrivate,       kErrContentRemoved,       kErrYouTubeBotCheck,
    kErrCollectionIncomplete, kErrComponentUnavailable, kErrYouTubeChannelNoVideos,
};

// A job refused before its tool ran.
DownloadResult plainResult(std::string_view message, std::string outputDir = {}) {
  return downloadResultOf(DownloadOutcome::failed, std::string(message), std::move(outputDir));
}

// The target folder could not be made: the drive's cause in words and
// what to do (the page translates it); the system's own words go to the
// debug log, never into the message.
DownloadResult targetFolderNotMade(const Error& error, std::string_view consequence) {
  appendDebugAnalysisLog("Zielordner konnte nicht erstellt werden: " + error.message());
  const int err = error.systemErrno();
  if (err == ENOTDIR || err == EEXIST || err == ENOENT) {
    return plainResult(
        fmt::format("Der Zielordner konnte nicht erstellt werden: Ein Teil seines Pfads ist eine Datei "
                    "oder fehlt; {}. Wähle einen anderen Zielordner.",
                    consequence));
  }
  const Error worded = wordedDriveFailure(error, consequence);
  if (worded.has(ErrorKind::worded))
    return plainResult("Der Zielordner konnte nicht erstellt werden. " + worded.message());
  return plainResult("Zielordner konnte nicht erstellt werden: " + error.message());
}

// The job's staging folder, in the system's temporary folder, could not be
// made: the cause in words and what to do, the system's own words in the
// debug log. A text of ours (a staging folder replaced meanwhile) stays.
DownloadResult stagingFolderNotMade(const Error& error, std::string_view consequence, std::string outputDir) {
  appendDebugAnalysisLog("Temporärer Download-Ordner konnte nicht erstellt werden: " + error.message());
  const int err = error.systemErrno();
  if (err == 0) {
    return plainResult("Temporärer Download-Ordner konnte nicht erstellt werden: " + error.message(),
                       std::move(outputDir));
  }
  if (err == ENOSPC || err == EDQUOT) {
    return plainResult(fmt::format("Der temporäre Download-Ordner konnte nicht erstellt werden. Das Laufwerk des "
                                   "temporären Ordners ist voll; {}. Gib Speicherplatz frei und versuche es dann "
                                   "erneut.",
                                   consequence),
                       std::move(outputDir));
  }
  return plainResult(fmt::format("Der temporäre Download-Ordner konnte nicht erstellt werden; {}. Prüfe den "
                                 "temporären Ordner des Systems (TMPDIR) und versuche es dann erneut.",
                                 consequence),
                     std::move(outputDir));
}

// What an earlier attempt left in its staging folder could not be removed
// (the folder is not made afresh over it): the cause in words and what to
// do, the system's own words in the debug log.
DownloadResult stagingLeftoversKept(const Error& error) {
  appendDebugAnalysisLog("Reste des letzten Download-Versuchs konnten nicht entfernt werden: " + error.message());
  return downloadResultOf(DownloadOutcome::failed,
                          "Die Reste des letzten Download-Versuchs konnten nicht entfernt werden; der Download wurde "
                          "nicht gestartet. Prüfe den temporären Ordner des Systems (TMPDIR) und versuche es dann "
                          "erneut.");
}

// A job refused for its link; the page words the refusal itself.
DownloadResult refusedLink(std::string_view message, LinkRefusal refusal) {
  DownloadResult result = plainResult(message);
  result.refusal = refusal;
  return result;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The request as the job takes it: the target folder resolved, and the
// link without the tool's internal fragment (a queue saved before the
// analysis dropped it would write it into the file's tags).
void takeJobRequest(DownloadJob& job) {
  job.targetDir = resolveDownloadTargetDirectory(job.request.targetDir);
  job.request.url = withoutToolLinkDecorations(job.request.url);
  job.link = std::string(trimView(job.request.url));
}

// The request a job plans from, with its name fields normalised; the
// refusal of one no job runs. `asSent` is the request as taken, `targetDir`
// its resolved target folder.
std::expected<DownloadRequest, DownloadResult> checkedJobRequest(const DownloadRequest& asSent,
                                                                 std::string_view targetDir) {
  // A path cannot hold a NUL: the system would see only the part before it
  // and the job would make and fill a folder the user never named.
  if (asSent.targetDir.find('\0') != std::string::npos) return std::unexpected(plainResult(kTargetFolderNulText));
  if (trimView(asSent.url).empty()) return std::unexpected(plainResult(kBlankSourceText));
  if (std::string refused = classifyDirectURLInput(asSent.url); !refused.empty()) {
    return std::unexpected(refusedLink(refused, LinkRefusal::invalid));
  }
  if (auto valid = validateOutputPattern(asSent.pattern); !valid) {
    return std::unexpected(plainResult(valid.error().message()));
  }
  // A relative folder would name a folder under whatever the program's
  // working folder happens to be ("~/Videos" a folder literally named "~").
  if (!targetDir.empty() && !targetDir.starts_with('/')) return std::unexpected(plainResult(kRelativeTargetFolderText));
  // Names and tags are derived from the values as the page sent them (the
  // filename preview derives its name from the same ones): cleaning a title
  // first would turn "Folge 1: Intro" into an artist "Folge 1" and a title
  // "Intro".
  return normalizeDownloadRequestFilenameFields(resolveDownloadFilenameOptions(asSent), asSent);
}

// Why a job cannot succeed, learnt before its tool runs: a source error,
// or else a refused link.
struct JobRefusal {
  std::optional<SourceErrorInfo> sourceError;
  std::string message;
  LinkRefusal refusal = LinkRefusal::none;
};

// The payload a job names and tags its file from: the one the page's
// analysis sent with the request, else the source's own from a re-probe
// through `peers`; nothing where that probe fails in a way the job goes on
// from. The refusal where the probe shows the job cannot succeed.
std::expected<std::optional<mediaProbePayload>, JobRefusal> jobPayload(const DownloadJobPeers& peers,
                                                                       const DownloadRequest& asSent,
                                                                       std::string_view link,
                                                                       const CancelToken& token) {
  if (auto prepared = downloadPreparationPayload(asSent)) return prepared;
  const auto sourceError = [&](SourceErrorCode code, std::string_view text) {
    return std::unexpected(JobRefusal{.sourceError = sourceErrorForCode(std::string(link), code, text)});
  };
  // The re-probe holds the analysis slot while it runs (CancelAnalysis
  // stops it) and ends with the job's context (a cancel, a pause, a close).
  LinkAnalysisResult probe = peers.analyseLink(link, token);
  if (probe.usable) {
    if (payloadContainsUnsupportedLive(probe.payload)) {
      return std::unexpected(JobRefusal{.message = std::string(kLiveUnsupportedText), .refusal = LinkRefusal::live});
    }
    if (anyFormat(probe.payload, &formatHasDRM) && !anyFormat(probe.payload, &formatLooksLikeDownloadableMedia)) {
      return sourceError(kErrDRMProtected, kDRMOnlyFormatsText);
    }
    // The re-check validates the source; the request still names the file.
    return requestNamedPayload(asSent, std::move(probe.payload));
  }
  if (probe.drmOnlyFormats) return sourceError(kErrDRMProtected, kDRMOnlyFormatsText);
  if (probe.sourceError && std::find(std::begin(kAnalysisStopCodes), std::end(kAnalysisStopCodes),
                                     probe.sourceError->Code) != std::end(kAnalysisStopCodes)) {
    return std::unexpected(JobRefusal{.sourceError = probe.sourceError});
  }
  if (!token.done() && !probe.sourceUnreachable && peers.printsUnsupportedLive(link, token)) {
    return std::unexpected(JobRefusal{.message = std::string(kLiveUnsupportedText), .refusal = LinkRefusal::live});
  }
  // A probe that timed out on a busy machine, or failed for another reason
  // that does not stop the job: a titled request names the file as it would
  // after a quick probe, not by whatever the tool calls the source.
  if (!trimView(asSent.title).empty()) return requestNamedPayload(asSent, {});
  return std::nullopt;
}

// The job's output lines as they arrive on the tool's two streams.
class OutputCollector {
 public:
  OutputCollector() { lines_.reserve(64); }
  void keep(std::string_view line) {
    const std::string_view trimmed = trimView(line);
    if (trimmed.empty()) return;
    std::lock_guard lock(mu_);
    lines_.emplace_back(trimmed);
  }
  std::string text() {
    std::lock_guard lock(mu_);
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out.push_back('\n');
      out += lines_[i];
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The actions that end every job, in reverse order of their registration:
// the tool's process registration, the child's context, the settled result,
// the run's stop marks, the target reservation, the run registration and
// the staging folder (kept exactly when the run ended paused).
struct JobExit {
  DownloadRuns& runs;
  std::int64_t jobId;
  std::shared_ptr<DownloadStaging> staging;
  std::shared_ptr<DownloadProgressEmitter> emitter;
  std::function<void()> releaseTarget;
  std::string runToken;
  std::optional<CancelSource> child;
  bool running = false;
  bool done = false;
  bool keepMedia = false;  // the job's finished media stays for its next run

  DownloadResult finish(DownloadResult result) {
    result = runActions(std::move(result), true);
    return result;
  }
  ~JobExit() {
    if (!done) (void)runActions(DownloadResult{}, false);
  }

 private:
  DownloadResult runActions(DownloadResult result, bool settle) {
    done = true;
    if (running) runs.clearRunning(jobId);                                   // g
    if (child) child->cancel();                                               // f
    if (settle && emitter) result = emitter->settleResult(std::move(result), std::nullopt).result;  // e
    // Known before the folder's release signal tells a close that the job has ended.
    if (settle) runs.noteQueueJobResult(jobId, result);
    // Before the run leaves the registry, so a page that waits for it finds
    // it either under way or ended.
    if (settle) runs.rememberRunResult(jobId, runToken, result);
    if (jobId != 0) runs.clearCancellation(jobId, runToken);                 // d
    if (releaseTarget) releaseTarget();                                       // c
    // Whoever waits for this run sees it gone, with or without a result:
    // leaving the registry and releasing the folder wake them.
    if (emitter) runs.endDownloadProgressRun(jobId, emitter);                // b
    runs.releaseDownloadStaging(jobId, staging, terminalPhaseOf(emitter) == kPhasePaused || keepMedia);  // a
    return result;
  }
};

}  // namespace

std::optional<DownloadResult> DownloadJob::cancelCheck(const std::string& outputDir) const {
  if (finishing) return std::nullopt;
  auto [result, stopped] = parts.runs.canceledDownloadResult(request.jobId, runToken, outputDir);
  if (!stopped) return std::nullopt;
  return result;
}

void DownloadJob::sendEvent(DownloadPhase phase, DownloadStatus status, std::string_view detail,
                            std::string_view historyEntry, std::optional<double> progress, bool indeterminate) const {
  DownloadProgressEvent event;
  event.phase = phase;
  event.status = status;
  event.detail = detail;
  event.historyEntry = historyEntry;
  event.indeterminate = indeterminate;
  if (progress) {
    event.progress = *progress;
    event.progressKnown = true;
  }
  emitter->emit(std::move(event));
}

DownloadResult DownloadJob::failWithSourceError(std::optional<SourceErrorInfo> error,
                                                const std::string& outputDir) const {
  if (auto stopped = cancelCheck(outputDir)) return *stopped;
  SourceErrorInfo info = error ? *error : ClassifySourceError(link, "");
  tracker->finish(DownloadPhase::failed, 0);
  DownloadProgressEvent event;
  event.phase = DownloadPhase::failed;
  event.status = DownloadStatus::failed;
  event.detail = info.Message;
  event.historyEntry = "Download fehlgeschlagen";
  event.sourceError = info;
  emitter->emit(std::move(event));
  DownloadResult result = downloadResultOf(DownloadOutcome::failed, info.Message, outputDir);
  result.sourceError = std::move(info);
  return result;
}

// The source's description a run that got to its post-processing left in
// the job's kept staging folder, read through the folder's own handle.
std::optional<std::string> keptSourceInfoText(const DownloadJob& job) {
  constexpr off_t kLimit = 64 << 20;
  auto folder = job.staging->openedFolder();
  if (!folder) return std::nullopt;
  const std::string name(kSourceInfoName);
  auto bytes = readSmallFileAt(folder->handle->get(), name, name, kLimit);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

std::optional<Json> keptSourceInfo(const DownloadJob& job) {
  const std::optional<std::string> text = keptSourceInfoText(job);
  if (!text) return std::nullopt;
  Json info = parseJsonText(*text);
  if (!info.is_object()) return std::nullopt;
  return info;
}

namespace {

// The finished files of an earlier run in the job's kept staging folder
// are published as a finished run's are; nothing when the folder holds no
// finished run.
std::optional<DownloadResult> publishKeptDownload(DownloadJob& job) {
  if (job.staging->path.empty()) return std::nullopt;
  if (!job.staging->validate() || !readFinishedRunRecord(job)) return std::nullopt;
  const std::int64_t jobId = job.request.jobId;
  if (job.targetDir.empty()) return plainResult(kNoTargetFolderText);
  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  if (auto made = makeFolders(job.targetDir, 0755); !made) {
    return targetFolderNotMade(made.error(), "die fertige Datei bleibt erhalten");
  }
  auto stagingDir = job.staging->directory(jobId);
  if (!stagingDir) {
    return stagingFolderNotMade(stagingDir.error(), "die fertige Datei bleibt erhalten", job.targetDir);
  }
  job.stagingDir = *stagingDir;
  auto ffmpeg = job.parts.tools.toolExecutable("ffmpeg", job.childToken);
  if (!ffmpeg) {
    return job.failWithSourceError(componentUnavailableSourceError(job.link, "ffmpeg", ffmpeg.error().message()),
                                   job.targetDir);
  }
  job.ffmpegFolder = folderOf(*ffmpeg);
  job.jsRuntimeArgs = ytDlpJSRuntimeArgs(job.parts.tools, job.childToken).args;
  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  return completeDownloadJob(job, DownloadRunOutcome{});
}

// A kept folder whose media is complete but not yet finished (its run was
// paused, closed or failed during the post-processing): the tool finishes
// it from the source's kept description, and the source is not asked, so
// the download survives a source that has gone meanwhile. False where
// nothing complete was kept: the job then asks the source.
bool resumeKeptMedia(DownloadJob& job, const DownloadRequest& asSent) {
  if (job.staging->path.empty() || !job.parts.runs.stagingHoldsMedia(job.staging)) return false;
  if (!job.staging->validate()) return false;
  const std::optional<Json> info = keptSourceInfo(job);
  if (!info) return false;
  std::optional<mediaProbePayload> described = decodeMediaProbePayload(*info);
  if (!described) return false;
  // The names come from the same values as in the run that kept the media,
  // so the tool finds its files under them.
  if (auto prepared = downloadPreparationPayload(asSent)) {
    job.payload = std::move(*prepared);
  } else {
    job.payload = requestNamedPayload(asSent, std::move(*described));
  }
  job.hasPayload = true;
  job.sourceInfoFile = cleanPath(job.staging->path) + "/" + std::string(kSourceInfoName);
  return true;
}

// Steps 4 to 9: the request checked and made the job's own, and the tool
// found. `asSent` keeps the request as the page sent it.
std::optional<DownloadResult> checkJobRequest(DownloadJob& job, JobExit& exit, DownloadRequest& asSent) {
  const DownloadJobParts& parts = job.parts;

  // Checked again with the others below; here, before a folder the user
  // never named is reserved.
  if (job.request.targetDir.find('\0') != std::string::npos) return plainResult(kTargetFolderNulText);

  // Target folder, reserved against library renames while the job runs.
  takeJobRequest(job);
  exit.releaseTarget = parts.peers.reserveTarget(job.targetDir);
  job.tracker = std::make_shared<DownloadProgressTracker>(job.request.mode, isORFONVideoURL(job.request.url));

  if (auto stopped = job.cancelCheck({})) return *stopped;

  asSent = job.request;
  auto checked = checkedJobRequest(asSent, job.targetDir);
  if (!checked) return checked.error();
  job.request = std::move(*checked);

  job.sendEvent(DownloadPhase::preparing, DownloadStatus::loading, "Download wird vorbereitet …",
                "Download-Vorbereitung gestartet", std::nullopt, true);

  if (auto stopped = job.cancelCheck({})) return *stopped;
  // The checks of a fresh process run side by side. yt-dlp's and ffmpeg's
  // go on beside the job's own run, which needs their files only (see
  // runJobTool); ffprobe's is the job's own probe of its file. A stopped
  // job takes the checks nobody else waits for along.
  static constexpr std::string_view kJobTools[] = {"yt-dlp", "ffmpeg", "deno"};
  parts.tools.startToolChecks(kJobTools, job.childToken);
  auto ytdlp = parts.tools.uncheckedToolExecutable("yt-dlp");
  if (!ytdlp) {
    return job.failWithSourceError(componentUnavailableSourceError(job.link, "yt-dlp", ytdlp.error().message()), {});
  }
  job.ytdlp = *ytdlp;
  return std::nullopt;
}

// Step 10: the payload the page's analysis sent with the request, else the
// re-probe's; a probe that shows the job cannot succeed ends it.
std::optional<DownloadResult> takeJobPayload(DownloadJob& job, const DownloadRequest& asSent) {
  if (auto stopped = job.cancelCheck({})) return *stopped;
  auto payload = jobPayload(job.parts.peers, asSent, job.link, job.childToken);
  if (!payload) {
    if (payload.error().sourceError) return job.failWithSourceError(payload.error().sourceError, {});
    return refusedLink(payload.error().message, payload.error().refusal);
  }
  if (*payload) {
    job.payload = std::move(**payload);
    job.hasPayload = true;
  }
  return std::nullopt;
}

// Steps 11 and 12: the target and staging folders made, ffmpeg found.
// Answers ffmpeg's path, or the result that ends the job.
std::expected<std::string, DownloadResult> prepareJobFolders(DownloadJob& job) {
  const std::int64_t jobId = job.request.jobId;
  if (auto stopped = job.cancelCheck({})) return std::unexpected(*stopped);
  job.request = withEffectiveLibraryMetadata(job.hasPayload, job.request, job.payload);

  if (job.targetDir.empty()) return std::unexpected(plainResult(kNoTargetFolderText));
  if (auto stopped = job.cancelCheck(job.targetDir)) return std::unexpected(*stopped);
  if (auto made = makeFolders(job.targetDir, 0755); !made) {
    return std::unexpected(targetFolderNotMade(made.error(), "der Download wurde nicht gestartet"));
  }
  if (auto stopped = job.cancelCheck(job.targetDir)) return std::unexpected(*stopped);
  auto stagingDir = job.staging->directory(jobId);
  if (!stagingDir) {
    return std::unexpected(
        stagingFolderNotMade(stagingDir.error(), "der Download wurde nicht gestartet", job.targetDir));
  }
  job.stagingDir = *stagingDir;

  auto ffmpeg = job.parts.tools.uncheckedToolExecutable("ffmpeg");
  if (!ffmpeg) {
    return std::unexpected(job.failWithSourceError(
        componentUnavailableSourceError(job.link, "ffmpeg", ffmpeg.error().message()), job.targetDir));
  }
  job.ffmpegFolder = folderOf(*ffmpeg);
  if (auto stopped = job.cancelCheck(job.targetDir)) return std::unexpected(*stopped);
  job.jsRuntimeArgs = ytDlpJSRuntimeArgs(job.parts.tools, job.childToken).args;
  return *ffmpeg;
}

// Step 13: the argument list, with the names and the thumbnail address the
// completion needs.
downloadArgsPlan planJobArgs(DownloadJob& job, const std::string& ffmpeg, const MP4CompatibilityArgs& compatibility) {
  downloadArgsInput in;
  in.request = job.request;
  in.hasPayload = job.hasPayload;
  in.payload = job.payload;
  in.targetDir = job.targetDir;
  in.stagingDir = job.stagingDir;
  in.ffmpegPath = ffmpeg;
  in.jsRuntimeArgs = job.jsRuntimeArgs;
  in.compatibilityArgs = compatibility.args;
  in.nameMax = folderNameMax(job.stagingDir);
  in.targetNameMax = folderNameMax(job.targetDir);
  in.formatIdBytes = jobFormatIdBytes(job.request, job.payload);
  in.sourceInfoFile = job.sourceInfoFile;
  downloadArgsPlan plan = buildDownloadArgs(in);
  job.multiPart = !plan.partTemplate.empty();
  job.compatibilityArgCount = compatibility.args.size();
  job.verifiedRecord = compatibility.record;
  job.thumbnailURL = downloadThumbnailURL(job.request, job.payload);
  return plan;
}

// How the tool's run ended, as the completion reads it: the tool's own
// failure with the line writers' joined error, and whether the child's
// context was cancelled.
DownloadRunOutcome toolRunOutcome(const std::optional<Error>& failure, std::vector<std::string> writerErrors,
                                  const CancelToken& childToken) {
  DownloadRunOutcome outcome;
  if (!writerErrors.empty()) {
    std::string joined;
    for (const auto& e : writerErrors) joined += (joined.empty() ? "" : "\n") + e;
    outcome.writerError = joined;
  }
  if (failure || outcome.writerError) {
    std::string text = failure ? failure->message() : std::string();
    if (outcome.writerError) text += (text.empty() ? "" : "\n") + *outcome.writerError;
    outcome.runError = text;
  }
  outcome.contextCanceled = childToken.reason() == CancelReason::Canceled;
  return outcome;
}

// The tool's own failure in runTool's answer. When the child's context ended
// the run, the answer is the context's error with the tool's failure as its
// cause: none when the tool had ended well, the start's refusal when
// nothing started.
std::optional<Error> ownToolFailure(const std::expected<ToolOutput, Error>& ran) {
  if (ran) return std::nullopt;
  const Error& error = ran.error();
  if (error.code() == ErrorKind::canceled || error.code() == ErrorKind::timedOut) {
    if (const Error* cause = error.cause()) return *cause;
    return std::nullopt;
  }
  return error;
}

// The entry that already holds the name the job would publish, learnt
// before anything is transferred; empty when there is none or the name
// cannot be learnt so. A name the request fixes is looked up at once; one
// the tool completes (the height it picks) is asked of the tool without
// downloading. A broadcaster multi-part job is named by its joined file.
std::string presentOutputBeforeTransfer(DownloadJob& job, const downloadArgsPlan& plan,
                                        const MP4CompatibilityArgs& compatibility) {
  std::string_view nameTemplate = plan.outputTemplate;
  if (job.multiPart) {
    nameTemplate = plan.partTemplate;
    if (const auto colon = nameTemplate.find(':'); colon != std::string_view::npos) {
      nameTemplate = nameTemplate.substr(colon + 1);
    }
  }
  std::vector<std::string> env = kavrinToolEnv();
  env.insert(env.end(), compatibility.env.begin(), compatibility.env.end());
  if (literalTemplateBase(nameTemplate)) {
    // An audio file whose label is its kept stream's own rate may be there
    // under another label than the requested one.
    std::string present = presentOutputBeforeDownload(nameTemplate, job.request, job.targetDir);
    if (present.empty()) present = presentOutputUnderKeptAudioLabel(job, plan.args, env);
    return present;
  }
  const std::string extension = finalOutputExtension(job.request);
  if (job.multiPart || extension.empty()) return {};
  // Where nothing in the folder could have the name, the tool need not be
  // asked: most jobs find no such file, and asking costs a look at the source.
  if (!folderMayHoldOutput(plan.outputTemplate, job.targetDir, extension)) return {};
  const std::optional<std::string> base = askPlannedOutputBase(job.ytdlp, plan.args, env, job.childToken);
  if (!base) return {};
  return presentOutputNamed(*base, job.request, job.targetDir);
}

// Steps 14 to 18: the tool's run under the job's child context, its output
// lines read as they come, then the job's completion.
DownloadResult runJobTool(DownloadJob& job, JobExit& exit, const downloadArgsPlan& plan,
                          const MP4CompatibilityArgs& compatibility, const std::string& ffmpeg) {
  DownloadRuns& runs = job.parts.runs;
  const std::int64_t jobId = job.request.jobId;
  CancelSource& child = *exit.child;

  // Declared before the line readers, so it outlives them.
  FramePrefetch prefetch(!isAudioDownloadMode(job.request.mode) && !job.multiPart && job.thumbnailURL.empty(), ffmpeg,
                         job.stagingDir, job.childToken);
  job.framePrefetch = &prefetch;
  // The video check of the finished files, for a video job whose files no
  // plug-in checks: started once the tool names them, beside its exit.
  const bool checksVideo = !isAudioDownloadMode(job.request.mode) && !job.multiPart && compatibility.args.empty();
  StagedVideoCheck videoCheck(checksVideo, job.parts.tools.uncheckedToolExecutable("ffprobe").value_or(""),
                              job.stagingDir, job.childToken);
  job.videoCheck = &videoCheck;
  OutputCollector collector;
  const std::function<void(std::string_view)> keep = [&collector](std::string_view line) { collector.keep(line); };
  DownloadProgressEmitter& emitter = *job.emitter;
  DownloadProgressTracker& tracker = *job.tracker;
  // From the tool's post-processing on, the staging folder holds the job's
  // complete media: no close may throw it away.
  std::atomic<bool> holdsMedia{false};
  const auto onLine = [&emitter, &tracker, &keep, &prefetch, &videoCheck, &holdsMedia, &job,
                       &child](std::string_view line) {
    if (auto noAudio = parseSelectedFormatHasNoAudio(trimToolText(line))) {
      if (*noAudio && !job.selectedWithoutAudio.exchange(true)) child.cancel();
      return;
    }
    handleScannedDownloadLine(emitter, tracker, line, keep);
    const DownloadPhase phase = tracker.currentPhase();
    prefetch.observe(line, phase);
    videoCheck.observe(line, phase);
    if (phase == DownloadPhase::postprocessing && !holdsMedia.exchange(true)) {
      job.parts.runs.noteStagingHoldsMedia(job.staging);
    }
  };
  // A line over the writer's limit stops the tool.
  ProcessLineWriter stdoutLines(onLine, [&child] { child.cancel(); });
  ProcessLineWriter stderrLines(onLine, [&child] { child.cancel(); });

  std::vector<std::string> env = kavrinToolEnv();
  env.insert(env.end(), compatibility.env.begin(), compatibility.env.end());
  ToolRun run{
      .program = job.ytdlp,
      .args = plan.args,
      .token = child.token(),
      .env = std::move(env),
      .waitDelay = std::chrono::seconds(1),
      .out = StreamTarget::writer(stdoutLines),
      .err = StreamTarget::writer(stderrLines),
      // A pause or cancel from here on ends the job's child context, and
      // with it the tool's whole process group (a pause keeps the partial
      // files in the staging folder for the next run); one that came first
      // lets nothing start. The registration stays until the job ends, so a
      // stop while the run is completed still ends the completion's steps.
      .hold = [&](const std::function<void()>& /*thisRunOnly*/) -> std::shared_ptr<void> {
        runs.setRunning(jobId, child.canceller());
        exit.running = true;
        if (runs.wasCanceled(jobId, job.runToken)) child.cancel();
        return nullptr;
      },
      .started =
          [&] {
            if (job.request.smokeAudioCommand) job.request.smokeAudioCommand(plan.args);
            job.sendEvent(DownloadPhase::preparing, DownloadStatus::loading, "Übertragung wird gestartet …",
                          "yt-dlp gestartet", std::nullopt, true);
          },
  };
  // The run serves as the check of yt-dlp and ffmpeg where none is known
  // yet (a fresh process): their checks go on beside it, and one that fails
  // ends the run (a broken tool may hang) and names the tool. A run that
  // fails waits for both checks, so a broken tool is never reported as the
  // source's failure.
  std::optional<SourceErrorInfo> brokenTool;
  CancelSource checksWanted(job.childToken);
  std::thread toolChecks([&job, &brokenTool, &child, wanted = checksWanted.token()] {
    for (const char* tool : {"yt-dlp", "ffmpeg"}) {
      auto checked = job.parts.tools.toolExecutable(tool, wanted);
      if (wanted.done()) return;
      if (!checked) {
        brokenTool = componentUnavailableSourceError(job.link, tool, checked.error().message());
        child.cancel();
        return;
      }
    }
  });
  job.startTime = std::chrono::system_clock::now() - std::chrono::seconds(5);
  const std::expected<ToolOutput, Error> ran = runTool(run);
  const std::optional<Error> failure = ownToolFailure(ran);
  if (!failure || job.childToken.done()) checksWanted.cancel();
  toolChecks.join();
  if (brokenTool) {
    job.framePrefetch = nullptr;
    job.videoCheck = nullptr;
    return job.failWithSourceError(brokenTool, job.targetDir);
  }
  if (failure && failure->code() == CommandErrorKind::NotStarted) {
    job.framePrefetch = nullptr;
    job.videoCheck = nullptr;
    return job.failWithSourceError(componentUnavailableSourceError(job.link, "yt-dlp", failure->message()),
                                   job.targetDir);
  }

  std::vector<std::string> writerErrors;
  if (auto e = stdoutLines.finish()) writerErrors.push_back(*e);
  if (auto e = stderrLines.finish()) writerErrors.push_back(*e);
  const DownloadRunOutcome outcome = toolRunOutcome(failure, std::move(writerErrors), job.childToken);
  job.output = collector.text();
  DownloadResult result = completeDownloadJob(job, outcome);
  job.framePrefetch = nullptr;
  job.videoCheck = nullptr;
  return result;
}

// Steps 4 to 18 of a job whose staging folder and run are taken.
DownloadResult runDownloadJob(DownloadJob& job, JobExit& exit) {
  DownloadRequest asSent;
  if (auto ended = checkJobRequest(job, exit, asSent)) return *ended;

  // A folder this job kept with its finished files (their publishing failed
  // or was cut short): they are published now, the tool does not run again.
  if (auto kept = publishKeptDownload(job)) return *kept;

  if (!resumeKeptMedia(job, asSent)) {
    if (auto ended = takeJobPayload(job, asSent)) return *ended;
  }
  const std::expected<std::string, DownloadResult> ffmpeg = prepareJobFolders(job);
  if (!ffmpeg) return ffmpeg.error();

  auto compatibility = platformMP4DownloadArgs(job.parts.seams, job.stagingDir, job.request);
  if (!compatibility) {
    return job.failWithSourceError(quickTimeSourceError(job.link, compatibility.error().message()), job.targetDir);
  }
  const downloadArgsPlan plan = planJobArgs(job, *ffmpeg, *compatibility);

  // A name that is taken and may not be numbered: the transfer would only
  // be thrown away.
  if (!numberingAllowed(job.request)) {
    if (std::string present = presentOutputBeforeTransfer(job, plan, *compatibility); !present.empty()) {
      // A folder or link there is no file to skip for: the job says what
      // holds the name.
      if (auto taken = nonFileAtTargetName(job.link, present)) return job.failWithSourceError(*taken, job.targetDir);
      job.files.push_back({present, findSidecarThumbnail(present)});
      return finishSkippedJob(job);
    }
  }

  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  return runJobTool(job, exit, plan, *compatibility, *ffmpeg);
}

}  // namespace

DownloadResult downloadMedia(const DownloadJobParts& parts, DownloadRequest request) {
  DownloadRuns& runs = parts.runs;
  auto staging = runs.acquireDownloadStaging(request);
  if (!staging) {
    // A job refused because the program is closing is paused with the
    // others; it runs again after the next start.
    if (isDownloadsClosingError(staging.error())) {
      return downloadResultOf(DownloadOutcome::paused, std::string(kDownloadClosingResultText));
    }
    if (staging.error().systemErrno() != 0) return stagingLeftoversKept(staging.error());
    return downloadResultOf(DownloadOutcome::failed, staging.error().message());
  }
  const std::int64_t jobId = request.jobId;
  runs.noteQueueJobRun(request);
  auto emitter = runs.beginDownloadProgressRun(jobId, request.runToken);
  JobExit exit{runs, jobId, *staging, emitter, {}, emitter->runToken()};

  DownloadJob job{.parts = parts, .request = std::move(request)};
  job.staging = *staging;
  job.emitter = emitter;
  job.runToken = emitter->runToken();
  // The job's context from its first step on, so a pause or cancel ends
  // at once whatever the job waits for (a tool's check, the re-probe), not
  // only the tool's run; a stop that came first ends it before anything.
  exit.child.emplace(job.staging->ctx.token());
  job.childToken = exit.child->token();
  runs.setRunning(jobId, exit.child->canceller());
  exit.running = true;
  if (runs.wasCanceled(jobId, job.runToken)) exit.child->cancel();
  DownloadResult result = runDownloadJob(job, exit);
  // A job that fails before its tool finished, with complete media in its
  // folder (kept from an earlier run, or post-processed in this one), keeps
  // them: they are published when the job runs again, or go when the user
  // removes the job. Not so where another run cannot help (a source refused
  // as it is); a finished run's failures decide for themselves.
  const bool mendable = !result.sourceError || result.sourceError->Retryable;
  if (result.outcome == DownloadOutcome::failed && mendable && !job.finishing && runs.stagingHoldsMedia(job.staging)) {
    job.keepStagedMedia = true;
  }
  exit.keepMedia = job.keepStagedMedia;
  return exit.finish(std::move(result));
}

std::expected<preparedDownloadArgs, Error> prepareDownloadArgs(const DownloadJobParts& parts, DownloadRequest request,
                                                               std::string_view stagingDir) {
  DownloadJob job{.parts = parts, .request = std::move(request)};
  takeJobRequest(job);
  const DownloadRequest asSent = job.request;
  auto checked = checkedJobRequest(asSent, job.targetDir);
  if (!checked) return std::unexpected(Error(checked.error().message));
  job.request = std::move(*checked);
  auto payload = jobPayload(parts.peers, asSent, job.link, job.childToken);
  if (!payload) {
    const JobRefusal& refused = payload.error();
    return std::unexpected(Error(refused.sourceError ? refused.sourceError->Message : refused.message));
  }
  if (*payload) {
    job.payload = std::move(**payload);
    job.hasPayload = true;
  }
  job.request = withEffectiveLibraryMetadata(job.hasPayload, job.request, job.payload);
  if (job.targetDir.empty()) return std::unexpected(Error(std::string(kNoTargetFolderText)));
  job.stagingDir = std::string(stagingDir);
  auto ffmpeg = parts.tools.toolExecutable("ffmpeg");
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  job.jsRuntimeArgs = ytDlpJSRuntimeArgs(parts.tools).args;
  auto compatibility = platformMP4DownloadArgs(parts.seams, job.stagingDir, job.request);
  if (!compatibility) return std::unexpected(compatibility.error());
  preparedDownloadArgs out;
  out.plan = planJobArgs(job, *ffmpeg, *compatibility);
  out.env = std::move(compatibility->env);
  out.request = std::move(job.request);
  out.targetDir = std::move(job.targetDir);
  return out;
}

std::function<void()> LibraryAndAnalysisPeers::reserveTarget(std::string_view folder) const {
  return reserveActiveDownloadTarget(&library_, folder);
}

LinkAnalysisResult LibraryAndAnalysisPeers::analyseLink(std::string_view link, const CancelToken& ctx) const {
  return probeMediaPayloadDetailed(analysis_, link, true, ctx);
}

bool LibraryAndAnalysisPeers::printsUnsupportedLive(std::string_view link, const CancelToken& ctx) const {
  return probePrintedUnsupportedLive(analysis_, link, ctx);
}

}  // namespace kavrin
