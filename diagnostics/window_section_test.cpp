/*
 * Checks the window section at three levels: the classification of sizes alone, the rendering of a
 * hand-filled record, and the collection from an application object with a fake shell and a saved
 * file. verifiedTrace supplies a complete, successful restore that the tests then alter in single
 * fields. The rendering test looks for whole lines, so it does not depend on their order, while
 * the collection test reuses one application and one shell whose state changes from step to step.
 */
#include "diagnostics/window_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/headless_window_shell.h"
#include "testing/test_env.h"

namespace kavrin {
namespace {

// A window of a given size on a given list of screens.
class FakeWindow final : public HeadlessWindowShell {
 public:
  // Public and changeable so that a test can alter the answers between two collections; the
  // default has two positive sides and therefore counts as an available size.
  WindowSize size{1400, 800};
  std::vector<ScreenInfo> list;
  bool screensFail = false;

  std::expected<WindowSize, Error> windowSize() override { return size; }
  std::expected<std::pair<int, int>, Error> windowPosition() override { return std::pair{260, 140}; }
  bool isMaximised() override { return false; }
  std::expected<std::vector<ScreenInfo>, Error> screens() override {
    // The failure wins over whatever the list holds, which lets a test tell a failed query from an
    // empty answer.
    if (screensFail) return std::unexpected(Error("no display"));
    return list;
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Counts on the text ending with a newline, as writeDiagnosticWindow leaves it; an empty text
  // gives no lines.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool hasSectionLine(const std::string& text, const std::string& line) {
  for (const auto& l : lines(text)) {
    // Compares whole lines, so an expected text that is merely the start of a longer line does not
    // pass.
    if (l == line) return true;
  }
  return false;
}

WindowRestoreTrace verifiedTrace(int targetW, int targetH, int appliedW, int appliedH) {
  WindowRestoreTrace t;
  // The three times in this trace differ in form on purpose of coverage: nine fraction digits, an
  // offset of +01:00 and plain UTC. The rendering test expects them as 09:15:02.25Z, 09:15:02Z and
  // 09:15:02Z.
  t.capturedAtUTC = "2031-03-01T09:15:02.250000000Z";
  t.phase = WindowRestorePhase::startup;
  t.workAreaSource = "vexel-current-screen";
  t.savedStatePresent = true;
  t.requestedWidth = 1600;
  t.requestedHeight = 1000;
  t.targetWidth = targetW;
  t.targetHeight = targetH;
  t.immediateReadbackAtUTC = "2031-03-01T10:15:02+01:00";
  // The readback and the applied size share the same values, so a trace whose applied size differs
  // from the target misses it in both report lines.
  t.immediateReadbackWidth = appliedW;
  t.immediateReadbackHeight = appliedH;
  t.immediateReadbackAvailable = true;
  t.appliedAtUTC = "2031-03-01T09:15:02Z";
  t.appliedPhase = WindowSizeReadback::immediate;
  t.appliedWidth = appliedW;
  t.appliedHeight = appliedH;
  t.appliedVerified = true;
  t.minimumWidth = 1100;
  t.minimumHeight = 680;
  t.clamped = true;
  t.centerRequested = true;
  return t;
}

TEST(WindowSection, ClassifiesTheRestoreAgainstTheCurrentSize) {
  struct Row {
    bool verified;
    int appliedW, currentW;
    const char* outcome;
    bool matchesTarget, matchesApplied;
  };
  // Target 1248 wide; heights all match.
  const std::vector<Row> rows = {
      {false, 0, 1248, "target-observed-at-report", true, false},
      {false, 0, 1300, "unverified-current-differs-from-target", false, false},
      {true, 1248, 1248, "stable-after-restore", true, true},
      {true, 1248, 1300, "post-startup-window-change", false, false},
      {true, 1200, 1200, "platform-adjustment-stable", false, true},
      {true, 1200, 1300, "platform-adjustment-plus-later-change", false, false},
  };
  // The height is 736 throughout, so the widths alone decide. The rows cover the two unverified
  // outcomes and the four verified ones, that is, applied equal to the target or not, combined
  // with current equal to applied or not.
  for (const auto& r : rows) {
    auto trace = verifiedTrace(1248, 736, r.appliedW, 736);
    // Overrides the helper's verified flag. The unverified rows give an applied width of 0, which
    // must not affect the outcome.
    trace.appliedVerified = r.verified;
    auto o = classifyWindowRestoreObservation(r.currentW, 736, trace);
    EXPECT_EQ(o.outcome, r.outcome);
    EXPECT_EQ(o.appliedKnown, r.verified);
    EXPECT_EQ(o.matchesTarget, r.matchesTarget) << r.outcome;
    EXPECT_EQ(o.matchesApplied, r.matchesApplied) << r.outcome;
  }
}

TEST(WindowSection, WritesTheRestoreTraceScreensAndViewport) {
  DiagnosticWindowInfo info;
  info.currentSizeAvailable = true;
  info.currentCapturedAtUTC = "2031-03-01T09:20:00.5Z";
  info.positionAvailable = true;
  info.positionSource = "vexel-current-monitor";
  info.x = 16;
  info.y = 32;
  info.width = 1248;
  info.height = 736;
  info.restore = verifiedTrace(1248, 736, 1248, 736);
  info.screenCount = 20;
  info.screenQueryStatus = "truncated";
  // Holds 16 entries against a count of 20, the shape a truncated collection has. Primary and
  // current fall on different screens, so a mix-up of the two flags would show in the line for
  // screen 1.
  for (int i = 0; i < 16; ++i) info.screens.push_back({1280, 800, 2560, 1600, i == 0, i == 1});
  info.frontend = {true, 1232, 690, 2, "2031-03-01T09:19:00Z"};

  std::string out;
  writeDiagnosticWindow(out, info);
  for (const char* line : {
           "[WINDOW]",
           "Current position: x=16 y=32 source=vexel-current-monitor",
           "Current logical size: 1248x736",
           "Current window captured UTC: 2031-03-01T09:20:00.5Z",
           "Current maximized: false",
           "Saved logical size: not-found",
           "Saved position: not-persisted",
           "Saved maximized: not-persisted",
           "Startup restore captured UTC: 2031-03-01T09:15:02.25Z",
           "Startup restore phase: startup",
           "Startup restore work-area source: vexel-current-screen",
           "Startup restore: saved_present=true requested=1600x1000 target=1248x736 applied=1248x736 "
           "applied_verified=true minimum=1100x680 clamped=true platform_adjusted=false center_requested=true",
           "Startup restore immediate readback: captured_utc=2031-03-01T09:15:02Z "
           "phase=immediate-after-request size=1248x736 matches_target=true",
           "Startup restore applied observation: captured_utc=2031-03-01T09:15:02Z phase=immediate-readback "
           "size=1248x736 matches_target=true",
           "Post-startup window observation: captured_utc=2031-03-01T09:20:00.5Z phase=report-collection "
           "current=1248x736 matches_target=true matches_applied=true outcome=stable-after-restore",
           "Current monitor native work-area query: unavailable",
           "Screen count: 20",
           "Screen query status: truncated",
           "Screen 1: logical=1280x800 physical=2560x1600 primary=true current=false",
           "Screen 16: logical=1280x800 physical=2560x1600 primary=false current=false",
           "Frontend viewport: innerWidth=1232 innerHeight=690 devicePixelRatio=2.000 "
           "captured_utc=2031-03-01T09:19:00Z",
       }) {
    EXPECT_TRUE(hasSectionLine(out, line)) << "missing: " << line << "\n" << out;
  }
  // The count of 20 must not lead the writer past the 16 entries it was given.
  EXPECT_FALSE(hasSectionLine(out, "Screen 17: logical=1280x800 physical=2560x1600 primary=false current=false"));

  // A zero-width window: no current lines and no post-startup observation,
  // but the trace; an unverified restore reads as such.
  info.currentSizeAvailable = false;
  // Only the flag changes; the applied size is still in the trace, so the checks below prove that
  // the writer goes by the flag and not by the numbers.
  info.restore.appliedVerified = false;
  info.restore.immediateReadbackAvailable = false;
  info.frontend = {};
  // The writer appends, so the first rendering has to be removed or the searches for absent text
  // would find its lines.
  out.clear();
  writeDiagnosticWindow(out, info);
  EXPECT_TRUE(hasSectionLine(out, "Current window state: unavailable"));
  EXPECT_EQ(out.find("Post-startup window observation"), std::string::npos);
  EXPECT_EQ(out.find("immediate readback"), std::string::npos);
  EXPECT_NE(out.find("applied=not-verified applied_verified=false"), std::string::npos);
  EXPECT_NE(out.find("platform_adjusted=unknown"), std::string::npos);
  EXPECT_TRUE(out.ends_with("Frontend viewport: unavailable\n"));
}

TEST(WindowSection, CollectsFromTheShellTheSavedFileAndTheLockedRecords) {
  testing::ScopedTestEnv env;
  App app;
  // Without a shell: only the saved state and the records.
  testing::writeFile(env.root() / "config/Tarnwick/KAVRIN/window_state.json",
                     "{\n  \"width\": 900,\n  \"height\": 5000\n}");
  // The application object is passed twice because it serves both as the restore state and as the
  // holder of the page's figures. No context has been set yet, so the shell is null.
  auto headless = collectDiagnosticWindowInfo(app, app, app.context());
  EXPECT_TRUE(headless.savedPresent);
  // The stored 900x5000 comes back as 1100x4320: loading raises the width to its lower bound and
  // cuts the height to its upper one, so the report shows the adjusted size and not the file's
  // numbers.
  EXPECT_EQ(headless.savedWidth, 1100);
  EXPECT_EQ(headless.savedHeight, 4320);
  EXPECT_EQ(headless.screenQueryStatus, "unavailable");
  EXPECT_FALSE(headless.currentSizeAvailable);

  FakeWindow shell;
  for (int i = 0; i < 20; ++i) {
    shell.list.push_back({.width = 1920,
                          .height = 1080,
                          .isCurrent = i == 3,
                          .isPrimary = i == 0,
                          .physicalWidth = 3840,
                          .physicalHeight = 2160});
  }
  app.setContext(&shell);
  {
    // The inner scope releases the mutex before the next collection, which locks the same one to
    // copy the trace.
    std::lock_guard lock(app.windowStateMu);
    app.windowRestoreTrace = verifiedTrace(1400, 800, 1400, 800);
  }
  auto info = collectDiagnosticWindowInfo(app, app, app.context());
  EXPECT_TRUE(info.currentSizeAvailable);
  EXPECT_EQ(info.width, 1400);
  EXPECT_TRUE(info.positionAvailable);
  EXPECT_EQ(info.x, 260);
  EXPECT_EQ(info.screenCount, 20u);
  EXPECT_EQ(info.screens.size(), 16u);
  EXPECT_EQ(info.screenQueryStatus, "truncated");
  // The fake marks index 3 as current and index 0 as primary, so this fails if the two flags are
  // swapped while copying.
  EXPECT_TRUE(info.screens[3].current);
  EXPECT_EQ(info.screens[0].physicalWidth, 3840);
  EXPECT_EQ(info.restore.targetWidth, 1400);

  shell.list.clear();
  EXPECT_EQ(collectDiagnosticWindowInfo(app, app, app.context()).screenQueryStatus, "empty");
  // The list is still empty here, so the change from "empty" to "partial" comes from the failing
  // query alone.
  shell.screensFail = true;
  EXPECT_EQ(collectDiagnosticWindowInfo(app, app, app.context()).screenQueryStatus, "partial");
  // A single zero side is enough to make the size unavailable, though the call itself succeeds.
  shell.size = {0, 800};
  EXPECT_FALSE(collectDiagnosticWindowInfo(app, app, app.context()).currentSizeAvailable);

  // A corrupt or non-positive saved state is not present.
  for (const char* content : {"{\"width\": 0, \"height\": 700}", "not json", "{\"width\": 1200.5, \"height\": 700}"}) {
    // Each content replaces a file that earlier counted as present, so the flag turns false
    // because of what the file holds and not because it is missing.
    testing::writeFile(env.root() / "config/Tarnwick/KAVRIN/window_state.json", content);
    EXPECT_FALSE(collectDiagnosticWindowInfo(app, app, app.context()).savedPresent) << content;
  }
  // The shell is declared after the application and is therefore destroyed first; clearing the
  // context keeps the application from holding a pointer to a destroyed object.
  app.setContext(nullptr);
}

}  // namespace
}  // namespace kavrin
