// The end of a download job after its tool has exited: paused, cancelled,
// failed or finished, and for a finished job the publishing of its files
// from the staging folder into the target folder, their verification and
// thumbnails.
#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fmt/format.h>

#include "base/clean_path.h"
#include "base/debug_log.h"
#include "download/download_job.h"
#include "download/failed_run_output.h"
#include "download/final_media.h"
#include "download/finished_run_record.h"
#include "download/frame_prefetch.h"
#include "download/job_thumbnails.h"
#include "download/managed_thumbnails.h"
#include "download/mp4_compatibility.h"
#include "download/name_limit.h"
#include "download/output_pattern.h"
#include "download/progress_events.h"
#include "download/progress_runs.h"
#include "download/progress_tracker.h"
#include "download/run_control.h"
#include "download/staged_publishing.h"
#include "download/staged_video_check.h"
#include "download/staging.h"
#include "download/storage_failures.h"
#include "download/true_audio_names.h"
#include "analysis/link_analysis.h"
#include "library/local_media_probe.h"
#include "library/sidecar_thumbnails.h"
#include "media/ffprobe_payload.h"
#include "media/file_classification.h"
#include "media/quality_labels.h"
#include "media/requested_quality.h"
#include "text/ascii_text.h"
#include "text/unicode_text.h"

