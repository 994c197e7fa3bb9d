#ifndef TARNWELL_APP_RUNTOTALS_H_
#define TARNWELL_APP_RUNTOTALS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/StateFile.h"

// What a run read, and what all runs on one state read together: lines,
// records, skipped lines and the period that the records cover.
struct RunTotals {
  std::uint64_t runs = 0;
  std::uint64_t inputs = 0;
  std::uint64_t lines = 0;
  std::uint64_t records = 0;
  std::uint64_t skipped = 0;
  bool hasPeriod = false;
  std::int64_t first = 0;  // seconds since 1970, UTC
  std::int64_t last = 0;

  void AddTime(std::int64_t t) {
    if (!hasPeriod || t < first) first = t;
    if (!hasPeriod || t > last) last = t;
    hasPeriod = true;
  }
  void Add(const RunTotals& other);

  // The totals entry of a state file, and back. FromEntries gives empty
  // totals when there is no entry; throws HostError on a damaged one.
  StateFile::Entry ToEntry() const;
  static RunTotals FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
};

// "2026-12-22 21:55:32 UTC".
std::string FormatTime(std::int64_t seconds);

#endif  // TARNWELL_APP_RUNTOTALS_H_
