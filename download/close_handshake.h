#pragma once

// Closing the window without losing work: running downloads are paused (one
// whose file is complete is let finish), the page's queue snapshot is taken
// and written by the saved-queue store, the paused jobs' staging folders go
// (a folder that holds a finished download stays, named in the saved queue),
// and only then does the program quit. The
// window's before-close hook vetoes the close while a background sequence
// runs; the page answers the sequence's prompts through the bridge.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/json.h"
#include "download/saved_queue.h"
#include "shell/bridge.h"
#include "shell/close_handshake_state.h"
#include "shell/download_run_state.h"
#include "shell/lifecycle.h"

namespace kavrin {

class WindowShell;

inline constexpr std::chrono::seconds kCloseStepLimit{15};
// How long the shutdown still waits for jobs whose publishing it gave up.
inline constexpr std::chrono::seconds kPublishingGrace{2};

// Events of the close sequence: whether downloads are being closed, and the
// prompt the page answers.
inline constexpr std::string_view kDownloadCloseStateEvent = "download-close-state";
inline constexpr std::string_view kDownloadClosePromptEvent = "download-close-prompt";

// The prompt the page answers: kind "snapshot", "confirm" or "error".
struct DownloadClosePrompt {
  std::string id;
  std::string kind;
  bool saveQueue = false;
};
template <>
struct WireRecord<DownloadClosePrompt> {
  static constexpr std::string_view name = "DownloadClosePrompt";
  static constexpr std::string_view about = "A question of the close sequence the page answers.";
  static constexpr WireErrors errors{"Ungültige Schließen-Abfrage"};
  static constexpr auto fields = std::tuple{
      wire::field("id", &DownloadClosePrompt::id),
      wire::field("kind", &DownloadClosePrompt::kind),
      wire::omitEmpty("saveQueue", &DownloadClosePrompt::saveQueue),
  };
};
inline Json toJson(const DownloadClosePrompt& prompt) { return recordToJson(prompt); }

struct PendingDownloadClosePrompt {
  DownloadClosePrompt prompt;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> answer;  // set exactly once
};

// How the page answered a close prompt: yes, no (a refusal, a stale or
// failed answer, or the window shell going away), or not at all: it let the
// prompt's time pass or stopped answering the window while it waited.
enum class CloseAnswer { yes, no, silent };

// The seconds between two checks that the page still answers while a prompt
// waits for it (a first failed check is repeated after one second); two
// failed checks in a row count as a page that cannot answer.
inline constexpr std::chrono::seconds kPageCheckEvery{5};

// What the close sequence needs of the window.
class DownloadCloseUI {
 public:
  virtual ~DownloadCloseUI() = default;
  virtual CloseAnswer confirm(const CancelToken& ctx) = 0;  // the prompts
  virtual void failure(const CancelToken& ctx) = 0;         // the "error" prompt
  virtual void quit() = 0;
  virtual void state(bool closing) = 0;  // "download-close-state"
  // The "snapshot" prompt alone (a termination asks nothing else); true
  // when the page's snapshot was accepted.
  virtual bool snapshot(const CancelToken& /*ctx*/) { return false; }
};

// The close steps work on the download runs and the handshake's own state,
// which the runs' lock guards.

// The window's implementation: events and quitting through the shell.
std::shared_ptr<DownloadCloseUI> frontendDownloadCloseUI(DownloadRunState& runs, CloseHandshakeState& handshake,
                                                         WindowShell* shell);

// The close gate, at every close request: true keeps the window open. The
// sequence it starts runs on a thread of its own. A page that does not answer
// its prompts (its process gone for good, its script stopped, or simply
// silent until a prompt's time is up) does not keep the window: the sequence
// then closes as a termination does, writing the saved queue from the
// snapshot it has or else from the back end's own record of the jobs (a
// folder that holds a finished download stays, named in it); the shutdown
// removes the other paused jobs' folders.
bool requestSafeClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& shellCtx,
                      std::shared_ptr<DownloadCloseUI> ui);

// Pauses every running download and waits for each to release its staging
// folder, until `ctx` ends. A run whose media is complete (its tool
// post-processes it, or the job publishes it) is not stopped: it ends on its
// own within the wait, its file published.
std::expected<void, Error> pauseDownloadsForClose(DownloadRunState& runs, const CancelToken& ctx);
// The shutdown step: pause, then remove the paused jobs' staging folders
// (not those the saved queue names for finished downloads). When the wait
// runs out, what still runs is stopped all the same and publishing is given
// up; the finished media stays in its staging folder for the job's next run.
std::expected<void, Error> stopDownloadsForClose(DownloadRunState& runs, const CancelToken& ctx);
// (downloadCloseRequested is in run_control.h.)

// At a termination signal (a log-out), while the page can still answer: the
// close without its question, within `kCloseStepLimit`. Running downloads are
// paused, the page is asked for its queue snapshot, and with saving on the
// queue is written: the snapshot when the page answers in time, else the
// back end's last known state of each job.
void closeForTermination(DownloadRunState& runs, CloseHandshakeState& handshake,
                         const std::shared_ptr<DownloadCloseUI>& ui);

// The downloads' part of the window's close and shutdown hooks: the close
// gate above, and at shutdown the stop of the downloads within
// `kCloseStepLimit` (a failure goes to the debug log) and the release of the
// saved-queue store. A close prompt gives up when `shellLife` ends (the
// window shell has shut down).
CloseWork downloadCloseWork(DownloadRunState& runs, CloseHandshakeState& handshake, CancelToken shellLife);

using DownloadClosePromptFn = std::function<CloseAnswer(const CancelToken& ctx, std::string_view kind)>;
CloseAnswer confirmDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& ctx,
                                 const DownloadClosePromptFn& prompt);
bool queueCloseNeedsNoConfirmation(DownloadRunState& runs, CloseHandshakeState& handshake);
// Sends one prompt and waits for its answer or the end of `ctx`: an end by
// its deadline is no answer at all (silent), as is a page that fails two
// checks of `pageAnswers` in a row while the prompt waits (no checks when
// it is empty); `ctx` cancelled (the shell going away) is a no.
CloseAnswer promptDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, const CancelToken& ctx,
                                std::string_view kind, const std::function<void(const DownloadClosePrompt&)>& send,
                                const std::function<bool()>& pageAnswers = {});

// Page methods.
DownloadClosePrompt GetDownloadClosePrompt(DownloadRunState& runs, CloseHandshakeState& handshake);
bool RespondToDownloadClose(DownloadRunState& runs, CloseHandshakeState& handshake, std::string_view id,
                            bool confirmed);
std::expected<void, Error> SubmitQueueCloseSnapshot(DownloadRunState& runs, CloseHandshakeState& handshake,
                                                    std::string_view id, WireItems<SavedQueueEntry> entries);

}  // namespace kavrin
