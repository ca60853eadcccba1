#include "analysis/analysis_slot.h"

#include <gtest/gtest.h>

#include "shell/app.h"

namespace kavrin {
namespace {

TEST(AnalysisSlot, CancelWithAnEmptySlotChangesNothing) {
  App app;
  EXPECT_FALSE(cancelRunningAnalysis(app));
  EXPECT_FALSE(analysisWasCanceled(app));
}

TEST(AnalysisSlot, CancelStopsTheHolderAndSetsTheFlagUntilReset) {
  App app;
  int cancels = 0;
  {
    AnalysisSlotRegistration reg(app, [&] { ++cancels; });
    EXPECT_TRUE(cancelRunningAnalysis(app));
    EXPECT_EQ(cancels, 1);
  }
  EXPECT_TRUE(analysisWasCanceled(app));
  // The slot is empty again; the flag stays until the next analysis resets it.
  EXPECT_FALSE(cancelRunningAnalysis(app));
  EXPECT_TRUE(analysisWasCanceled(app));
  resetAnalysisCancellation(app);
  EXPECT_FALSE(analysisWasCanceled(app));
}

TEST(AnalysisSlot, AFinishedHolderNeverClearsALaterOne) {
  App app;
  int firstCancels = 0;
  int secondCancels = 0;
  std::uint64_t first = registerAnalysis(app, [&] { ++firstCancels; });
  std::uint64_t second = registerAnalysis(app, [&] { ++secondCancels; });
  EXPECT_NE(first, second);
  releaseAnalysis(app, first);  // replaced already: must leave the second alone
  EXPECT_TRUE(cancelRunningAnalysis(app));
  EXPECT_EQ(firstCancels, 0);
  EXPECT_EQ(secondCancels, 1);
  releaseAnalysis(app, second);
  EXPECT_FALSE(cancelRunningAnalysis(app));
}

TEST(AnalysisSlot, TheCancelOperationMayTouchTheSlot) {
  // The holder's cancel runs after mu is released, so it may release
  // itself (a finishing holder) without deadlocking.
  App app;
  std::uint64_t token = 0;
  token = registerAnalysis(app, [&] { releaseAnalysis(app, token); });
  EXPECT_TRUE(cancelRunningAnalysis(app));
  EXPECT_FALSE(cancelRunningAnalysis(app));
}

}  // namespace
}  // namespace kavrin
