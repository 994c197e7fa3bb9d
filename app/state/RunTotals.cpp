#include "app/state/RunTotals.h"

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// The totals entry's fields; a ninth, the requests read outside a
// window, follows where there were any, so that a state without them
// reads as before.
const int kFields = 8;
const int kFieldsWithOutside = 9;

// The totals entry's fields are 8-byte numbers one after another.
std::uint64_t Get(const std::vector<unsigned char>& in, int field) {
  // Callers check the payload's size first. Field 5, for example, is bytes 40 to 47.
  return little_endian::Load64(in, static_cast<std::size_t>(field) * 8);
}

[[noreturn]] void Damaged(const std::string& fileName, const std::string& what) {
  throw HostError("state file " + fileName + " holds " + what + "; it was left unchanged");
}

}  // namespace

void RunTotals::Add(const RunTotals& other, const std::string& fileName) {
  // A sum past the largest number would wrap around to a wrong count. The
  // hits of each status add up to the error hits, which bound them.
  const struct {
    std::uint64_t mine, more;
    const char* what;
  } sums[] = {{runs, other.runs, "runs"},
              {inputs, other.inputs, "inputs"},
              {lines, other.lines, "lines"},
              {records, other.records, "requests"},
              {skipped, other.skipped, "skipped lines"},
              {outsideWindow, other.outsideWindow, "requests outside --since/--until"},
              {errorHits, other.errorHits, "responses above 200"}};
  for (const auto& sum : sums) {
    if (sum.more > ~sum.mine) {
      Damaged(fileName, std::string("totals whose ") + sum.what + " this run's would take past " +
                            std::to_string(~std::uint64_t(0)));
    }
  }
  runs += other.runs;
  inputs += other.inputs;
  lines += other.lines;
  records += other.records;
  skipped += other.skipped;
  outsideWindow += other.outsideWindow;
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
  if (outsideWindow != 0) little_endian::Append64(e.payload, outsideWindow);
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

namespace {

// The error hits by status, as AppendEntries writes them: each status
// once, in increasing order, below kStatuses, with hits that add up to
// the total. A sum that wraps around adds up to anything.
void ReadStatuses(const StateFile::Entry& e, RunTotals& t, const std::string& fileName) {
  const std::size_t fields = e.payload.size() / 8;
  if (e.name != "statuses" || e.payload.size() % 8 != 0 || fields < 3 || (fields - 3) % 2 != 0) {
    Damaged(fileName, "damaged responses above 200 by status");
  }
  t.hasStatuses = true;
  t.statusSince = static_cast<std::int64_t>(Get(e.payload, 0));
  t.statusFirstRun = Get(e.payload, 1);
  t.errorHits = Get(e.payload, 2);
  std::uint64_t sum = 0;
  for (std::size_t f = 3; f < fields; f += 2) {
    const std::uint64_t status = Get(e.payload, static_cast<int>(f));
    const std::uint64_t hits = Get(e.payload, static_cast<int>(f + 1));
    const bool afterTheLast = f == 3 || status > Get(e.payload, static_cast<int>(f - 2));
    if (status >= static_cast<std::uint64_t>(RunTotals::kStatuses) || !afterTheLast || hits > ~sum) {
      Damaged(fileName, "damaged responses above 200 by status");
    }
    t.statusHits[status] = hits;
    sum += hits;
  }
  if (sum != t.errorHits) Damaged(fileName, "responses above 200 by status that do not add up");
}

}  // namespace

RunTotals RunTotals::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  RunTotals t;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kTotals) continue;
    // Whether a period is known is 0 or 1.
    const std::size_t size = e.payload.size();
    if ((size != kFields * 8 && size != kFieldsWithOutside * 8) || Get(e.payload, 5) > 1) {
      Damaged(fileName, "damaged totals");
    }
    t.runs = Get(e.payload, 0);
    t.inputs = Get(e.payload, 1);
    t.lines = Get(e.payload, 2);
    t.records = Get(e.payload, 3);
    t.skipped = Get(e.payload, 4);
    t.hasPeriod = Get(e.payload, 5) != 0;
    t.first = static_cast<std::int64_t>(Get(e.payload, 6));
    t.last = static_cast<std::int64_t>(Get(e.payload, 7));
    t.outsideWindow = size == kFieldsWithOutside * 8 ? Get(e.payload, 8) : 0;
  }
  t.days = DayFigures::FromEntries(entries, fileName);
  for (const StateFile::Entry& e : entries) {
    if (e.kind == StateFile::kStatuses) ReadStatuses(e, t, fileName);
  }
  return t;
}
