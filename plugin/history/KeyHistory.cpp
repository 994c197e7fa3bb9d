/*
 * Counts hits per day in a ring of 28 slots that holds only the window ending at `last`. Of starts
 * a history; Hit and Add call MoveTo before they count on a later day, so that a reused slot
 * starts from zero. On and Between read inside that window only, and stored counts stop at their
 * type's maximum instead of wrapping.
 */
#include "plugin/history/KeyHistory.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

std::uint32_t AddCapped(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

}  // namespace

KeyHistory KeyHistory::Of(std::int32_t day) {
  KeyHistory h;
  h.first = h.last = day;
  h.hits = 1;
  h.perDay[Slot(day)] = 1;
  return h;
}

void KeyHistory::MoveTo(std::int32_t day) {
  // From last 100 to day 102 only the slots of 101 and 102 are cleared; a step of 28 or more
  // passes over every slot.
  if (static_cast<std::int64_t>(day) - last >= kDays) {
    perDay.fill(0);
  } else {
    for (std::int32_t d = last + 1; d <= day; ++d) perDay[Slot(d)] = 0;
  }
  last = day;
}

void KeyHistory::Hit(std::int32_t day) {
  if (hits < std::numeric_limits<std::uint64_t>::max()) ++hits;
  first = std::min(first, day);
  if (day > last) MoveTo(day);
  if (static_cast<std::int64_t>(last) - day < kDays) perDay[Slot(day)] = AddCapped(perDay[Slot(day)], 1);
}

std::uint32_t KeyHistory::On(std::int32_t day) const {
  if (day > last || static_cast<std::int64_t>(last) - day >= kDays) return 0;
  return perDay[Slot(day)];
}

std::uint64_t KeyHistory::Between(std::int32_t from, std::int32_t to) const {
  std::uint64_t sum = 0;
  // With last 100 the oldest kept day is 73. Day 72 shares its slot with day 100, so without this
  // bound the sum could count that slot twice.
  from = std::max<std::int64_t>(from, static_cast<std::int64_t>(last) - kDays + 1);
  for (std::int32_t d = from; d <= to && d <= last; ++d) sum += perDay[Slot(d)];
  return sum;
}

void KeyHistory::Add(const KeyHistory& other) {
  const std::int32_t latest = std::max(last, other.last);
  if (latest > last) MoveTo(latest);
  for (std::int32_t d = latest - kDays + 1; d <= latest; ++d) {
    const std::uint32_t more = other.On(d);
    if (more > 0) perDay[Slot(d)] = AddCapped(perDay[Slot(d)], more);
  }
  first = std::min(first, other.first);
  hits = other.hits > std::numeric_limits<std::uint64_t>::max() - hits ? std::numeric_limits<std::uint64_t>::max()
                                                                       : hits + other.hits;
  fresh = fresh || other.fresh;
}
