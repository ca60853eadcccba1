#include "analysis/analysis_slot.h"

#include <gtest/gtest.h>

#include <memory>

#include "shell/app.h"

namespace kavrin {
namespace {

TEST(AnalysisSlot, CancelWithNothingInFlightChangesNothing) {
  App app;
  EXPECT_FALSE(cancelRunningAnalysis(app));
  AnalysisInFlight later(app);
  EXPECT_FALSE(later.canceled());
}

TEST(AnalysisSlot, CancelStopsTheHolderOnce) {
  App app;
  int cancels = 0;
  {
    AnalysisSlotRegistration reg(app, [&] { ++cancels; });
    EXPECT_TRUE(cancelRunningAnalysis(app));
    EXPECT_EQ(cancels, 1);
  }
  // The slot is empty again.
  EXPECT_FALSE(cancelRunningAnalysis(app));
  EXPECT_EQ(cancels, 1);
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

TEST(AnalysisSlot, ACancelReachesEveryAnalysisInFlightAndNoLaterOne) {
  App app;
  auto first = std::make_unique<AnalysisInFlight>(app);
  auto second = std::make_unique<AnalysisInFlight>(app);
  // A download's re-probe holds the slot meanwhile.
  int reprobeCancels = 0;
  AnalysisSlotRegistration reprobe(app, [&] { ++reprobeCancels; });

  // Registered from its first moment: a cancel before any run counts.
  EXPECT_TRUE(cancelRunningAnalysis(app));
  EXPECT_TRUE(first->canceled());
  EXPECT_TRUE(second->canceled());
  EXPECT_EQ(first->token().reason(), CancelReason::Canceled);
  EXPECT_EQ(reprobeCancels, 1);

  // A later analysis starts clean, and its start does not revive the
  // cancelled ones.
  AnalysisInFlight later(app);
  EXPECT_FALSE(later.canceled());
  EXPECT_TRUE(first->canceled());

  // An analysis that has answered is no longer in flight.
  second.reset();
  first.reset();
  reprobe.release();
  EXPECT_TRUE(cancelRunningAnalysis(app));
  EXPECT_TRUE(later.canceled());
}

TEST(AnalysisSlot, AnAnsweredAnalysisLeavesNothingBehind) {
  App app;
  { AnalysisInFlight done(app); }
  EXPECT_FALSE(cancelRunningAnalysis(app));
  std::lock_guard lock(app.mu);
  EXPECT_TRUE(app.analysesInFlight.empty());
}

}  // namespace
}  // namespace kavrin
