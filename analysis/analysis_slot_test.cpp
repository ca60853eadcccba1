#include "analysis/analysis_slot.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/state_access.h"

namespace kavrin {
namespace {

TEST(AnalysisSlot, CancelWithNothingInFlightChangesNothing) {
  AnalysisSlot slot;
  EXPECT_FALSE(slot.cancelRunningAnalysis());
  AnalysisInFlight later(slot);
  EXPECT_FALSE(later.canceled());
}

TEST(AnalysisSlot, CancelStopsTheHolderOnce) {
  AnalysisSlot slot;
  int cancels = 0;
  {
    AnalysisSlotRegistration reg(slot, [&] { ++cancels; });
    EXPECT_TRUE(slot.cancelRunningAnalysis());
    EXPECT_EQ(cancels, 1);
  }
  // The slot is empty again.
  EXPECT_FALSE(slot.cancelRunningAnalysis());
  EXPECT_EQ(cancels, 1);
}

TEST(AnalysisSlot, AFinishedHolderNeverClearsALaterOne) {
  AnalysisSlot slot;
  int firstCancels = 0;
  int secondCancels = 0;
  std::uint64_t first = slot.registerAnalysis([&] { ++firstCancels; });
  std::uint64_t second = slot.registerAnalysis([&] { ++secondCancels; });
  EXPECT_NE(first, second);
  slot.releaseAnalysis(first);  // replaced already: must leave the second alone
  EXPECT_TRUE(slot.cancelRunningAnalysis());
  EXPECT_EQ(firstCancels, 0);
  EXPECT_EQ(secondCancels, 1);
  slot.releaseAnalysis(second);
  EXPECT_FALSE(slot.cancelRunningAnalysis());
}

TEST(AnalysisSlot, TheCancelOperationMayTouchTheSlot) {
  // The holder's cancel runs after slotMu is released, so it may release
  // itself (a finishing holder) without deadlocking.
  AnalysisSlot slot;
  std::uint64_t token = 0;
  token = slot.registerAnalysis([&] { slot.releaseAnalysis(token); });
  EXPECT_TRUE(slot.cancelRunningAnalysis());
  EXPECT_FALSE(slot.cancelRunningAnalysis());
}

TEST(AnalysisSlot, ACancelReachesEveryAnalysisInFlightAndNoLaterOne) {
  AnalysisSlot slot;
  auto first = std::make_unique<AnalysisInFlight>(slot);
  auto second = std::make_unique<AnalysisInFlight>(slot);
  // A download's re-probe holds the slot meanwhile.
  int reprobeCancels = 0;
  AnalysisSlotRegistration reprobe(slot, [&] { ++reprobeCancels; });

  // Registered from its first moment: a cancel before any run counts.
  EXPECT_TRUE(slot.cancelRunningAnalysis());
  EXPECT_TRUE(first->canceled());
  EXPECT_TRUE(second->canceled());
  EXPECT_EQ(first->token().reason(), CancelReason::Canceled);
  EXPECT_EQ(reprobeCancels, 1);

  // A later analysis starts clean, and its start does not revive the
  // cancelled ones.
  AnalysisInFlight later(slot);
  EXPECT_FALSE(later.canceled());
  EXPECT_TRUE(first->canceled());

  // An analysis that has answered is no longer in flight.
  second.reset();
  first.reset();
  reprobe.release();
  EXPECT_TRUE(slot.cancelRunningAnalysis());
  EXPECT_TRUE(later.canceled());
}

TEST(AnalysisSlot, AnAnsweredAnalysisLeavesNothingBehind) {
  AnalysisSlot slot;
  {
    AnalysisInFlight done(slot);
  }
  EXPECT_FALSE(slot.cancelRunningAnalysis());
  const testing::AnalysisSlotAccess state{slot};
  const auto lock = state.lock();
  EXPECT_TRUE(state.analysesInFlight().empty());
}

}  // namespace
}  // namespace kavrin
