/*
 * Tests storing, refusing and reading back the page's measurement on one App. The first store goes
 * through the bridge table by method name, the table of cases calls the function directly. The
 * record carries over from case to case, so the order of the rows matters.
 */
#include "diagnostics/frontend_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/app.h"
#include "core/bridge.h"
#include "testing/bridge_table.h"

namespace kavrin {
namespace {

TEST(FrontendMetrics, StoresAValidMeasurementAndKeepsItWhenALaterOneIsRefused) {
  App app;
  EXPECT_FALSE(frontendDiagnosticMetricsSnapshot(app).available);
  ASSERT_TRUE(bridgeTable().call(app, "SetFrontendDiagnosticMetrics", Json::array({1280, 720, 2.0})));
  auto stored = frontendDiagnosticMetricsSnapshot(app);
  EXPECT_TRUE(stored.available);
  EXPECT_EQ(stored.innerWidth, 1280);
  EXPECT_EQ(stored.innerHeight, 720);
  EXPECT_EQ(stored.devicePixelRatio, 2.0);
  EXPECT_TRUE(stored.capturedAtUTC.ends_with("Z")) << stored.capturedAtUTC;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::int64_t w, h;
    double ratio;
    const char* error;  // nullptr: accepted
  };
  // The accepted rows sit on the limits themselves (1, 32768, 0.25, 8); 0, 32769, 0.24 and 8.01
  // lie just outside.
  const Case cases[] = {
      {1, 32768, 0.25, nullptr},
      {32768, 1, 8, nullptr},
      {0, 720, 1, "Frontend-Abmessungen sind ungültig"},
      {1280, 32769, 1, "Frontend-Abmessungen sind ungültig"},
      {-5, 720, nan, "Frontend-Abmessungen sind ungültig"},  // the size is checked first
      {1280, 720, 0.24, "Frontend-Skalierung ist ungültig"},
      {1280, 720, 8.01, "Frontend-Skalierung ist ungültig"},
      {1280, 720, nan, "Frontend-Skalierung ist ungültig"},
      {1280, 720, inf, "Frontend-Skalierung ist ungültig"},
  };
  for (const auto& c : cases) {
    // The second row leaves a width of 32768, which the refused rows after it must still find.
    auto before = frontendDiagnosticMetricsSnapshot(app);
    auto answer = SetFrontendDiagnosticMetrics(app, c.w, c.h, c.ratio);
    if (c.error == nullptr) {
      EXPECT_TRUE(answer.has_value()) << c.w << "x" << c.h;
      EXPECT_EQ(frontendDiagnosticMetricsSnapshot(app).innerWidth, c.w);
    } else {
      // Has to stop the test here, since reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(answer.has_value()) << c.w << "x" << c.h << " @" << c.ratio;
      EXPECT_EQ(answer.error().message(), c.error);
      auto after = frontendDiagnosticMetricsSnapshot(app);
      EXPECT_EQ(after.innerWidth, before.innerWidth);
      // An unchanged time stamp shows that no new record replaced the old one.
      EXPECT_EQ(after.capturedAtUTC, before.capturedAtUTC);
    }
  }
}

}  // namespace
}  // namespace kavrin
