#ifndef TARNWELL_APP_STATE_RUNTOTALS_H_
#define TARNWELL_APP_STATE_RUNTOTALS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/state/DayFigures.h"
#include "app/state/StateFile.h"

// What a run read, and what all runs on one state read together: lines,
// records, skipped lines, the period that the records cover, and the error
// hits (records with a status above 200) by status, as the host passed the
// records on.
struct RunTotals {
  static const int kStatuses = 1000;  // a status has three digits

  std::uint64_t runs = 0;
  // Inputs read; all runs' add each run's (the report gives the logs the
  // input ledger knows instead, each once).
  std::uint64_t inputs = 0;
  std::uint64_t lines = 0;
  std::uint64_t records = 0;  // the requests counted: with --since/--until, those in the window
  std::uint64_t skipped = 0;
  std::uint64_t outsideWindow = 0;  // records outside --since/--until: read, not counted in the tables
  // The run's --crawlers choice ("keep", "drop", "only"); empty for none.
  // With it, of the records in the window (not kept): those from
  // crawlers, the failures (4xx, 5xx) among all and among the crawlers',
  // and those that --crawlers drop or only left out.
  std::uint64_t crawlerRecords = 0;
  std::uint64_t classifiedFailures = 0;
  std::uint64_t crawlerFailures = 0;
  std::uint64_t leftOutByCrawlers = 0;
  std::uint64_t withAgent = 0;  // records that name a user agent
  std::string crawlers;
  bool hasPeriod = false;
  std::int64_t first = 0;  // seconds since 1970, UTC
  std::int64_t last = 0;

  // Error hits by status, kept since `statusSince` (the time of the first
  // run that kept them: a state from before they were kept has none).
  std::uint64_t errorHits = 0;
  std::array<std::uint64_t, kStatuses> statusHits{};
  bool hasStatuses = false;
  std::int64_t statusSince = 0;      // seconds since 1970, UTC
  std::uint64_t statusFirstRun = 0;  // the number of that run on the state
  // Error hits per day and class, kept since the first run that kept them.
  DayFigures days;

  void AddError(int status) {
    ++errorHits;
    if (status >= 0 && status < kStatuses) ++statusHits[static_cast<std::size_t>(status)];
  }

  // Error hits of the statuses `low` to `high`.
  std::uint64_t HitsBetween(int low, int high) const {
    std::uint64_t hits = 0;
    for (int s = low < 0 ? 0 : low; s <= high && s < kStatuses; ++s) hits += statusHits[static_cast<std::size_t>(s)];
    return hits;
  }

  void AddTime(std::int64_t t) {
    if (!hasPeriod || t < first) first = t;
    if (!hasPeriod || t > last) last = t;
    hasPeriod = true;
  }
  // Adds `other`, a run's, to these totals of the state file `fileName`.
  // Throws HostError naming the file, changing nothing, when a sum would
  // pass the largest number (a damaged state).
  void Add(const RunTotals& other, const std::string& fileName);

  // The totals entries of a state file (totals, and error hits by status),
  // and back. FromEntries gives empty totals when there is no entry; throws
  // HostError on a damaged one.
  void AppendEntries(std::vector<StateFile::Entry>& entries) const;
  static RunTotals FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
};

#endif  // TARNWELL_APP_STATE_RUNTOTALS_H_
