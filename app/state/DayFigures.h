#ifndef TARNWELL_APP_STATE_DAYFIGURES_H_
#define TARNWELL_APP_STATE_DAYFIGURES_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/state/StateFile.h"

// Error hits per day and class, from the records' own times: a record
// belongs to the day of its time as logged, in the time zone the log wrote
// ("[22/Dec/2026:23:30:00 -0700]" is 22 December), and a log time without
// a zone (W3C's, an epoch) to the day in UTC. Kept for a bounded window:
// the kWindow days up to the latest day there is, older days are dropped.
class DayFigures {
 public:
  static const int kWindow = 400;
  // 2xx (above 200), 3xx, 4xx, 5xx, and any other status.
  enum Class { k2xx, k3xx, k4xx, k5xx, kOther, kClasses };
  using Counts = std::array<std::uint64_t, kClasses>;

  static Class ClassOf(int status);
  // The day, counted from 1970-01-01, of `utc` seconds logged in a zone
  // `zone` seconds east of UTC.
  static std::int64_t DayOf(std::int64_t utc, std::int32_t zone);

  void Add(std::int64_t day, int status) { ++days_[day][ClassOf(status)]; }
  // The counts of `day`, made when it has none; valid until Trim.
  Counts& Day(std::int64_t day) { return days_[day]; }
  // Adds `other`'s days, and its start where these have none.
  void Add(const DayFigures& other);
  // Drops the days before the window of the latest day.
  void Trim();

  const std::map<std::int64_t, Counts>& days() const { return days_; }
  bool empty() const { return days_.empty(); }

  // Since when they are kept: the time and the number of the first run
  // that kept them (0 for none yet; a state from before they were kept
  // gets them from its next run on).
  std::int64_t sinceTime = 0;
  std::uint64_t sinceRun = 0;

  // The state entry ("days"), and back; none gives no days. Throws
  // HostError naming `fileName` for a damaged entry.
  StateFile::Entry ToEntry() const;
  static DayFigures FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);

 private:
  std::map<std::int64_t, Counts> days_;
};

#endif  // TARNWELL_APP_STATE_DAYFIGURES_H_
