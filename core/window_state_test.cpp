#include "core/window_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/app.h"
#include "core/headless_window_shell.h"
#include "core/window_shell.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// The trace as the report's window section reads it: a copy under the lock.
WindowRestoreTrace restoreTraceOf(App& app) {
  std::lock_guard lock(app.windowStateMu);
  return app.windowRestoreTrace;
}

// A window whose size follows its requests (or, when `lagging`, keeps its
// old size until told), on a list of screens.
class SizedWindow final : public HeadlessWindowShell {
 public:
  std::vector<ScreenInfo> screenList;
  WindowSize size{800, 600};
  WindowSize minimum;
  bool lagging = false;
  WindowSize pending;
  bool centred = false;

  std::expected<WindowSize, Error> windowSize() override { return size; }
  void setWindowSize(int w, int h) override {
    pending = {w, h};
    if (!lagging) size = pending;
  }
  void setMinimumSize(int w, int h) override { minimum = {w, h}; }
  void centre() override { centred = true; }
  std::expected<std::vector<ScreenInfo>, Error> screens() override { return screenList; }
};

// Points the configuration folder at a temporary folder for one test.
class WindowStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavrin-winstate-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(dir_);
  }
  std::string saved() {
    std::ifstream in(*windowStatePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
  std::optional<std::string> old_;
};

TEST_F(WindowStateTest, SaveBoundsAndWritesTwoKeysExactly) {
  struct Case {
    std::int64_t w, h;
    std::string file;  // empty: nothing written
    SavedWindowSize loaded;
  };
  const Case cases[] = {
      {1200, 750, "{\n  \"width\": 1200,\n  \"height\": 750\n}", {1200, 750, true}},
      {900, 500, "{\n  \"width\": 1100,\n  \"height\": 680\n}", {1100, 680, true}},
      {8000, 5000, "{\n  \"width\": 7680,\n  \"height\": 4320\n}", {7680, 4320, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    saveWindowState(c.w, c.h);
    EXPECT_EQ(saved(), c.file);
    auto loaded = loadWindowState();
    EXPECT_EQ(loaded.width, c.loaded.width);
    EXPECT_EQ(loaded.height, c.loaded.height);
    EXPECT_TRUE(loaded.present);
  }
  struct stat st{};
  ASSERT_EQ(::stat(windowStatePath()->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(windowStatePath()->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  saveWindowState(0, 700);  // ignored
  EXPECT_EQ(loadWindowState().width, 7680);
  std::ofstream(*windowStatePath()) << R"({"width":1300,"height":-1})";
  EXPECT_FALSE(loadWindowState().present);
}

TEST(WindowScreens, PreferCurrentThenPrimaryThenAny) {
  ScreenInfo zeroCurrent{0, 0, true, false, 0, 0};
  ScreenInfo primary{1920, 1080, false, true, 3840, 2160};
  ScreenInfo other{1280, 800, false, false, 1280, 800};
  auto a = selectPreferredLogicalScreen({zeroCurrent, other, primary});
  EXPECT_EQ(a.source, "vexel-primary-screen");
  EXPECT_EQ(a.width, 1920);
  ScreenInfo current{1024, 700, true, false, 1024, 700};
  EXPECT_EQ(selectPreferredLogicalScreen({primary, current}).source, "vexel-current-screen");
  EXPECT_EQ(selectPreferredLogicalScreen({other}).source, "vexel-first-screen");
  EXPECT_FALSE(selectPreferredLogicalScreen({zeroCurrent}).found);
  EXPECT_TRUE(windowRestoreApplyIsAsynchronous(" Linux "));
  EXPECT_TRUE(windowRestoreApplyIsAsynchronous("darwin"));
  EXPECT_FALSE(windowRestoreApplyIsAsynchronous("windows"));
}

TEST_F(WindowStateTest, RestoreFitsTheScreenOnceAndVerifiesAtPageReady) {
  struct Case {
    const char* name;
    int screenW, screenH;
    std::int64_t savedW, savedH;  // 0: no file
    std::int64_t targetW, targetH, minW, minH;
    bool clamped;
  };
  const Case cases[] = {
      {"no file", 1920, 1080, 0, 0, 1280, 720, 1100, 680, false},
      {"saved fits", 1920, 1080, 1200, 750, 1200, 750, 1100, 680, false},
      {"too large for screen", 1280, 800, 1600, 1000, 1248, 736, 1100, 680, true},
      {"small screen", 1024, 700, 1200, 750, 992, 636, 992, 636, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    if (c.savedW) saveWindowState(c.savedW, c.savedH);
    App app;
    SizedWindow window;
    window.lagging = true;  // GTK applies the size later
    // No screen yet: nothing happens, page-ready tries again.
    applySavedWindowState(app, &window, WindowRestorePhase::startup);
    EXPECT_TRUE(restoreTraceOf(app).capturedAtUTC.empty());
    window.screenList = {{c.screenW, c.screenH, true, true, c.screenW, c.screenH}};
    applySavedWindowState(app, &window, WindowRestorePhase::startup);
    auto trace = restoreTraceOf(app);
    EXPECT_EQ(trace.phase, WindowRestorePhase::startup);
    EXPECT_EQ(trace.savedStatePresent, c.savedW != 0);
    EXPECT_EQ(trace.targetWidth, c.targetW);
    EXPECT_EQ(trace.targetHeight, c.targetH);
    EXPECT_EQ(trace.minimumWidth, c.minW);
    EXPECT_EQ(trace.minimumHeight, c.minH);
    EXPECT_EQ(trace.clamped, c.clamped);
    EXPECT_TRUE(trace.centerRequested);
    EXPECT_TRUE(window.centred);
    EXPECT_FALSE(trace.appliedVerified);  // the immediate read-back does not count here
    EXPECT_TRUE(trace.capturedAtUTC.ends_with("Z"));

    // The window settles; the page-ready read-back records it, and the
    // restore does not run a second time.
    window.size = window.pending;
    verifyPendingAppliedWindowSize(app, &window, WindowSizeReadback::domReady);
    applySavedWindowState(app, &window, WindowRestorePhase::domReady);
    trace = restoreTraceOf(app);
    EXPECT_EQ(trace.phase, WindowRestorePhase::startup);
    EXPECT_TRUE(trace.appliedVerified);
    EXPECT_EQ(trace.appliedPhase, WindowSizeReadback::domReady);
    EXPECT_EQ(trace.appliedWidth, c.targetW);
    EXPECT_EQ(trace.appliedHeight, c.targetH);

    // A close saves the current size.
    saveCurrentWindowSize(&window);
    EXPECT_EQ(loadWindowState().width, std::max<std::int64_t>(c.targetW, 1100));
  }
}

// The first copy takes the window lock and keeps it; a second copy (another
// open of the same file) finds it held; once the first ends, the next start
// is first again.
TEST(WindowState, ASecondRunningCopyFindsTheWindowLockHeld) {
  char dir[] = "/tmp/kavrin-window-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const fs::path file = fs::path(dir) / "state" / "window.lock";
  int first = -1, second = -1, later = -1;
  EXPECT_FALSE(windowLockHeldElsewhere(first, file));
  EXPECT_TRUE(windowLockHeldElsewhere(second, file));
  ::close(first);
  EXPECT_FALSE(windowLockHeldElsewhere(later, file));
  ::close(second);
  ::close(later);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavrin
