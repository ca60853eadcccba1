#pragma once

// What every download run shares, behind one lock (mu) that only this type
// takes: the registry of live and ended runs, the started tools and the stop
// marks, the staging folders, the open saved-queue store, the state of the
// window's close handshake, and where run events go. App keeps one for its
// whole life (App::downloadRuns); the download jobs, the page's download
// methods and the window's close hooks work through its methods.
//
// Its methods are defined beside the concern they belong to: the run
// registry and the progress delivery in progress_runs.cpp, the stop protocol
// in run_control.cpp, the staging folders in staging.cpp, the saved queue in
// saved_queue.cpp and the close handshake in close_handshake.cpp.
//
// Lock order: a download run's emitter lock (DownloadProgressEmitter) is
// taken before mu, never the other way round. A stop request runs its hook
// under the emitter's lock and the hook takes mu; so nothing may take an
// emitter's lock while holding mu (read an emitter's phase before locking
// mu, and release mu before claiming a run). Events are delivered under the
// emitter's lock, so delivery must never wait for the window's main thread
// (the window shell only posts them).

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_services.h"
#include "base/cancel_token.h"
#include "base/error.h"
#include "base/json.h"
#include "base/wire_record.h"
#include "download/progress_events.h"
#include "media/request_records.h"
#include "core/lifecycle.h"
#include "core/window_shell.h"

namespace kavrin {

// The types behind the pointers and in the signatures live beside the
// methods that use them (progress_runs.h, staging.h, saved_queue.h,
// close_handshake.h).
class DownloadCloseUI;
class DownloadProgressEmitter;
class WindowShell;
struct AwaitedDownloadRun;
struct DownloadClosePrompt;
struct DownloadCloseWorker;
struct DownloadStaging;
struct KeptDownloadFolder;
struct PendingDownloadClosePrompt;
struct QueueRestoreResult;
struct QueueStore;
struct SavedQueueEntry;

namespace testing {
struct DownloadRunsAccess;
}

// One run of a download job: the job id and the run token of the attempt.
struct DownloadProgressRunKey {
  std::int64_t jobId = 0;
  std::string runToken;
  auto operator<=>(const DownloadProgressRunKey&) const = default;
};

// How the page answered a close prompt (close_handshake.h).
enum class CloseAnswer;
// What the close sequence asks the page (close_handshake.h).
enum class DownloadClosePromptKind;
// Asks the page one close prompt of `kind` and answers how it answered.
using DownloadClosePromptFn = std::function<CloseAnswer(const CancelToken& ctx, DownloadClosePromptKind kind)>;

class DownloadRuns {
 public:
  // Run events ("download-progress") go to `events`.
  explicit DownloadRuns(const EventEmitter& events);
  ~DownloadRuns();
  DownloadRuns(const DownloadRuns&) = delete;
  DownloadRuns& operator=(const DownloadRuns&) = delete;

  // ---- the run registry and the progress delivery (progress_runs.cpp)
  //
  // Every event of a run passes its emitter; the registry knows the live run
  // of each job and remembers the last 256 runs that ended, so that a late
  // stop for an ended run is refused rather than armed for a run that will
  // never come.

  // Makes the run's emitter (token trimmed, generated when empty) and, for a
  // job id other than 0, registers it as the job's live run, replacing an
  // older one and forgetting a remembered ended run with the same key.
  std::shared_ptr<DownloadProgressEmitter> beginDownloadProgressRun(std::int64_t jobId, std::string_view runToken);
  // Unregisters the run when it is still the job's live run, remembering it
  // when it ended in a terminal phase.
  void endDownloadProgressRun(std::int64_t jobId, const std::shared_ptr<DownloadProgressEmitter>& emitter);
  // Delivery: the progress sink first, then the page's "download-progress"
  // event when someone listens (the application has a window), as a
  // passing event (keyed by the job) for a running transfer's progress. An
  // event without job id is dropped.
  void emitProgress(const DownloadProgressEvent& event, ProgressDelivery delivery = ProgressDelivery::now);
  // Replaces the self-test's progress sink (an empty function removes it).
  void setDownloadProgressSink(std::function<void(const DownloadProgressEvent&)> sink);
  // Keeps the result of a run that has ended (the last 256) and wakes those
  // waiting for it. Called before the run leaves the registry.
  void rememberRunResult(std::int64_t jobId, std::string_view runToken, const DownloadResult& result);
  // The page's method for a run it started before it was loaded again (its
  // web process ended): waits until the job's run with that token has ended
  // (it has left the registry and released its staging folder) and answers
  // the run's result; answers at once, unknown, when that run is neither
  // under way nor among the remembered ones.
  AwaitedDownloadRun AwaitDownloadRun(std::int64_t jobId, std::string runToken);

  // ---- pausing and cancelling runs from other threads (run_control.cpp)

  // A stop request for a job's live run (or, with a token, for that run):
  // claims the run's end as paused or canceled and kills its tool. A stop for
  // a run that has not begun is armed for it; one for a run remembered as
  // ended is refused. `armHook` runs under mu when the stop is armed.
  bool requestDownloadRunStopWithArmHook(std::int64_t jobId, std::string_view runToken, bool pause,
                                         const std::function<void()>& armHook = {});
  // The started tool of a job: the cancel operation that ends its run (and
  // with it the tool's process group), until the job ends.
  void setRunning(std::int64_t jobId, std::function<void()> cancel);
  void clearRunning(std::int64_t jobId);
  // The stop marks of a run; also true while the application is closing. A
  // mark without token applies to every run of the job.
  bool wasCanceled(std::int64_t jobId, std::string_view runToken);
  bool wasPaused(std::int64_t jobId, std::string_view runToken);
  void clearCancellation(std::int64_t jobId, std::string_view runToken);
  // Whether the application is closing (the close handshake has begun).
  bool downloadCloseRequested();
  // The result a stopped run returns ("Download pausiert." or "Download
  // abgebrochen."), and whether the run was stopped at all.
  std::pair<DownloadResult, bool> canceledDownloadResult(std::int64_t jobId, std::string_view runToken,
                                                         const std::string& outputDir);
  // Ends the publishing of finished downloads, which no stop request
  // interrupts: only the program's end, when it cannot wait any longer.
  CancelToken publishingToken() const { return publishingLife.token(); }

  // ---- the staging folders (staging.cpp)

  // Takes the job's staging for a run: reuses a kept folder of an unchanged
  // request, replaces one of a changed or discarded request.
  std::expected<std::shared_ptr<DownloadStaging>, Error> acquireDownloadStaging(const DownloadRequest& request);
  // The run's end: keeps the folder for a paused run, a run that keeps its
  // unpublished media (`keep`), or while the application closes, removes it
  // otherwise, and signals `done`. A folder the run does not keep stops
  // counting as one that holds media.
  void releaseDownloadStaging(std::int64_t jobId, const std::shared_ptr<DownloadStaging>& staging, bool keep);
  // The run's tool got to the post-processing of complete media, or finished.
  void noteStagingHoldsMedia(const std::shared_ptr<DownloadStaging>& staging);
  // Whether the folder holds such media (of this run or a run before it).
  bool stagingHoldsMedia(const std::shared_ptr<DownloadStaging>& staging) const;
  // The page gives up a paused job's partial download. True when nothing is
  // left to discard or the folder was (or will be, at the pausing run's
  // release) removed; false for another run's token, a running job that is
  // not being paused, or a folder that could not be removed.
  bool discardDownloadPartial(std::int64_t jobId, std::string_view runToken);
  // Removes the folders of all paused jobs (the application is closing);
  // folders of runs still active go when those runs release them. A folder
  // that holds media stays while the saved queue names it (`named`; without
  // it, the saved queue last written decides). Every failure is reported,
  // joined.
  std::expected<void, Error> cleanupPausedDownloadStaging();
  std::expected<void, Error> cleanupPausedDownloadStaging(
      const std::function<bool(std::int64_t jobId, const std::string& path)>& named);

  // ---- the saved queue (saved_queue.cpp)

  // The store: opened in the queue folder on first use, then the restored
  // queue from memory.
  std::expected<QueueRestoreResult, Error> savedQueue(const StateFolder& folders);
  // Switches saving at close on or off and writes the file at once.
  std::expected<void, Error> setQueuePersistence(bool enabled);
  // The close's write of the queue (the snapshot when saving is on, nothing
  // when off, with the staging folders that hold its jobs' finished
  // downloads), then the removal of paused jobs' staging folders but those.
  std::expected<void, Error> finishQueueClose();
  // The back end's own record of the jobs, for a termination that cannot ask
  // the page: each run's request as it starts and its result as it ends.
  void noteQueueJobRun(const DownloadRequest& request);
  void noteQueueJobResult(std::int64_t jobId, const DownloadResult& result);
  // At a termination with saving on: writes the page's snapshot when it has
  // arrived, else the page's own rows as the window last kept them
  // (`pageJobs`, snapshot entries: kept_page_queue.h) with each run the page
  // saw under way in its last known state, else the restored queue with
  // every job that ran since in its last known state (new jobs first).
  std::expected<void, Error> writeQueueForTermination(const Json& pageJobs = nullptr);
  // At shutdown, after the downloads have stopped: when saving is on and jobs
  // ended after the queue was written (or the folders that hold their
  // finished downloads changed), writes the queue once more with each such
  // job in its last state.
  std::expected<void, Error> rewriteQueueAfterShutdown();
  // Releases the state-file lock at shutdown; the store stays installed.
  void releaseQueueStore();

