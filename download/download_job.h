#pragma once

// One download job, from the page's DownloadMedia call to its result, on
// the calling thread: staging folder, run registration, checks, the
// re-probe of a link that was not analysed, the argument list, the yt-dlp
// child with its output lines, and then the job's completion (paused,
// cancelled, failed or finished, with the finishing steps of a finished
// job). Every outcome is a DownloadResult; the call itself never fails
// once its request could be read.
//
// The tool finishes every file in the job's staging folder; the job then
// publishes each finished file into the target folder under a free name
// (or finds the user's file of that name and leaves it alone), so nothing
// the user already has is ever rewritten.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_runner.h"
#include "base/cancel_token.h"
#include "base/error.h"
#include "base/json.h"
#include "download/download_args.h"
#include "download/job_files.h"
#include "library/library_lock.h"
#include "download/progress_events.h"
#include "media/payload_checks.h"
#include "media/analysis_payload.h"
#include "media/request_records.h"
#include "media/source_errors.h"

namespace kavrin {

class FramePrefetch;
class StagedVideoCheck;

class DownloadProgressEmitter;
class DownloadProgressTracker;
struct DownloadStaging;
class DownloadRuns;
class ToolLocator;
struct AppTestSeams;
struct LinkAnalysisResult;

inline constexpr std::string_view kDownloadClosingResultText = "Download pausiert. KAVRIN wird beendet.";
inline constexpr std::string_view kBlankSourceText = "Bitte zuerst eine Quelle eingeben.";
inline constexpr std::string_view kNoTargetFolderText = "Kein gültiger Zielordner gesetzt.";
inline constexpr std::string_view kRelativeTargetFolderText =
    "Der Zielordner muss ein absoluter Pfad sein (beginnend mit /).";
inline constexpr std::string_view kTargetFolderNulText = "Der Zielordner enthält ein Nullzeichen und ist ungültig.";
inline constexpr std::string_view kDRMOnlyFormatsText = "yt-dlp meldet ausschließlich DRM-geschützte Formate.";
inline constexpr std::string_view kDownloadFinishedText = "Download abgeschlossen.";
inline constexpr std::string_view kDownloadFinishedEventText = "Download abgeschlossen";
inline constexpr std::string_view kDownloadSkippedText = "Datei bereits vorhanden. Download übersprungen.";
inline constexpr std::string_view kNoFinishedMediaText = "yt-dlp hat keine fertige Mediendatei gemeldet.";
// A video job on a source that has only audio (a podcast episode, an
// audio-only manifest): no retry can change that.
inline constexpr std::string_view kAudioOnlySourceText =
    "Diese Quelle enthält nur Audio und kann nicht als Video geladen werden. Bitte wähle den Audio-Modus.";
inline constexpr std::string_view kMP4VerificationFailedText = "Die MP4 konnte nicht für QuickTime vorbereitet werden.";

// What a job asks of the library and the analysis: the registration of its
// target folder against library renames, and the re-probe of a link that
// was not analysed (it holds the analysis slot while it runs, so the
// analysis's cancel stops it).
class DownloadJobPeers {
 public:
  virtual ~DownloadJobPeers() = default;
  // Registers the folder until the returned release runs.
  virtual std::function<void()> reserveTarget(std::string_view folder) const = 0;
  // The single-item payload probe of the link.
  virtual LinkAnalysisResult analyseLink(std::string_view link, const CancelToken& ctx) const = 0;
  // Whether yt-dlp prints a live, post-live or upcoming status for the link.
  virtual bool printsUnsupportedLive(std::string_view link, const CancelToken& ctx) const = 0;
};

// The peers as the program has them: the library's lock and the analysis's
// tool runs.
class LibraryAndAnalysisPeers final : public DownloadJobPeers {
 public:
  LibraryAndAnalysisPeers(LibraryLock& library, AnalysisToolRuns analysis) : library_(library), analysis_(analysis) {}
  std::function<void()> reserveTarget(std::string_view folder) const override;
  LinkAnalysisResult analyseLink(std::string_view link, const CancelToken& ctx) const override;
  bool printsUnsupportedLive(std::string_view link, const CancelToken& ctx) const override;

