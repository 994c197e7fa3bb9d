/*
 * Checks the order of answers SkipNotices gives: lines shown up to a limit, one closing notice,
 * then silence, even for huge counts.
 */
#include "app/input/SkipNotices.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Calls advance the count in `notices`, so the answers stand in call order.
std::vector<SkipNotices::Notice> Next(SkipNotices& notices, int n) {
  std::vector<SkipNotices::Notice> got;
  for (int i = 0; i < n; ++i) got.push_back(notices.Next());
  return got;
}

TEST(SkipNoticesTest, TheFirstAreShownThenOneLineSaysTheRestAreNot) {
  SkipNotices notices(2);
  EXPECT_EQ(
      (std::vector<SkipNotices::Notice>{SkipNotices::kShow, SkipNotices::kShow, SkipNotices::kSayTheRestAreNotShown,
                                        SkipNotices::kNone, SkipNotices::kNone}),
      Next(notices, 5));
}

// Past 2^31 and 2^32 skipped lines a count of int or unsigned size would
// wrap and show lines again.
TEST(SkipNoticesTest, BillionsOfSkippedLinesBringNoNoticesBack) {
  for (const std::uint64_t seen : {std::uint64_t(INT_MAX) - 1, std::uint64_t(UINT_MAX) - 1}) {
    // Four more lines cross the boundary: UINT_MAX - 1 becomes 2^32 + 2, which 32 bits would hold
    // as 2, under the limit of 10.
    SkipNotices notices(10, seen);
    EXPECT_EQ(std::vector<SkipNotices::Notice>(4, SkipNotices::kNone), Next(notices, 4)) << seen;
  }
}

}  // namespace
