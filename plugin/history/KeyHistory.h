#ifndef TARNWELL_PLUGIN_HISTORY_KEYHISTORY_H_
#define TARNWELL_PLUGIN_HISTORY_KEYHISTORY_H_

#include <array>
#include <cstdint>

// The history of one failing (status, URL): the days it was first and
// last seen, its hits of all days, and its hits on each of the last
// kDays days up to the day it was last seen. Days are counted from
// 1970-01-01. A day's hits lie in the slot of its number modulo kDays, so
// that a new day clears only the slots of the days it passes over; a slot
// whose day is more than kDays before `last` holds nothing of it.
//
// Two histories of one pair, from two servers' states, add together
// (Add): the first day the earliest, the last the latest, the days' hits
// summed. A value type: copy it freely.
struct KeyHistory {
  static const int kDays = 28;

  std::int32_t first = 0, last = 0;
  std::uint64_t hits = 0;
  std::array<std::uint32_t, kDays> perDay{};
  // The number on the state of the run that first saw it; 0: unknown (a
  // state from before runs were told).
  std::uint64_t firstRun = 0;
  // Made by this run (not kept in the state): first seen since the run
  // before it.
  bool fresh = false;

  // The history of one hit on `day`.
  static KeyHistory Of(std::int32_t day);
  // Counts one hit on `day`; a day kDays or more before `last` counts in
  // `hits` and `first` only.
  void Hit(std::int32_t day);
  // Its hits on `day`; 0 for a day outside the kept window.
  std::uint32_t On(std::int32_t day) const;
  // Its hits on the days from `from` to `to`, both in.
  std::uint64_t Between(std::int32_t from, std::int32_t to) const;
  // Adds `other`'s days to these.
  void Add(const KeyHistory& other);

 private:
  static int Slot(std::int32_t day) { return ((day % kDays) + kDays) % kDays; }
  // Moves `last` on to `day`, clearing the slots of the days between.
  void MoveTo(std::int32_t day);
};

#endif  // TARNWELL_PLUGIN_HISTORY_KEYHISTORY_H_