namespace kavrin {

namespace {

DownloadResult failAudioOnlySource(DownloadJob& job, std::string_view details);

// Whether any of the staged files has a video stream (cover art is none);
// see stagedFilesHaveVideo. The probe started while the tool ended answers
// where it probed these very files.
bool anyStagedVideo(const DownloadJob& job, const std::vector<std::string>& staged) {
  if (job.videoCheck != nullptr) return job.videoCheck->anyVideo(staged, job.childToken);
  auto ffprobe = job.parts.tools.uncheckedToolExecutable("ffprobe");
  if (!ffprobe) return true;
  return stagedFilesHaveVideo(*ffprobe, staged, job.childToken);
}

DownloadResult resultIn(const DownloadJob& job, DownloadOutcome outcome, std::string_view message) {
  DownloadResult result = downloadResultOf(outcome, std::string(message), job.targetDir);
  if (outcome == DownloadOutcome::completed || outcome == DownloadOutcome::skipped) result.files = job.files;
  return result;
}

struct PublishedFile {
  std::string staged;
  std::string path;
};

// A failed job keeps the files the tool had fully finished (several
// entries of one link): they are published like a finished job's, with the
// thumbnails the tool left beside them; audio files also get the source's
// or their embedded cover. An MP4 is verified first, as a finished job's
// is; one that fails stays out: the failed job's result could not say what
// failed. (A canceled job publishes nothing.)
void publishFinishedFilesOfFailedJob(DownloadJob& job) {
  if (job.multiPart || job.stagingDir.empty()) return;
  if (!job.staging->validate()) return;
  auto stagingFolder = job.staging->openedFolder();
  if (!stagingFolder) return;
  const CancelToken token = job.staging->ctx.token();
  JobNameSet names;
  for (const std::string& staged : finalMediaPathsFromManifest(job.stagingDir, job.stagingDir)) {
    if (job.compatibilityArgCount > 0 &&
        !verifyPlatformMP4Outputs(job.parts.seams, token, {staged}, job.request, job.verifiedRecord)) {
      continue;
    }
    auto published = publishStagedMedia(token, *stagingFolder, staged, job.targetDir, numberingAllowed(job.request));
    if (!published || published->alreadyThere) continue;
    (void)keepStemThumbnailOfSibling(published->path);
    (void)publishStagedThumbnail(staged, published->path);
    addFinalMediaBaseNames(names, {published->path});
  }
  if (names.empty() || !isAudioDownloadMode(job.request.mode)) return;
  (void)ensureMissingThumbnailsFromURL(job.targetDir, names, job.thumbnailURL, token);
  (void)repairMissingJobThumbnails(job.parts.tools, job.targetDir, names, token);
}

// The source's cover fetched once more into a folder of the staging folder
// and given to every published file still without a thumbnail.
int refetchCoverForPublishedFiles(const DownloadJob& job, const std::vector<std::string>& published) {
  // The tool looked for the source's thumbnails in the same run and found
  // none: asking it again would only repeat that (and cost a whole run).
  if (toolTextShows(job.output, ToolTextSign::noSourceThumbnail)) return 0;
  std::vector<std::string> lacking;
  for (const auto& path : published) {
    if (findOwnSidecarThumbnail(path).empty()) lacking.push_back(path);
  }
  if (lacking.empty()) return 0;
  std::string folder = job.stagingDir + "/cover-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return 0;
  const std::string coverTemplate = folder + "/cover.%(ext)s";
  if (!refetchSourceThumbnail(job.ytdlp, job.link, coverTemplate, job.ffmpegFolder, job.jsRuntimeArgs,
                              job.childToken)) {
    return 0;
  }
  int count = 0;
  for (const auto& path : lacking) count += publishStagedThumbnail(coverTemplate, path);
  return count;
}

// The frame taken while the tool post-processed, for the job's one final
// video file when nothing else gave it a thumbnail.
int publishPrefetchedFrame(const DownloadJob& job, const std::vector<std::string>& finals) {
  if (job.framePrefetch == nullptr || finals.size() != 1) return 0;
  const std::string& media = finals.front();
  if (!findOwnSidecarThumbnail(media).empty() || classifyLibraryFile(media).type != LibraryFileType::video) return 0;
  const std::string frame = job.framePrefetch->frame();
  if (frame.empty()) return 0;
  auto thumbs = ensureManagedThumbnailDirectory(parentPath(media));
  if (!thumbs) return 0;
  return publishThumbnailFileNoClobber(frame, *thumbs + "/" + managedThumbnailName(fileNameOf(media), ".jpg")) ? 1 : 0;
}

// What verifying and publishing a finished job's files run under: once the
// job is finishing, no stop interrupts them (a close waits for them within
// its own limit); only the program's end gives up on them.
CancelToken publishToken(const DownloadJob& job) {
  return job.finishing ? job.parts.runs.publishingToken() : job.childToken;
}

// The program is ending and gave the publishing up: the finished media
// stays in the staging folder, which the saved queue names, and the job
// publishes it when it runs again. It ends paused.
DownloadResult keptForNextRun(DownloadJob& job) {
  job.keepStagedMedia = true;
  job.tracker->finish(DownloadPhase::paused, 0);
  job.sendEvent(DownloadPhase::paused, DownloadStatus::paused, "Download pausiert.", "Pausiert vom Nutzer");
  return resultIn(job, DownloadOutcome::paused, "Download pausiert.");
}

bool publishingGivenUp(const DownloadJob& job) { return job.finishing && job.parts.runs.publishingToken().done(); }

// A failure on the way from the staging folder into the target folder: the
// failed event and result of the disk's problem; the finished media stays
// for the next attempt where the user can mend the problem.
DownloadResult failedPublishing(DownloadJob& job, std::string_view what, const Error& error,
                                const std::string& staged) {
  if (publishingGivenUp(job)) return keptForNextRun(job);
  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  struct stat st{};
  const std::uint64_t bytes = ::stat(staged.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const StorageProblem problem = publishingProblem(error, job.targetDir, bytes);
  job.keepStagedMedia = storageProblemKeepsMedia(problem);
  return job.failWithSourceError(storageSourceError(job.link, problem, std::string(what) + error.message()),
                                 job.targetDir);
}

// A failure of the finishing that names no source error: the failed event
// all the same, so the job's last word is not "post-processing".
DownloadResult failedFinishing(DownloadJob& job, std::string_view message) {
  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  job.tracker->finish(DownloadPhase::failed, 0);
  job.sendEvent(DownloadPhase::failed, DownloadStatus::failed, message, "Download fehlgeschlagen");
  return resultIn(job, DownloadOutcome::failed, message);
}

// The final event's text and the result's message; they differ for a
// finished download, whose event line has no full stop.
DownloadResult finishedJob(DownloadJob& job, std::string_view eventText, std::string_view message) {
  if (auto stopped = job.cancelCheck(job.targetDir)) return *stopped;
  job.tracker->finish(DownloadPhase::finished, 100);
  job.sendEvent(DownloadPhase::finished, DownloadStatus::finished, eventText, eventText, 100.0);
  return resultIn(job, DownloadOutcome::completed, message);
}

DownloadResult completeSucceededJob(DownloadJob& job) {
  const std::string& target = job.targetDir;
  double progress = job.tracker->advancePostprocessing(98);
  job.sendEvent(DownloadPhase::postprocessing, DownloadStatus::processing, "Dateien werden nachbearbeitet …",
                "Nachbearbeitung gestartet", progress);
  if (auto stopped = job.cancelCheck(target)) return *stopped;

  // The staging folder must still be the one the job made: a tool that put
  // something else at its path publishes nothing.
  const std::string_view publishFailed =
      job.multiPart ? "ORF-Datei konnte nicht gespeichert werden: " : "Datei konnte nicht gespeichert werden: ";
  if (auto valid = job.staging->validate(); !valid) {
    return failedFinishing(job, std::string(publishFailed) + valid.error().message());
  }
  auto stagingFolder = job.staging->openedFolder();
  if (!stagingFolder) return failedFinishing(job, std::string(publishFailed) + stagingFolder.error().message());

  // The finished files in the staging folder.
  std::vector<std::string> staged;
  if (job.multiPart) {
    auto one = orfFinalMediaPath(job.stagingDir, job.output);
    if (!one) return failedFinishing(job, one.error().message());
    staged.push_back(*one);
  } else {
    staged = appendUniqueFinalMediaPaths(finalMediaPathsFromManifest(job.stagingDir, job.stagingDir),
                                         {concatOutputPaths(job.output, job.stagingDir, job.startTime, false).first});
    // A run that names no finished file has nothing to publish: reporting
    // it as done would let the job's folder, and any file in it, vanish.
    if (staged.empty()) {
      return job.failWithSourceError(sourceErrorForCode(job.link, kErrUnknownSource,
                                                        sourceErrorTechnicalDetails(job.output, kNoFinishedMediaText)),
                                     target);
    }
  }

  // A video job whose source turned out to hold only audio (it declared no
  // codecs, so the tool could not tell before) publishes nothing, whatever
  // the container. The MP4 path's plug-in has looked for the video track
  // already (and failed the run without one).
  if (!isAudioDownloadMode(job.request.mode) && !job.multiPart && job.compatibilityArgCount == 0 &&
      !anyStagedVideo(job, staged)) {
    return failAudioOnlySource(job, "yt-dlp hat eine Datei ohne Videospur geliefert.");
  }

  // Verified before they are published. A file the plug-in's probe passed
  // as it is now is not checked twice. A file that fails the check is
  // complete all the same: it is published, and the job says what failed
  // (a retry would only download it again to the same end).
  std::optional<Error> unverified;
  if (job.compatibilityArgCount > 0) {
    if (auto checked =
            verifyPlatformMP4Outputs(job.parts.seams, publishToken(job), staged, job.request, job.verifiedRecord);
        !checked) {
      if (publishingGivenUp(job)) return keptForNextRun(job);
      if (auto stopped = job.cancelCheck(target)) return *stopped;
      unverified = checked.error();
    }
  }

  // Into the target folder, never over an existing file.
  std::vector<PublishedFile> published;
  std::vector<std::string> present;
  for (const std::string& file : staged) {
    StagedPublishOps ops;
    ops.copyBytesPerSecond = job.parts.seams.publishBytesPerSecond;
    ops.publishedName = trueAudioPublishName(job, file);
    auto result =
        publishStagedMedia(publishToken(job), *stagingFolder, file, target, numberingAllowed(job.request), ops);
    if (!result) return failedPublishing(job, publishFailed, result.error(), file);
    if (result->alreadyThere) {
      present.push_back(result->path);
    } else {
      (void)keepStemThumbnailOfSibling(result->path);
      published.push_back({file, result->path});
    }
  }
  if (unverified && published.empty()) {
    return job.failWithSourceError(quickTimeSourceError(job.link, unverified->message()), target);
  }
  if (published.empty() && !present.empty()) {
    // A folder or link holding the name: the finished media waits for the
    // next attempt, once the user has moved it.
    for (const auto& path : present) {
      if (auto taken = nonFileAtTargetName(job.link, path)) {
        job.keepStagedMedia = true;
        return job.failWithSourceError(*taken, target);
      }
    }
    for (const auto& path : present) job.files.push_back({path, findSidecarThumbnail(path)});
    return finishSkippedJob(job);
  }

  // Thumbnails of the published files: the tool's image from the staging
  // folder, then the source's address, a new fetch, a frame or the cover.
  std::vector<std::string> finals;
  JobNameSet names;
  int moved = 0;
  for (const auto& file : published) {
    moved += publishStagedThumbnail(file.staged, file.path);
    finals.push_back(file.path);
  }
  addFinalMediaBaseNames(names, finals);
  const ThumbnailReconcile reconciled =
      reconcileJobThumbnailToFinalMedia(job.output, job.stagingDir, job.startTime, finals);
  const int fetched = ensureMissingThumbnailsFromURL(target, names, job.thumbnailURL, job.childToken);
  const int refetched = refetchCoverForPublishedFiles(job, finals);
  const int generated =
      publishPrefetchedFrame(job, finals) + repairMissingJobThumbnails(job.parts.tools, target, names, job.childToken);
  const int missing = countMissingJobThumbnails(target, names);

  progress = job.tracker->advancePostprocessing(99);
  if (missing > 0) {
    job.sendEvent(DownloadPhase::postprocessing, DownloadStatus::processing, "Vorschaubild konnte nicht erzeugt werden",
                  "Vorschaubild-Reparatur fehlgeschlagen", progress);
  } else if (moved + reconciled.published + fetched + refetched + generated > 0) {
    job.sendEvent(DownloadPhase::postprocessing, DownloadStatus::processing, "Vorschaubild ergänzt",
                  "Vorschaubild repariert", progress);
  } else {
    job.sendEvent(DownloadPhase::postprocessing, DownloadStatus::processing, "Bibliothek wird aktualisiert …", "",
                  progress);
  }
  appendDebugAnalysisLog(fmt::format(
      "thumbnail-repair job={} moved={} reconciled={} fetched={} refetched={} generated={} missing={} ambiguous={}",
      job.request.jobId, moved, reconciled.published, fetched, refetched, generated, missing,
      reconciled.ambiguous ? "true" : "false"));

  if (unverified) {
    return job.failWithSourceError(publishedUnverifiedMP4SourceError(job.link, unverified->message()), target);
  }
  for (const auto& path : finals) job.files.push_back({path, findSidecarThumbnail(path)});
  // The tool wrote only into the staging folder, so its remainders go with
  // that folder. Recent images, partial or temporary files beside the
  // published names in the target folder are someone else's (the user's,
  // another job's): they are neither moved nor trashed.
  return finishedJob(job, kDownloadFinishedEventText, kDownloadFinishedText);
}

}  // namespace

bool numberingAllowed(const DownloadRequest& request) {
  return request.conflictRule == ConflictRule::number && !request.channelAppend;
}

std::string finalOutputExtension(const DownloadRequest& request) {
  // Formats whose output extension is the format itself.
  const bool audio = isAudioDownloadMode(request.mode);
  std::string ext = toLowerText(trimView(audio ? request.audioFormat : request.videoFormat));
  if (ext.empty()) ext = audio ? "mp3" : "mp4";
  static const std::vector<std::string_view>& kAudio =
      *new std::vector<std::string_view>{"mp3", "m4a", "wav", "flac", "opus"};
  static const std::vector<std::string_view>& kVideo = *new std::vector<std::string_view>{"mp4", "mkv", "webm", "avi"};
  const auto& fixed = audio ? kAudio : kVideo;
  if (std::find(fixed.begin(), fixed.end(), ext) == fixed.end()) return {};
  return ext;
}

std::string presentOutputNamed(std::string_view base, const DownloadRequest& request, std::string_view targetFolder) {
  if (trimView(base).empty() || base.find('/') != std::string_view::npos || base == "." || base == "..") return {};
  const std::string ext = finalOutputExtension(request);
  if (ext.empty()) return {};
  const std::string path = std::string(targetFolder) + "/" + std::string(base) + "." + ext;
  // Whatever holds the name (a file, a folder, a link, a pipe) is the
  // user's and keeps it.
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return path;
}

std::string presentOutputBeforeDownload(std::string_view outputTemplate, const DownloadRequest& request,
                                        std::string_view targetFolder) {
  std::optional<std::string> literal = literalTemplateBase(outputTemplate);
  if (!literal) return {};  // a field the tool fills in
  return presentOutputNamed(*literal, request, targetFolder);
}

DownloadResult finishSkippedJob(DownloadJob& job) {
  // The file already there is the user's, whatever it holds: a skip
  // neither checks nor touches it.
  DownloadResult result = finishedJob(job, kDownloadSkippedText, kDownloadSkippedText);
  if (result.outcome == DownloadOutcome::completed) result.outcome = DownloadOutcome::skipped;
  return result;
}

namespace {

// What the source offers: the job's own probe when it listed formats, else
// the link probed once more (an analysed job carries no formats); nothing
// when it cannot be learned.
std::optional<AvailableFormats> sourceOffer(const DownloadJob& job) {
  if (job.hasPayload && (!job.payload.formats.empty() || !job.payload.entries.empty())) {
    return buildAvailableFormats(job.payload);
  }
  LinkAnalysisResult probe = job.parts.peers.analyseLink(job.link, job.staging->ctx.token());
  if (!probe.usable) return std::nullopt;
  return buildAvailableFormats(probe.payload);
}

}  // namespace

namespace {

DownloadResult failAudioOnlySource(DownloadJob& job, std::string_view details) {
  return job.failWithSourceError(
      sourceErrorForCode(job.link, kErrSourceAudioOnly, sourceErrorTechnicalDetails(job.output, details)),
      job.targetDir);
}

// No format within the request: a source without video is refused as such;
// otherwise the quality asked for is not there, and the message names the
// qualities the source offers. An uncapped request fails only for want of
// video.
DownloadResult failNoAllowedFormat(DownloadJob& job, std::string_view details) {
  if (parseRequestedMaxHeight(job.request.videoQuality) <= 0) return failAudioOnlySource(job, details);
  const std::optional<AvailableFormats> offer = sourceOffer(job);
  if (offer && offer->AudioOnly) return failAudioOnlySource(job, details);
  std::vector<std::string> offered;
  if (offer) {
    for (const auto& label : offer->VideoQualities) {
      if (label != kBestQuality) offered.push_back(label);
    }
  }
  return job.failWithSourceError(qualityUnavailableSourceError(job.link, job.request.videoQuality, offered,
                                                               sourceErrorTechnicalDetails(job.output, details)),
                                 job.targetDir);
}

DownloadResult failWithoutAudio(DownloadJob& job, std::string_view details) {
  return job.failWithSourceError(
      sourceErrorForCode(job.link, kErrSourceWithoutAudio, sourceErrorTechnicalDetails(job.output, details)),
      job.targetDir);
}

}  // namespace

DownloadResult completeDownloadJob(DownloadJob& job, const DownloadRunOutcome& outcome) {
  DownloadRuns& runs = job.parts.runs;
  const std::int64_t jobId = job.request.jobId;
  if (!outcome.runError) {
    // The files are complete: publishing them is no longer undone by a
    // pause, cancel or close (the thumbnail steps after it give up at a
    // stop, the job still ends finished). A stop that came first wins.
    job.finishing = job.emitter->beginFinishing();
    runs.noteStagingHoldsMedia(job.staging);
    (void)writeFinishedRunRecord(job);
    return completeSucceededJob(job);
  }

  // The tool was stopped because the chosen format has no audio at all.
  if (job.selectedWithoutAudio && !runs.wasCanceled(jobId, job.runToken)) {
    return failWithoutAudio(job, "yt-dlp hat ein Format ohne Tonspur gewählt.");
  }
  const bool stopped = runs.wasCanceled(jobId, job.runToken) || (!outcome.writerError && outcome.contextCanceled);
  if (stopped && runs.wasPaused(jobId, job.runToken)) {
    job.tracker->finish(DownloadPhase::paused, 0);
    job.sendEvent(DownloadPhase::paused, DownloadStatus::paused, "Download pausiert.", "Pausiert vom Nutzer");
    return resultIn(job, DownloadOutcome::paused, "Download pausiert.");
  }
  if (stopped) {
    // The stop has claimed the run: the page was told "canceled" already.
    // A file the tool finished just before the stop (its last line written,
    // its exit not yet) goes with the canceled job rather than into the
    // target folder, so a canceled job never leaves a published file.
    job.tracker->finish(DownloadPhase::canceled, 0);
    job.sendEvent(DownloadPhase::canceled, DownloadStatus::canceled, "Download abgebrochen.", "Vom Nutzer abgebrochen");
    return resultIn(job, DownloadOutcome::canceled, "Download abgebrochen.");
  }

  publishFinishedFilesOfFailedJob(job);
  const FailedRunOutput failed = readFailedRunOutput(job.output, job.compatibilityArgCount > 0);
  const bool audioJob = isAudioDownloadMode(job.request.mode);
  if (!audioJob && failed.noAllowedFormat) return failNoAllowedFormat(job, *outcome.runError);
  if (!audioJob && failed.mp4StepFoundOnlyAudio()) return failAudioOnlySource(job, *outcome.runError);
  if (audioJob && failed.noAudioInFile) return failWithoutAudio(job, *outcome.runError);
  // A name the file system refuses, or a full disk under the staging
  // folder, fails the same way every time: not the source's failure, and
  // not retried by itself.
  if (const StorageProblem problem = toolRunStorageProblem(job.output, job.stagingDir);
      problem != StorageProblem::none) {
    return job.failWithSourceError(
        storageSourceError(job.link, problem, sourceErrorTechnicalDetails(job.output, *outcome.runError)),
        job.targetDir);
  }
  if (failed.mp4Step) {
    return job.failWithSourceError(quickTimeSourceError(job.link, quickTimeFailureText(*failed.mp4Step)),
                                   job.targetDir);
  }
  if (failed.unavailableFragment) {
    return job.failWithSourceError(
        sourceErrorForCode(job.link, kErrStreamIncomplete, sourceErrorTechnicalDetails(job.output, *outcome.runError)),
        job.targetDir);
  }
  return job.failWithSourceError(ClassifySourceError(job.link, job.output, *outcome.runError), job.targetDir);
}

}  // namespace kavrin
