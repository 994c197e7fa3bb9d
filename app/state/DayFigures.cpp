/*
 * Sorts hits into calendar days and status classes, keeps a bounded span of days, and turns them
 * into a state file entry and back. All of it works on one map from day to counts. Its ascending
 * order is also the order of days in the entry, which reading back demands.
 */
#include "app/state/DayFigures.h"

#include "host/HostError.h"
#include "host/LittleEndian.h"

DayFigures::Class DayFigures::ClassOf(int status) {
  switch (status / 100) {
    case 2:
      return k2xx;
    case 3:
      return k3xx;
    case 4:
      return k4xx;
    case 5:
      return k5xx;
  }
  return kOther;
}

std::int64_t DayFigures::DayOf(std::int64_t utc, std::int32_t zone) {
  const std::int64_t local = utc + zone;
  // Rounds down before 1970 too, where plain division would round toward zero: local -1 gives -((1
  // + 86399) / 86400) = -1, and -86400 also gives -1.
  return local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
}

void DayFigures::Add(const DayFigures& other) {
  if (sinceRun == 0) {
    sinceRun = other.sinceRun;
    sinceTime = other.sinceTime;
  }
  for (const auto& [day, counts] : other.days_) {
    Counts& mine = days_[day];
    for (int c = 0; c < kClasses; ++c) mine[c] += counts[c];
  }
}

void DayFigures::Trim() {
  if (days_.empty()) return;
  // With 20000 as the latest day, first is 19601, so days 19601 to 20000 stay, however few of them
  // have counts.
  const std::int64_t first = days_.rbegin()->first - (kWindow - 1);
  days_.erase(days_.begin(), days_.lower_bound(first));
}

StateFile::Entry DayFigures::ToEntry() const {
  // Since when (8 bytes, signed) and since which run (8 bytes), then each
  // day: its number (8 bytes, signed) and its five counts.
  StateFile::Entry e{StateFile::kDays, "days", {}};
  little_endian::Append64(e.payload, static_cast<std::uint64_t>(sinceTime));
  little_endian::Append64(e.payload, sinceRun);
  for (const auto& [day, counts] : days_) {
    little_endian::Append64(e.payload, static_cast<std::uint64_t>(day));
    for (const std::uint64_t n : counts) little_endian::Append64(e.payload, n);
  }
  return e;
}

DayFigures DayFigures::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  DayFigures figures;
  const std::size_t kDay = 8 * (1 + kClasses);
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kDays) continue;
    // Tested in this order because the subtraction would wrap below 16. A day takes 48 bytes, so
    // 112 bytes hold two days, and the loads below stay inside the payload.
    if (e.payload.size() < 16 || (e.payload.size() - 16) % kDay != 0) {
      throw HostError("state file " + fileName + " holds damaged figures by day; it was left unchanged");
    }
    figures.sinceTime = static_cast<std::int64_t>(little_endian::Load64(e.payload, 0));
    figures.sinceRun = little_endian::Load64(e.payload, 8);
    for (std::size_t at = 16; at < e.payload.size(); at += kDay) {
      const std::int64_t day = static_cast<std::int64_t>(little_endian::Load64(e.payload, at));
      if (!figures.days_.empty() && day <= figures.days_.rbegin()->first) {
        throw HostError("state file " + fileName + " holds damaged figures by day; it was left unchanged");
      }
      Counts& counts = figures.days_[day];
      for (int c = 0; c < kClasses; ++c) counts[c] = little_endian::Load64(e.payload, at + 8 * (1 + c));
    }
  }
  return figures;
}