  // ---- the window's close handshake (close_handshake.cpp)

  // The close gate, at every close request: true keeps the window open. The
  // sequence it starts runs on a thread of its own. A page that cannot
  // answer (its process gone for good, or no answer to the window for
  // kPageSilenceLimit) does not decide the close: the window asks the user
  // itself (DownloadCloseUI::withoutPage), unless the close came when the
  // page was gone already (the window's own message about it offered the
  // quit). "Wait" asks the page again; quitting closes as a termination
  // does, writing the saved queue from the snapshot it has, else from the
  // page's rows as the window kept them, else from the back end's own record
  // of the jobs (a folder that holds a finished download stays, named in
  // it); the shutdown removes the other paused jobs' folders. A busy page is
  // waited for. A close request while
  // the page shows that the close failed (the "error" prompt) answers that
  // prompt and starts the close again, so it asks again.
  bool requestSafeClose(const CancelToken& shellCtx, std::shared_ptr<DownloadCloseUI> ui);
  // Pauses every running download and waits for each to release its staging
  // folder, until `ctx` ends. A run whose media is complete (its tool
  // post-processes it, or the job publishes it) is not stopped: it ends on its
  // own within the wait, its file published.
  std::expected<void, Error> pauseDownloadsForClose(const CancelToken& ctx);
  // The shutdown step: pause, then remove the paused jobs' staging folders
  // (not those the saved queue names for finished downloads). When the wait
  // runs out, what still runs is stopped all the same and publishing is
  // given up; the finished media stays in its staging folder for the job's
  // next run.
  std::expected<void, Error> stopDownloadsForClose(const CancelToken& ctx);
  // At a termination signal (a log-out), while the page can still answer: the
  // close without its question, within `kCloseStepLimit`. Running downloads
  // are paused, the page is asked for its queue snapshot, and with saving on
  // the queue is written: the snapshot when the page answers in time, else
  // the back end's last known state of each job.
  void closeForTermination(const std::shared_ptr<DownloadCloseUI>& ui);
  // The downloads' part of the window's close and shutdown hooks: the close
  // gate above, and at shutdown the stop of the downloads within
  // `kCloseStepLimit` (a failure goes to the debug log) and the release of
  // the saved-queue store. A close prompt gives up when `shellLife` ends (the
  // window shell has shut down).
  CloseWork downloadCloseWork(CancelToken shellLife);
  // The prompts of a close: the snapshot (with a store) and the question
  // unless the snapshot makes it needless; yes when the close may go on.
  CloseAnswer confirmDownloadClose(const CancelToken& ctx, const DownloadClosePromptFn& prompt);
  // Sends one prompt and waits for its answer or the end of `ctx`. The page
  // is silent (no answer at all) when `pageQuiet` finds it gone, or without
  // any answer to the window for kPageSilenceLimit, or when the prompt's
  // deadline passes with nothing answered since the prompt was sent; a
  // deadline that passes while the page answers the window is a no, as is
  // `ctx` cancelled (the shell going away). Without `pageQuiet` the page is
  // never found silent.
  CloseAnswer promptDownloadClose(const CancelToken& ctx, DownloadClosePromptKind kind,
                                  const std::function<void(const DownloadClosePrompt&)>& send,
                                  const std::function<PageQuiet()>& pageQuiet = {});

  // The page's methods of the close.
  DownloadClosePrompt GetDownloadClosePrompt();
  bool RespondToDownloadClose(std::string_view id, bool confirmed);
  std::expected<void, Error> SubmitQueueCloseSnapshot(std::string_view id, WireItems<SavedQueueEntry> entries);

 private:
  friend struct testing::DownloadRunsAccess;

