#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cancel_token.h"
#include "base/error.h"
#include "base/json.h"

namespace kavrin {

struct ScreenInfo {
  int width = 0;  // logical units
  int height = 0;
  bool isCurrent = false;
  bool isPrimary = false;
  int physicalWidth = 0;  // device pixels
  int physicalHeight = 0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

// The folder picker's window texts and where it opens. Empty button labels
// leave the shell's own.
struct FolderPickerRequest {
  std::string title;
  std::string acceptLabel;
  std::string cancelLabel;
  std::string startDirectory;
  bool canCreateDirectories = true;
};

struct SaveDialogOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  // Display name and pattern ("*.txt") pairs.
  std::vector<std::pair<std::string, std::string>> filters;
  // The buttons, with GTK's mnemonic underscore; empty: the shell's German
  // "_Speichern" and "_Abbrechen".
  std::string acceptLabel;
  std::string cancelLabel;
};

// Whether the page answers the window (WindowShell::pageQuiet).
struct PageQuiet {
  bool gone = false;  // its process ended for good
  // When the oldest check it has not answered was sent; none while it answers.
  std::optional<std::chrono::steady_clock::time_point> since;
};

// The window's own question when the page cannot answer a close (busy for
// too long, or its process gone): how many downloads ran when the close came
// (they are paused by it now), and whether quitting saves the queue.
struct CloseWithoutPageQuestion {
  int runningDownloads = 0;
  bool saveQueue = false;
};
enum class CloseWithoutPageChoice { wait, quit };

// The window shell's handle (the "context" every window operation takes).
// Every operation may be called from any thread; implementations marshal to
// their UI thread and never make the caller wait on a lock a worker holds.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Sends a named event with one JSON payload to the page's listeners.
  virtual void emitEvent(std::string_view name, const Json& payload) = 0;
  // The same with a payload that is already JSON text (frequent events skip
  // building a Json value). Shells that keep payloads as values read it back.
  virtual void emitEventText(std::string_view name, std::string payloadJson) {
    emitEvent(name, parseJsonText(payloadJson));
  }
  // A passing event (see EventEmitter::emitPassingEventText): shells that
  // reach a page through a costly hop hold it briefly, the rest send it on.
  virtual void emitPassingEventText(std::string_view name, std::string_view /*key*/, std::string payloadJson) {
    emitEventText(name, std::move(payloadJson));
  }

  virtual std::expected<WindowSize, Error> windowSize() = 0;
  virtual void setWindowSize(int width, int height) = 0;
  virtual void setMinimumSize(int width, int height) = 0;
  virtual void centre() = 0;
  // Where centre() puts the window next, moved by this much (a second
  // running copy must not open exactly over the first). Shells without a
  // window of their own ignore it.
  virtual void setCentreOffset(int /*dx*/, int /*dy*/) {}
  virtual void unmaximise() = 0;
  virtual std::expected<std::pair<int, int>, Error> windowPosition() = 0;
  virtual bool isMaximised() = 0;
  virtual std::expected<std::vector<ScreenInfo>, Error> screens() = 0;

  // Folder picker: the chosen folder, an empty text when cancelled.
  virtual std::expected<std::string, Error> chooseDirectory(const FolderPickerRequest& request) = 0;
  // Save dialog: the chosen file, an empty text when cancelled.
  virtual std::expected<std::string, Error> saveFileDialog(const SaveDialogOptions& options) = 0;

  // A close request, as from the window's own close button: the before-close
  // hook decides; when it allows the close the window loop ends and the
  // shutdown hook runs after it. Never waits.
  virtual void quit() = 0;

  // Whether the page answers the window: gone when its process has ended
  // for good; else since when it has given no answer (the oldest check it
  // has not answered yet), none while it answers. Each ask sends the page a
  // check when none is under way, and never waits. Shells without a page of
  // their own answer that it answers.
  virtual PageQuiet pageQuiet() { return {}; }

  // Asks the user, in the window's own dialog and the page's language, what
  // a close the page cannot answer does: wait for the page, or quit keeping
  // what can be kept. Waits for the answer (never call it on the window's
  // own thread). When `pageBack` ends (the page answers again) the question
  // closes itself and counts as waiting: the page then asks its own. Shells
  // without a window of their own have nobody to ask and nothing to wait
  // for: they quit.
  virtual CloseWithoutPageChoice askCloseWithoutPage(const CloseWithoutPageQuestion& /*question*/,
                                                     const CancelToken& /*pageBack*/) {
    return CloseWithoutPageChoice::quit;
  }
  // The part of its own state the page last handed the window to keep
  // (its job list is the part ""); empty when there is none.
  virtual std::string keptPageState(std::string_view /*part*/) { return {}; }
};

}  // namespace kavrin
