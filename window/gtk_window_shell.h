#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "window/app_scheme.h"
#include "window/main_thread.h"
#include "window/passing_events.h"
#include "core/window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GMainLoop GMainLoop;

namespace kavrin {

class App;
class BridgeTable;

struct ShellHooks {
  std::function<void(WindowShell*)> startup;
  std::function<void(WindowShell*)> domReady;
  std::function<bool(WindowShell*)> beforeClose;  // true keeps the window open
  std::function<void(WindowShell*)> shutdown;
  // At SIGTERM or SIGINT, before the loop ends (off the main thread).
  std::function<void(WindowShell*)> terminationRequested;
};

struct WindowOptions {
  std::string title = "KAVRIN";
  int width = 1280;
  int height = 720;
  int minWidth = 1100;
  int minHeight = 680;
  // Opaque: a see-through window would show the desktop behind the page
  // while it loads.
  unsigned char backgroundRed = 13;
  unsigned char backgroundGreen = 15;
  unsigned char backgroundBlue = 18;
  std::string startUri = "app://localhost/";
  // Persistent web-view data (local storage, caches); empty keeps it in
  // memory only.
  std::filesystem::path dataDir;
};

// The native window: a GTK window holding a WebKit web view that shows the
// embedded page. Page calls go through the bridge table on worker threads;
// every window operation may be called from any thread.
class GtkWindowShell final : public WindowShell {
 public:
  // GTK must be initialised; constructed on the thread that runs the loop.
  GtkWindowShell(App& app, const BridgeTable& methods, WindowOptions options, ShellHooks hooks);
  ~GtkWindowShell() override;
  GtkWindowShell(const GtkWindowShell&) = delete;
  GtkWindowShell& operator=(const GtkWindowShell&) = delete;

  // Start-up hook, page load, the main loop until the window closes, then the
  // shutdown hook. Returns once the window is gone.
  void run();

  void emitEvent(std::string_view name, const Json& payload) override;
  void emitEventText(std::string_view name, std::string payloadJson) override;
  // Held up to kPassingEventHoldMs, then handed over with the others held.
  void emitPassingEventText(std::string_view name, std::string_view key, std::string payloadJson) override;
  // The size the window has now. X11 applies a new size later than
  // setWindowSize returns, so a read right after it may still show the old.
  std::expected<WindowSize, Error> windowSize() override;
  void setWindowSize(int width, int height) override;
  void setMinimumSize(int width, int height) override;
  void centre() override;
  void setCentreOffset(int dx, int dy) override;
  void unmaximise() override;
  std::expected<std::pair<int, int>, Error> windowPosition() override;
  bool isMaximised() override;
  std::expected<std::vector<ScreenInfo>, Error> screens() override;
  std::expected<std::string, Error> chooseDirectory(const FolderPickerRequest& request) override;
  std::expected<std::string, Error> saveFileDialog(const SaveDialogOptions& options) override;
  // A close request: the before-close hook decides, as for the window's
  // own close button.
  void quit() override;
  // Gone once the window gave up on the page (it ended twice in a row);
  // else since when a check evaluated in the page has waited for its answer.
  PageQuiet pageQuiet() override;
  // A modal message over the window in the page's last reported language
  // (the desktop's before the page said one); waits for the user's answer.
  // It closes itself (as waiting) once `pageBack` ends.
  CloseWithoutPageChoice askCloseWithoutPage(const CloseWithoutPageQuestion& question,
                                             const CancelToken& pageBack) override;
  std::string keptPageState(std::string_view part) override;

  // Whether the window's last close request asked for the program to start
  // anew once it has ended (read after run returns).
  bool restartWanted() const { return restartWanted_; }

  // Evaluates a script in the page (main thread).
  void evaluate(const std::string& script);

  // What a file dialog shows and where it opens (defined with the dialogs).
  struct FileDialogRequest;

 private:
  struct Callbacks;
  friend struct Callbacks;

  void build();
  void destroyWidgets();
  void requestClose();
  void onTerminationSignal();
  void onPageCommitted();
  void onPageLoaded();
  void onWebProcessEnded();
  void showPageFailure();
  void readClipboard(std::int64_t id);
  void onPageMessage(std::string_view text);
  void dispatchCall(std::int64_t id, std::string method, Json args);
  // An event's script to the page, with the passing events held ahead of it.
  void emitScriptNow(std::string script);
  void deliverPassingEvents();
  std::expected<std::string, Error> fileDialog(const FileDialogRequest& request);

  App& app_;
  const BridgeTable& methods_;
  WindowOptions options_;
  ShellHooks hooks_;
  // Shared with worker threads, which may outlive a call's page.
  std::shared_ptr<MainThreadQueue> queue_;
  AppScheme scheme_;

  // Main thread only.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool closeHookRunning_ = false;
  bool closeRequestedAgain_ = false;
  // The window's own close question while it is up, and which asking it
  // answers (main thread).
  GtkWidget* closeQuestion_ = nullptr;
  std::uint64_t closeQuestionShown_ = 0;
  std::atomic<std::uint64_t> closeQuestionAsked_{0};
  bool closeApproved_ = false;
  bool terminating_ = false;
  bool restartWanted_ = false;
  // The page's documents, counted: an answer to a call of an earlier
  // document (one whose process ended, or that was loaded again) is
  // dropped, never handed to a later one whose calls reuse the same ids.
  std::uint64_t pageGeneration_ = 0;
  // When the page was last started again after its process ended; a second
  // end soon after shows the window's own message instead.
  std::optional<std::chrono::steady_clock::time_point> pageRestartedAt_;
  // The page's own state by part, kept for the page loaded after its
  // process ended; any other load clears it. Written on the main thread,
  // read by a close from any (keptMu_); with it the language the page's
  // document last said.
  std::mutex keptMu_;
  std::map<std::string, std::string> keptPageState_;
  std::string pageLanguage_;

  // Read from any thread (pageQuiet).
  enum class PageState { live, restarting, gone };
  std::atomic<PageState> pageState_{PageState::live};
  // The checks of pageQuiet: whether one is being evaluated in the page,
  // and when the oldest one the page has not answered was sent (a check that
  // fails because the page's process ended leaves it standing).
  std::mutex checkMu_;
  bool checkUnderWay_ = false;
  std::optional<std::chrono::steady_clock::time_point> unansweredSince_;

  // Passing events waiting for their turn, and the timer that hands them
  // over (0 while none is armed).
  std::mutex passingMu_;
  PassingEvents passing_;
  unsigned passingTimer_ = 0;

  int pendingWidth_ = 0;  // last size asked for, until the window reports a new one
  int centreOffsetX_ = 0;
  int centreOffsetY_ = 0;
  int pendingHeight_ = 0;
};

}  // namespace kavrin
