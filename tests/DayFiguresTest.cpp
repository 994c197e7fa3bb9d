/*
 * Checks how times become day numbers, how old days are trimmed, and that figures survive the way
 * into a state entry and back, while a damaged entry throws.
 */
#include "app/state/DayFigures.h"

#include <gtest/gtest.h>

#include "host/HostError.h"

namespace {

TEST(DayFiguresTest, DaysAreTheLoggedDatesAndTheWindowIsBounded) {
  // 2026-12-22 06:30 UTC, logged at -07:00: still the 21st.
  EXPECT_EQ(DayFigures::DayOf(1797921000, -7 * 3600) + 1, DayFigures::DayOf(1797921000, 0));
  // Plain integer division would round -1 second towards zero, to day 0.
  EXPECT_EQ(-1, DayFigures::DayOf(-1, 0)) << "before 1970 counts back";
  DayFigures f;
  for (std::int64_t day = 0; day < DayFigures::kWindow + 10; ++day) f.Add(day, 404);
  // Day 5 is touched last but still goes: Trim keeps days by number, here 10 to kWindow + 9.
  f.Add(5, 500);
  f.Trim();
  ASSERT_EQ(static_cast<std::size_t>(DayFigures::kWindow), f.days().size());
  EXPECT_EQ(10, f.days().begin()->first) << "the oldest days go";
}

TEST(DayFiguresTest, TheEntryRoundTripsAndADamagedOneIsRefused) {
  DayFigures f;
  f.sinceTime = 1797921000;
  f.sinceRun = 3;
  f.Add(20000, 404);
  f.Add(20000, 301);
  f.Add(20002, 503);
  const StateFile::Entry e = f.ToEntry();
  const DayFigures back = DayFigures::FromEntries({e}, "s");
  EXPECT_EQ(f.days(), back.days());
  EXPECT_EQ(3u, back.sinceRun);
  EXPECT_EQ(1797921000, back.sinceTime);
  StateFile::Entry cut = e;
  cut.payload.pop_back();
  EXPECT_THROW(DayFigures::FromEntries({cut}, "s"), HostError);
  // Days out of order: the second day's number set below the first's.
  StateFile::Entry swapped = e;
  // The second day starts after 16 leading bytes and 48 for the first; clearing its two low bytes
  // turns 20002 into 0.
  swapped.payload[16 + 48] = 0;
  swapped.payload[16 + 49] = 0;
  EXPECT_THROW(DayFigures::FromEntries({swapped}, "s"), HostError);
}

}  // namespace
