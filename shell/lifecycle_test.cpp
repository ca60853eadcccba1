#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include "diagnostics/session_events.h"
#include "shell/app.h"
#include "shell/headless_window_shell.h"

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
  EXPECT_FALSE(beforeClose(app, &second));
  shutdown(app, &second);
  EXPECT_EQ(app.context(), &second);
  EXPECT_EQ(diagnosticSessionEventsSnapshot(app).size(), 1u);
}

}  // namespace
}  // namespace kavrin
