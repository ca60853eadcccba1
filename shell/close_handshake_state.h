#pragma once

// The state of the window's close handshake: whether a background close
// sequence runs, what it found when it began, whether the next close request
// may pass, and the one prompt waiting for the page. The close steps
// (download/close_handshake) work on this and the download runs alone; App
// holds it as a base.

#include <cstdint>
#include <memory>

namespace kavrin {

// A close prompt waiting for the page's answer (download/close_handshake.h).
struct PendingDownloadClosePrompt;

class CloseHandshakeState {
 public:
  CloseHandshakeState() = default;
  CloseHandshakeState(const CloseHandshakeState&) = delete;
  CloseHandshakeState& operator=(const CloseHandshakeState&) = delete;

  // ---- guarded by DownloadRunState::mu (the close reads and changes the
  // runs' state in the same steps; its lock order is described there).
  // A background close sequence runs; some staging folder was in use when
  // it began; the next close request may pass; the prompt counter and the
  // one prompt waiting for the page.
  bool closeInProgress = false;
  bool closeHadActiveDownloads = false;
  bool closeAllowed = false;
  std::uint64_t closePromptSequence = 0;
  std::shared_ptr<PendingDownloadClosePrompt> closePrompt;
};

}  // namespace kavrin