  // The started tool process of a job: the cancel function of its run
  // context (ending it kills the process group).
  struct RunningDownload {
    std::function<void()> cancel;
  };
  // Registry steps with mu held.
  std::shared_ptr<DownloadProgressEmitter> liveRunLocked(std::int64_t jobId) const;
  void rememberTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken, std::string_view phase);
  void forgetTerminalRunLocked(const DownloadProgressRunKey& key);
  // With a token: whether that run is remembered; without: whether any run
  // of the job is.
  bool hasTerminalProgressRunLocked(std::int64_t jobId, std::string_view runToken) const;
  // Whether the job's run with this token is under way: registered, or still
  // holding the staging folder it took before it registered.
  bool runUnderWayLocked(const DownloadProgressRunKey& key) const;
  // Stop marks with mu held: set them for a run; whether a run carries one;
  // arm them for a run that is not live (false when that run, with an empty
  // token any run of the job, has ended).
  void setMarksLocked(const DownloadProgressRunKey& key, bool pause);
  bool markedLocked(const std::set<DownloadProgressRunKey>& marks, std::int64_t jobId, std::string_view runToken) const;
  bool armDownloadRunStopLocked(std::int64_t jobId, std::string_view runToken, bool pause);
  // Staging steps with mu held: the folders that hold media, and the taking
  // over of a folder that an earlier start kept for the job (owned, no link,
  // not held by a live program; false when it cannot be taken, the folder is
  // then left as it is).
  std::vector<KeptDownloadFolder> keptDownloadFoldersLocked() const;
  bool adoptKeptDownloadFolderLocked(const KeptDownloadFolder& kept);
  // Saved-queue steps with mu held: opens the store in `folder`; whether the
  // saved queue last written names the folder for the job.
  std::expected<QueueRestoreResult, Error> openQueueStoreLocked(const std::filesystem::path& folder);
  bool savedQueueNamesKeptFolderLocked(std::int64_t jobId, const std::string& path) const;
  // Close steps: the runs that hold a staging folder (with `retain`, each
  // keeps its folder when it ends), the background close sequence, and
  // whether the page's snapshot makes the question needless.
  std::vector<DownloadCloseWorker> activeRuns(bool retain);
  void runCloseSequence(CancelToken shellCtx, std::shared_ptr<DownloadCloseUI> ui);
  // What the window names when it asks about a close the page cannot answer.
  CloseWithoutPageQuestion closeWithoutPageQuestion();
  bool queueCloseNeedsNoConfirmation();

  // Where the runs' "download-progress" events go.
  const EventEmitter& runEvents;

  // ---- guarded by mu
  mutable std::mutex mu;
  // The live run of each job, and the last 256 runs that ended with their
  // terminal phase (oldest first in the order list).
  std::map<std::int64_t, std::shared_ptr<DownloadProgressEmitter>> progressRuns;
  std::map<DownloadProgressRunKey, std::string> terminalProgressRuns;
  std::deque<DownloadProgressRunKey> terminalProgressRunOrder;
  // The results (JSON of a DownloadResult) of the last 256 runs that ended,
  // for a page loaded again while its downloads ran; runEnded wakes those
  // who wait for one (with mu) when a run's result is kept, when a run
  // leaves the registry and when it releases its staging folder.
  std::map<DownloadProgressRunKey, Json> endedRunResults;
  std::deque<DownloadProgressRunKey> endedRunResultOrder;
  std::condition_variable runEnded;
  // Started tool processes by job id, and the stop marks of runs (a mark
  // with an empty token applies to every run of the job).
  std::map<std::int64_t, RunningDownload> running;
  std::set<DownloadProgressRunKey> canceled;
  std::set<DownloadProgressRunKey> paused;
  // The staging folder of each job; kept after a pause for the next run.
  std::map<std::int64_t, std::shared_ptr<DownloadStaging>> downloadStaging;
  // Set by the close handshake: every run reads as paused and no staging
  // folder can be taken.
  bool downloadsClosing = false;
  // The saved queue: the open store (absent until the page's first
  // successful GetSavedQueue), whether saving at close is on, and the
  // cleaned close snapshot (a JSON list of entries) once it has arrived.
  std::shared_ptr<QueueStore> queueStore;
  bool queueEnabled = false;
  Json queueCloseEntries = Json::array();
  bool queueSnapshotReady = false;
  // The close handshake: a background close sequence runs; some staging
  // folder was in use when it began; the next close request may pass; the
  // prompt counter and the one prompt waiting for the page.
  bool closeInProgress = false;
  bool closeHadActiveDownloads = false;
  // How many staging folders were in use when the close began (the
  // downloads the window names when it asks without the page).
  int closeActiveDownloads = 0;
  bool closeAllowed = false;
  // A close request came while the "error" prompt was shown: the sequence
  // starts again once it has given up.
  bool closeRequestedAgain = false;
  std::uint64_t closePromptSequence = 0;
  std::shared_ptr<PendingDownloadClosePrompt> closePrompt;

  CancelSource publishingLife;

  // The self-test's receiver of every download progress event, guarded by
  // progressSinkMu (held only to read or replace it, never while calling it).
  std::shared_mutex progressSinkMu;
  std::function<void(const DownloadProgressEvent&)> progressSink;
};

}  // namespace kavrin
