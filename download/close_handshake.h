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
#include "download/download_runs.h"
#include "download/saved_queue.h"
#include "core/bridge.h"
#include "core/lifecycle.h"

namespace kavrin {

class WindowShell;

inline constexpr std::chrono::seconds kCloseStepLimit{15};
// How long the shutdown still waits for jobs whose publishing it gave up.
inline constexpr std::chrono::seconds kPublishingGrace{2};

// Events of the close sequence: whether downloads are being closed, and the
// prompt the page answers.
inline constexpr std::string_view kDownloadCloseStateEvent = "download-close-state";
inline constexpr std::string_view kDownloadClosePromptEvent = "download-close-prompt";

// What the close sequence asks the page: its queue snapshot, whether to
// quit, or to take note that the close failed; none while no question is
// open.
enum class DownloadClosePromptKind { none, snapshot, confirm, error };
template <>
struct WireChoice<DownloadClosePromptKind> {
  static constexpr std::string_view name = "DownloadClosePromptKind";
  static constexpr std::string_view about =
      "What the close sequence asks: the queue snapshot, a confirmation, or notice of a failure; empty for none.";
  static constexpr WireWord<DownloadClosePromptKind> words[] = {
      {DownloadClosePromptKind::none, ""},
      {DownloadClosePromptKind::snapshot, "snapshot"},
      {DownloadClosePromptKind::confirm, "confirm"},
      {DownloadClosePromptKind::error, "error"},
  };
};

// The prompt the page answers.
struct DownloadClosePrompt {
  std::string id;
  DownloadClosePromptKind kind = DownloadClosePromptKind::none;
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
// failed answer, the window shell going away, or a page that answered the
// window but let the prompt's time pass), or not at all: its process ended
// for good, or it gave the window no answer for kPageSilenceLimit.
enum class CloseAnswer { yes, no, silent };

// How long a page may give the window no answer at all before it counts as
// gone. A page busy for less (a long listing, a slow software renderer, a
// loaded machine) is waited for: its close still asks its question.
inline constexpr std::chrono::seconds kPageSilenceLimit{15};
// How often a waiting prompt asks whether the page still answers (each ask
// sends the page a check when none is under way).
inline constexpr std::chrono::seconds kPageCheckEvery{1};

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
  // The page cannot answer the close: whether to wait for it or to quit,
  // asked of the user by the window itself. `wait` asks the page again,
  // with its silence counted from the answer on.
  virtual CloseWithoutPageChoice withoutPage(const CloseWithoutPageQuestion& /*question*/) {
    return CloseWithoutPageChoice::quit;
  }
  // The page's own rows as the window last kept them (snapshot entries), for
  // a queue saved without the page's answer; null when there are none.
  virtual Json keptPageJobs() { return nullptr; }
};

// The close steps are methods of the download runs (DownloadRuns, defined
// in close_handshake.cpp): they read and change the runs' state, the saved
// queue's and the handshake's own in the same steps, under the runs' lock.

// The window's implementation: events and quitting through the shell.
std::shared_ptr<DownloadCloseUI> frontendDownloadCloseUI(DownloadRuns& runs, WindowShell* shell);

}  // namespace kavrin