 private:
  LibraryLock& library_;
  AnalysisToolRuns analysis_;
};

// The parts of the application a job works with: the tools, the program
// the MP4 plug-in and the playback check run (`seams`), the download runs
// (which also carry the progress events) and the peers above.
struct DownloadJobParts {
  const ToolLocator& tools;
  const AppTestSeams& seams;
  DownloadRuns& runs;
  const DownloadJobPeers& peers;
};

// The working values of one job, made once by its steps and used by the
// completion.
struct DownloadJob {
  DownloadJobParts parts;
  DownloadRequest request;  // normalised name fields, effective library metadata
  std::string link;
  std::string targetDir;
  std::shared_ptr<DownloadStaging> staging;
  std::string stagingDir;
  std::string runToken;
  std::shared_ptr<DownloadProgressEmitter> emitter;
  std::shared_ptr<DownloadProgressTracker> tracker;
  bool hasPayload = false;
  mediaProbePayload payload;
  // The source's description an earlier run kept beside its complete media:
  // the tool finishes that media from it without asking the source.
  std::string sourceInfoFile;
  std::string thumbnailURL;
  std::string ytdlp;
  std::string ffmpegFolder;
  std::vector<std::string> jsRuntimeArgs;
  bool multiPart = false;  // a broadcaster multi-part job
  std::size_t compatibilityArgCount = 0;
  std::string verifiedRecord;  // the MP4 plug-in's record of the files its probe passed
  CancelToken childToken;  // the context the tool ran under
  JobTimeLimit startTime{};
  std::string output;  // the tool's kept lines, joined with line feeds
  FramePrefetch* framePrefetch = nullptr;  // while the tool's run is being completed
  StagedVideoCheck* videoCheck = nullptr;  // likewise
  // The tool finished and the run was not stopped first: the job publishes
  // its media and ends as it decides, whatever stop arrives meanwhile.
  bool finishing = false;
  // The job ends with its finished media still in the staging folder (its
  // publishing failed for a reason the user can mend, or was given up as the
  // program ends): the folder is kept for the job's next run.
  bool keepStagedMedia = false;
  // What the job's result names as its files: the media it published, or
  // for a skip the files of its names already there.
  std::vector<DownloadedFile> files;
  // An audio job's tool chose a format that declares no audio: the job
  // stopped it before the transfer (set on a reader thread).
  std::atomic<bool> selectedWithoutAudio{false};

  // The two recurring steps: the stopped result when the run was paused or
  // cancelled, and the failure with a source error (a cancel check first).
  std::optional<DownloadResult> cancelCheck(const std::string& outputDir) const;
  DownloadResult failWithSourceError(std::optional<SourceErrorInfo> error, const std::string& outputDir) const;
  void sendEvent(DownloadPhase phase, DownloadStatus status, std::string_view detail, std::string_view historyEntry,
                 std::optional<double> progress = std::nullopt, bool indeterminate = false) const;
};

// Continues a job after its tool has exited: the run error (empty: the
// tool succeeded), the line writers' joined error and whether the run was
// stopped through the child's context.
struct DownloadRunOutcome {
  std::optional<std::string> runError;
  std::optional<std::string> writerError;
  bool contextCanceled = false;
};
DownloadResult completeDownloadJob(DownloadJob& job, const DownloadRunOutcome& outcome);

// The source's description (the chosen format's fields) the tool wrote into
// the job's staging folder, read through the folder's own handle; nothing
// when there is none.
std::optional<Json> keptSourceInfo(const DownloadJob& job);
// The same as the file's text, for a reader that takes only a few fields.
std::optional<std::string> keptSourceInfoText(const DownloadJob& job);

// Numbering resolves a name conflict with the next free " (n)" name;
// otherwise an existing file of the name is the user's and stays as it is.
bool numberingAllowed(const DownloadRequest& request);

// The file a job without numbering would only find already there, known
// before the tool runs: the output template names one literal file (no
// field the tool fills in) with an extension the job's format fixes, and
// an entry of any kind (a file, folder, link or pipe) has that name in the
// target folder. Empty otherwise.
std::string presentOutputBeforeDownload(std::string_view outputTemplate, const DownloadRequest& request,
                                        std::string_view targetFolder);

// The extension of the file the job publishes when its format fixes it
// (the format itself), else empty.
std::string finalOutputExtension(const DownloadRequest& request);

// The entry of the base name `base` with the job's fixed extension in the
// target folder, when there is one; empty otherwise.
std::string presentOutputNamed(std::string_view base, const DownloadRequest& request, std::string_view targetFolder);

// The skip result for files already there: the job ends finished with
// "Datei bereits vorhanden. Download übersprungen." and checks nothing.
DownloadResult finishSkippedJob(DownloadJob& job);

// The job's yt-dlp run as it would start, planned by the job's own steps
// without running anything: the request checked and normalised, its
// payload (a link the analysis did not validate is asked again through
// `parts.peers`), the library metadata made effective, the tools located and
// the argument list of the job's staging folder `stagingDir`. For the
// harness and the benchmark, which show and time the arguments the job
// runs. The error is the text the job fails with.
struct preparedDownloadArgs {
  downloadArgsPlan plan;
  std::vector<std::string> env;  // appended to the tool environment of the yt-dlp run
  DownloadRequest request;       // normalised and with effective library metadata
  std::string targetDir;
};
std::expected<preparedDownloadArgs, Error> prepareDownloadArgs(const DownloadJobParts& parts, DownloadRequest request,
                                                               std::string_view stagingDir);

// The job for a request (the page's method and the self-test).
DownloadResult downloadMedia(const DownloadJobParts& parts, DownloadRequest request);

}  // namespace kavrin
