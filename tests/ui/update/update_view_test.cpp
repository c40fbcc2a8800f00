// The update views' routines: the two percentages, the dialog's step rule
// and what a finished check shows.
#include "app/ui/update/update_view.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace update_view_test {

using namespace talpex;
using namespace talpex::update_view;

TEST(UpdateView, TheVersionScreenCutsItsPercentage) {
  struct Case {
    double progress;
    int percent;
  };
  // The product is cut, never rounded: 0.009 gives 0.9 and shows 0, 0.996 gives 99.6 and shows 99,
  // so 100 is kept for a complete download.
  const std::vector<Case> cases = {{0.0, 0}, {0.009, 0}, {0.5, 50}, {0.996, 99}, {0.999, 99}, {1.0, 100}};
  for (const auto& c : cases) EXPECT_EQ(versionPercent(c.progress), c.percent) << c.progress;
}

TEST(UpdateView, FractionsNeedASizeAboveZero) {
  // A total of -1 stands for a size that was not given; it and 0 yield no fraction, whatever has
  // been received.
  EXPECT_EQ(fraction(0, -1), std::nullopt);
  EXPECT_EQ(fraction(500, -1), std::nullopt);
  EXPECT_EQ(fraction(0, 0), std::nullopt);
  EXPECT_EQ(fraction(250, 1000), 0.25);
  EXPECT_EQ(fraction(1000, 1000), 1.0);
}

// One download's events through the dialog's rule, each against the value
// the previous rows left on the bar.
TEST(UpdateView, TheDialogMovesOnlyBeyondOnePointAndRounds) {
  struct Case {
    const char* what;
    std::int64_t received;
    std::int64_t total;
    std::optional<DialogStep> step;
  };
  // The order of the rows matters: each is measured from the last accepted step, not from the row
  // above. 20 of 1000 is only 0.005 past 0.015 and is dropped, so 30 is compared with 0.015 again
  // and moves the bar.
  const std::vector<Case> cases = {
      {"0.005 from 0: too small", 5, 1000, std::nullopt},
      {"0.010 from 0: exactly one point is not more", 10, 1000, std::nullopt},
      {"0.015 from 0", 15, 1000, DialogStep{0.015, 2}},
      {"0.020 from 0.015", 20, 1000, std::nullopt},
      {"0.030 from 0.015", 30, 1000, DialogStep{0.03, 3}},
      {"no size", 500, -1, std::nullopt},
      {"a second route starts again: a fall of 0.025", 5, 1000, DialogStep{0.005, 1}},
      {"0.015 from 0.005", 15, 1000, std::nullopt},
      {"0.996 rounds up to 100", 996, 1000, DialogStep{0.996, 100}},
      {"0.999 from 0.996", 999, 1000, std::nullopt},
  };
  double shown = 0;
  for (const auto& c : cases) {
    const auto step = dialogStep(shown, c.received, c.total);
    // Fatal, because a wrong step would leave a wrong starting value for all later rows.
    ASSERT_EQ(step.has_value(), c.step.has_value()) << c.what;
    if (!step) continue;
    EXPECT_DOUBLE_EQ(step->progress, c.step->progress) << c.what;
    EXPECT_EQ(step->percent, c.step->percent) << c.what;
    shown = step->progress;
  }
  // The same 0.999 that was dropped after 0.996 is a step from 0, and rounds to 100 where
  // versionPercent gives 99.
  EXPECT_EQ(dialogStep(0, 999, 1000), (DialogStep{0.999, 100}));
}

TEST(UpdateView, ACheckShowsItsOutcome) {
  AppVersion release;
  release.version = "2.0.0";
  EXPECT_EQ(checkView(UpdateCheckResult::upToDate()).view, CheckView::upToDate);
  const auto available = checkView(UpdateCheckResult::available(release));
  EXPECT_EQ(available.view, CheckView::available);
  EXPECT_EQ(available.record, release);
  // A status of available without a release record counts as a failed check.
  EXPECT_EQ(checkView(UpdateCheckResult{UpdateCheckStatus::available, std::nullopt, nullptr}).view,
            CheckView::failed);
  const auto failed = checkView(UpdateCheckResult::failed(std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_EQ(failed.view, CheckView::failed);
  EXPECT_FALSE(failed.record);
}

}  // namespace update_view_test
