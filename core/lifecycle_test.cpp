#include "core/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/session_events.h"
#include "core/app.h"
#include "core/headless_window_shell.h"

namespace kavrin {
namespace {

using NoWindow = HeadlessWindowShell;

// The hooks over one window's life: the context is stored at start-up and
// page-ready and kept after shutdown; start-up leaves one session event.
TEST(LifecycleHooks, StoreTheContextAndRecordTheStart) {
  App app;
  NoWindow first;
  NoWindow second;
  startup(app, &first);
  EXPECT_EQ(app.context(), &first);
  auto events = diagnosticSessionEventsSnapshot(app);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].typeLabel(), "app");
  EXPECT_EQ(events[0].phaseLabel(), "startup");
  EXPECT_EQ(events[0].outcomeLabel(), "started");
  EXPECT_TRUE(events[0].timestamp.has_value());

  domReady(app, &second);
  domReady(app, &second);  // a reload
  EXPECT_EQ(app.context(), &second);
  EXPECT_FALSE(beforeClose(app, &second, CloseWork{}));
  shutdown(app, &second, CloseWork{});
  EXPECT_EQ(app.context(), &second);
  EXPECT_EQ(diagnosticSessionEventsSnapshot(app).size(), 1u);
}

// The close and shutdown hooks hand over to the work behind the page: its
// veto keeps the window open, and its shutdown step runs once nothing can
// wait for the page any more.
TEST(LifecycleHooks, CloseAndShutdownAskTheWorkBehindThePage) {
  App app;
  NoWindow window;
  std::vector<std::string> seen;
  bool veto = true;
  CloseWork work{
      .beforeClose =
          [&](WindowShell* shell) {
            seen.push_back(shell == &window ? "close" : "close from another window");
            return veto;
          },
      .shutdown =
          [&] {
            seen.push_back(app.shellLife.token().done() ? "shutdown after the shell's end"
                                                        : "shutdown while the shell lives");
          },
  };
  startup(app, &window);
  EXPECT_TRUE(beforeClose(app, &window, work));
  veto = false;
  EXPECT_FALSE(beforeClose(app, &window, work));
  shutdown(app, &window, work);
  EXPECT_EQ(seen, (std::vector<std::string>{"close", "close", "shutdown after the shell's end"}));
}

}  // namespace
}  // namespace kavrin
