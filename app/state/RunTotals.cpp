#include "app/state/RunTotals.h"

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

const int kFields = 8;

// The totals entry's fields are 8-byte numbers one after another.
std::uint64_t Get(const std::vector<unsigned char>& in, int field) {
  return little_endian::Load64(in, static_cast<std::size_t>(field) * 8);
}

}  // namespace

void RunTotals::Add(const RunTotals& other) {
  runs += other.runs;
  inputs += other.inputs;
  lines += other.lines;
  records += other.records;
  skipped += other.skipped;
  if (other.hasPeriod) {
    AddTime(other.first);
    AddTime(other.last);
  }
  errorHits += other.errorHits;
  for (std::size_t s = 0; s < statusHits.size(); ++s) statusHits[s] += other.statusHits[s];
  days.Add(other.days);
  days.Trim();
  if (!hasStatuses && other.hasStatuses) {
    hasStatuses = true;
    statusSince = other.statusSince;
    statusFirstRun = other.statusFirstRun;
  }
}

void RunTotals::AppendEntries(std::vector<StateFile::Entry>& entries) const {
  StateFile::Entry e{StateFile::kTotals, "totals", {}};
  for (std::uint64_t v : {runs, inputs, lines, records, skipped, std::uint64_t(hasPeriod ? 1 : 0),
                          static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)}) {
    little_endian::Append64(e.payload, v);
  }
  entries.push_back(std::move(e));
  if (days.sinceRun != 0) entries.push_back(days.ToEntry());
  if (!hasStatuses) return;
  // Since when and since which run, the error hits, then each status that
  // has hits and its hits.
  StateFile::Entry statuses{StateFile::kStatuses, "statuses", {}};
  little_endian::Append64(statuses.payload, static_cast<std::uint64_t>(statusSince));
  little_endian::Append64(statuses.payload, statusFirstRun);
  little_endian::Append64(statuses.payload, errorHits);
  for (std::size_t s = 0; s < statusHits.size(); ++s) {
    if (statusHits[s] == 0) continue;
    little_endian::Append64(statuses.payload, s);
    little_endian::Append64(statuses.payload, statusHits[s]);
  }
  entries.push_back(std::move(statuses));
}

RunTotals RunTotals::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  RunTotals t;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kTotals) continue;
    if (e.payload.size() != kFields * 8) {
      throw HostError("state file " + fileName + " holds damaged totals; it was left unchanged");
    }
    t.runs = Get(e.payload, 0);
    t.inputs = Get(e.payload, 1);
    t.lines = Get(e.payload, 2);
    t.records = Get(e.payload, 3);
    t.skipped = Get(e.payload, 4);
    t.hasPeriod = Get(e.payload, 5) != 0;
    t.first = static_cast<std::int64_t>(Get(e.payload, 6));
    t.last = static_cast<std::int64_t>(Get(e.payload, 7));
  }
  t.days = DayFigures::FromEntries(entries, fileName);
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kStatuses) continue;
    const std::size_t fields = e.payload.size() / 8;
    if (e.name != "statuses" || e.payload.size() % 8 != 0 || fields < 3 || (fields - 3) % 2 != 0) {
      throw HostError("state file " + fileName + " holds damaged error hits by status; it was left unchanged");
    }
    t.hasStatuses = true;
    t.statusSince = static_cast<std::int64_t>(Get(e.payload, 0));
    t.statusFirstRun = Get(e.payload, 1);
    t.errorHits = Get(e.payload, 2);
    std::uint64_t sum = 0;
    for (std::size_t f = 3; f < fields; f += 2) {
      const std::uint64_t status = Get(e.payload, static_cast<int>(f));
      if (status >= static_cast<std::uint64_t>(kStatuses)) {
        throw HostError("state file " + fileName + " holds damaged error hits by status; it was left unchanged");
      }
      t.statusHits[status] = Get(e.payload, static_cast<int>(f + 1));
      sum += t.statusHits[status];
    }
    if (sum != t.errorHits) {
      throw HostError("state file " + fileName +
                      " holds error hits by status that do not add up; it was left unchanged");
    }
  }
  return t;
}
