#ifndef TARNWELL_HOST_HISTORYSOURCE_H_
#define TARNWELL_HOST_HISTORYSOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/Export.h"

// What a history of failures tells, as data: since when each failing
// (status, URL) fails and what changed in the last days. Days are counted
// from 1970-01-01, in the zone each record was logged in (as the chart by
// day counts them); "now" is the day of the last record of all runs.

// One failing (status, URL) and its days.
struct HistoryRow {
  std::string status;  // its digits ("404")
  std::string url;     // the URL's bytes as counted
  std::int64_t firstDay = 0, lastDay = 0;
  std::uint64_t hits = 0;        // of every day since it was first seen
  std::uint64_t lastWeek = 0;    // in the 7 days up to now
  std::uint64_t weekBefore = 0;  // in the 7 days before those
  // Its hits on the days up to now, oldest first: the 14 of the page's
  // sparkline in a list, every day of the kept window with a hit in
  // ListKeys (day, hits).
  std::vector<std::pair<std::int64_t, std::uint32_t>> days;
};

// One list of what changed: its first rows and how many more there are;
// all of them by the class of their status.
struct HistoryList {
  std::vector<HistoryRow> rows;
  std::uint64_t more = 0;  // rows past those listed
  std::uint64_t of4xx = 0, of5xx = 0;
  std::uint64_t Total() const { return rows.size() + more; }
};

// The three lists and the figures they come from.
struct HistoryReport {
  bool hasNow = false;  // false until a record with a time was counted
  std::int64_t now = 0;
  // Whether the new failures are those since the run before this one (else
  // those of the last day: no run before it counted a record).
  bool sinceEarlierRun = false;
  // Whether the history begins with this run, over a state of runs it never
  // saw: nothing is told new (every failure would be), until the next run.
  bool beginsOverEarlierRuns = false;
  HistoryList fresh;   // first seen since the previous run's last record, most hits first
  HistoryList rising;  // the last 7 days at least twice the 7 before, above `floor`
  HistoryList quiet;   // no hit in the last 7 days, at least `floor` in the 7 before
  // In a follow's run: the number on the state of the follow's first run
  // (0: not a follow), and the pairs first seen by it or a later one, most
  // hits first.
  std::uint64_t followFromRun = 0;
  HistoryList freshInFollow;
  std::uint64_t floor = 0;
  std::uint64_t keys = 0;     // failing (status, URL) pairs kept
  std::uint64_t dropped = 0;  // of all runs: not seen for `keepDays` and left out
  std::int64_t keepDays = 0;  // after which a pair is dropped
  int dayWindow = 0;          // days whose hits are kept for each pair
};

// The history's data, for the host's outputs for programs (JSON, CSV, the
// summary, metrics, alerts): an interface a page plug-in may offer beside
// Plugin's (the host finds it with dynamic_cast). Calls read the
// instance's state and leave it as it is; like the plug-in's other
// operations, they are called from one thread at a time.
class TARNWELL_API HistorySource {
 public:
  // The three lists, at most `most` rows each.
  virtual HistoryReport Report(std::size_t most) = 0;
  // Every pair kept, with each of its days that has a hit, in no set order.
  virtual void ListKeys(std::vector<HistoryRow>& rows) = 0;

 protected:
  // Never deleted through the interface: the host deletes the plug-in.
  virtual ~HistorySource();
};

// A history whose states add up, for the merge of servers' states: an
// interface a history plug-in may offer beside HistorySource (the host
// finds it with dynamic_cast; a module without it is left out of the
// merge, never misread). Called from one thread at a time.
class TARNWELL_API HistoryMerging {
 public:
  // Adds `other`'s pairs to these: each pair first seen the earliest,
  // last seen the latest, its days' hits summed; "now" the later. False,
  // with nothing changed, when `other` is no instance of this plug-in.
  virtual bool AddHistory(HistoryMerging& other) = 0;

 protected:
  // Never deleted through the interface: the host deletes the plug-in.
  virtual ~HistoryMerging();
};

#endif  // TARNWELL_HOST_HISTORYSOURCE_H_
