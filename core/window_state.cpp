/*
 * Keeps the window's size across runs and puts it back at start-up. A close request reads the size
 * from the shell and writes it, bounded, to a small JSON file. The next start loads that file,
 * fits the size to the chosen screen less a margin, applies it through the shell and leaves a
 * trace in App. windowStateMu guards that trace and the ready flag, which is set only after a
 * restore found a screen, so a later phase can retry. Where sizing is asynchronous, the page-ready
 * check must follow to fill in the trace's applied size.
 */
#include "core/window_state.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <mutex>

#include "base/file_io.h"
#include "base/json.h"
#include "base/json_document.h"
#include "base/replace_file.h"
#include "base/runtime_info.h"
#include "base/state_folders.h"
#include "base/user_dirs.h"
#include "core/app.h"
#include "core/window_shell.h"
#include "text/ascii_text.h"
#include "text/rfc3339.h"
#include "text/unicode_text.h"

namespace kavrin {
namespace {

constexpr std::int64_t kMinWidth = 1100, kMaxWidth = 7680;
constexpr std::int64_t kMinHeight = 680, kMaxHeight = 4320;
// The file holds two numbers; anything much bigger is not ours.
constexpr std::int64_t kReadLimit = 64 * 1024;
constexpr std::int64_t kDefaultWidth = 1280, kDefaultHeight = 720;
// Taken off the screen before fitting: a 1280x800 screen leaves 1248x736 for the window.
constexpr std::int64_t kMarginWidth = 32, kMarginHeight = 64;

// RFC 3339 in UTC with the fraction's trailing zeros dropped.
std::string utcNow() { return formatRfc3339(std::chrono::system_clock::now(), TimeFraction::trimmed); }

// What "window_state.json" holds.
struct StoredWindowSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

}  // namespace

template <>
struct WireRecord<StoredWindowSize> {
  static constexpr std::string_view name = "StoredWindowSize";
  static constexpr auto fields = std::tuple{
      wire::field("width", &StoredWindowSize::width),
      wire::field("height", &StoredWindowSize::height),
  };
};

std::expected<std::filesystem::path, Error> windowStatePath() {
  auto config = userConfigDir();
  if (!config) return std::unexpected(Error("user config dir is not known"));
  if (trimView(config->string()).empty()) return std::unexpected(Error("empty user config dir"));
  return appStateDirIn(*config) / "window_state.json";
}

// Each failure gives the same answer, present == false, so the caller falls back to the default
// size without telling the causes apart.
SavedWindowSize loadWindowState() {
  auto path = windowStatePath();
  if (!path) return {};
  auto text = readSmallFile(path->string(), kReadLimit);
  if (!text) return {};
  // A size that is missing, no integer or beyond 64 bits leaves no size.
  StoredWindowSize stored;
  if (!readJsonText(*text, stored)) return {};
  const std::int64_t width = stored.width;
  const std::int64_t height = stored.height;
  // Tested before the clamp, which would otherwise turn a stored height of -1 into a plausible
  // 680.
  if (width <= 0 || height <= 0) return {};
  return {std::clamp(width, kMinWidth, kMaxWidth), std::clamp(height, kMinHeight, kMaxHeight), true};
}

void saveWindowState(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return;
  width = std::clamp(width, kMinWidth, kMaxWidth);
  height = std::clamp(height, kMinHeight, kMaxHeight);
  auto path = windowStatePath();
  if (!path) return;
  if (!makePrivateDirs(path->parent_path())) return;
  ::chmod(path->parent_path().c_str(), 0700);
  const std::string bytes = documentJson(StoredWindowSize{width, height}).dump(2);
  // Replaced whole: a crash while saving keeps the last size.
  (void)replaceFile(*path, bytes, {.mode = 0600});
}

PreferredScreen selectPreferredLogicalScreen(const std::vector<ScreenInfo>& screens) {
  auto usable = [](const ScreenInfo& s) { return s.width > 0 && s.height > 0; };
  struct Pass {
    bool (*match)(const ScreenInfo&);
    const char* source;
  };
  const Pass passes[] = {
      {[](const ScreenInfo& s) { return s.isCurrent; }, "vexel-current-screen"},
      {[](const ScreenInfo& s) { return s.isPrimary; }, "vexel-primary-screen"},
      {[](const ScreenInfo&) { return true; }, "vexel-first-screen"},
  };
  // The passes form the outer loop, so a mark outranks list order: a primary screen listed second
  // still beats an unmarked one listed first. A current screen of size 0x0 is skipped and the
  // search goes on to the next pass.
  for (const auto& pass : passes) {
    for (const auto& screen : screens) {
      if (pass.match(screen) && usable(screen)) return {screen.width, screen.height, pass.source, true};
    }
  }
  return {};
}

// A null shell, a failed query and a list with no usable screen all come back as found == false.
PreferredScreen preferredLogicalScreen(WindowShell* shell) {
  if (!shell) return {};
  auto screens = shell->screens();
  if (!screens) return {};
  return selectPreferredLogicalScreen(*screens);
}

bool windowRestoreApplyIsAsynchronous(std::string_view os) {
  const std::string name = asciiLower(trimView(os));
  return name == "darwin" || name == "linux";
}

bool windowLockHeldElsewhere(int& fd, const std::filesystem::path& file) {
  if (fd < 0) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // flock belongs to the open file description, so a second open of the file conflicts even
    // within one process. O_CLOEXEC keeps a program started from here from inheriting the
    // descriptor and holding the lock after this process has ended.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of stalling the start. Asking
  // again with an fd that already owns the lock succeeds and still answers false.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

namespace {

// Asked once per process: the lock stays with the first copy until it ends.
bool secondRunningCopy() {
  static const bool second = [] {
    auto state = windowStatePath();
    if (!state) return false;
    // Static and never closed, because closing the descriptor would release the lock while this
    // copy still runs.
    static int fd = -1;
    return windowLockHeldElsewhere(fd, state->parent_path() / "window.lock");
  }();
  return second;
}

}  // namespace

void applySavedWindowState(App& app, WindowShell* shell, WindowRestorePhase phase) {
  if (!shell) return;
  // Held until the trace is stored, so two callers cannot both pass the ready check and size the
  // window twice.
  std::lock_guard lock(app.windowStateMu);
  if (app.windowStateReady) return;
  const PreferredScreen screen = preferredLogicalScreen(shell);
  // Returns with windowStateReady still false, which is what lets the page-ready phase try again.
  if (!screen.found) return;
  const SavedWindowSize saved = loadWindowState();
  const std::int64_t requestedWidth = saved.present ? saved.width : kDefaultWidth;
  const std::int64_t requestedHeight = saved.present ? saved.height : kDefaultHeight;
  // The floor of 1 keeps a screen narrower than the margin from giving a zero or negative size.
  const std::int64_t availableWidth = std::max<std::int64_t>(1, screen.width - kMarginWidth);
  const std::int64_t availableHeight = std::max<std::int64_t>(1, screen.height - kMarginHeight);
  shell->unmaximise();
  // The minimum shrinks with the screen: 1024x700 leaves 992x636, below the usual 1100x680, and a
  // larger minimum would push the window past the available area.
  const std::int64_t minWidth = std::min(availableWidth, kMinWidth);
  const std::int64_t minHeight = std::min(availableHeight, kMinHeight);
  shell->setMinimumSize(static_cast<int>(minWidth), static_cast<int>(minHeight));
  // The upper bound comes last and so wins: a saved 1600x1000 on a 1280x800 screen becomes
  // 1248x736.
  auto fit = [](std::int64_t requested, std::int64_t fallback, std::int64_t minimum, std::int64_t available,
                std::int64_t most) {
    std::int64_t v = requested <= 0 ? fallback : requested;
    v = std::max(v, minimum);
    return std::min(v, std::min(available, most));
  };
  const std::int64_t targetWidth = fit(requestedWidth, kDefaultWidth, minWidth, availableWidth, kMaxWidth);
  const std::int64_t targetHeight = fit(requestedHeight, kDefaultHeight, minHeight, availableHeight, kMaxHeight);
  shell->setWindowSize(static_cast<int>(targetWidth), static_cast<int>(targetHeight));
  // Must precede centre(), which is the call that uses the offset.
  if (secondRunningCopy()) shell->setCentreOffset(kSecondCopyWindowOffset, kSecondCopyWindowOffset);
  shell->centre();
  auto readback = shell->windowSize();
  const std::string readbackAt = utcNow();
  const bool available = readback && readback->width > 0 && readback->height > 0;

  WindowRestoreTrace trace;
  if (!windowRestoreApplyIsAsynchronous(kHostOs) && available) {
    trace.appliedAtUTC = readbackAt;
    trace.appliedPhase = WindowSizeReadback::immediate;
    trace.appliedWidth = readback->width;
    trace.appliedHeight = readback->height;
    trace.appliedVerified = true;
  }
  trace.capturedAtUTC = utcNow();
  trace.phase = phase;
  trace.workAreaSource = screen.source;
  trace.savedStatePresent = saved.present;
  trace.requestedWidth = requestedWidth;
  trace.requestedHeight = requestedHeight;
  trace.targetWidth = targetWidth;
  trace.targetHeight = targetHeight;
  trace.immediateReadbackAtUTC = readbackAt;
  if (readback) {
    trace.immediateReadbackWidth = readback->width;
    trace.immediateReadbackHeight = readback->height;
  }
  trace.immediateReadbackAvailable = available;
  trace.minimumWidth = minWidth;
  trace.minimumHeight = minHeight;
  // Compared with the size after loading, so a stored 900x500, already raised to 1100x680 by
  // loadWindowState, does not count as clamped on a large screen.
  trace.clamped = targetWidth != requestedWidth || targetHeight != requestedHeight;
  trace.centerRequested = true;
  app.windowRestoreTrace = std::move(trace);
  app.windowStateReady = true;
}

// domReady calls this before applySavedWindowState, so a restore first made at page-ready is
// checked only when the page loads again.
void verifyPendingAppliedWindowSize(App& app, WindowShell* shell, WindowSizeReadback phase) {
  if (!shell) return;
  std::string captured;
  {
    // The lock covers only the copy of capturedAtUTC and is released before the shell is asked for
    // its size.
    std::lock_guard lock(app.windowStateMu);
    captured = app.windowRestoreTrace.capturedAtUTC;
    if (trimView(captured).empty() || app.windowRestoreTrace.appliedVerified) return;
  }
  auto size = shell->windowSize();
  if (!size || size->width <= 0 || size->height <= 0) return;
  const std::string now = utcNow();
  std::lock_guard lock(app.windowStateMu);
  // The capture time identifies the trace: if another one was stored while the lock was free, this
  // size is not written into it.
  if (app.windowRestoreTrace.capturedAtUTC != captured) return;
  app.windowRestoreTrace.appliedAtUTC = now;
  app.windowRestoreTrace.appliedPhase = phase;
  app.windowRestoreTrace.appliedWidth = size->width;
  app.windowRestoreTrace.appliedHeight = size->height;
  app.windowRestoreTrace.appliedVerified = true;
}

void saveCurrentWindowSize(WindowShell* shell) {
  if (!shell) return;
  auto size = shell->windowSize();
  if (!size) return;
  // The bounds apply here too, so a window fitted to 992x636 on a small screen is stored as
  // 1100x680 and fitted again at the next start.
  saveWindowState(size->width, size->height);
}

}  // namespace kavrin
