/*
 * Keeps, for each table name, the run and time from which its counts hold, and packs them all into
 * a single state entry. A run reads the starts, notes its tables, which leaves existing starts
 * alone, and writes the entry back. Reading is strict: a bad length, flag or repeated name refuses
 * the whole state.
 */
#include "app/state/TableStarts.h"

#include "app/common/Wording.h"
#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// A start in the entry: its name's length (4 bytes) and name, then the
// time, the run (8 bytes each) and whether it is known (1 byte).
const std::size_t kFigures = 8 + 8 + 1;

}  // namespace

TableStarts TableStarts::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  TableStarts starts;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kTableStarts) continue;
    const auto damaged = [&fileName]() {
      return HostError("state file " + fileName + " holds a damaged list of tables; it was left unchanged");
    };
    for (std::size_t at = 0; at < e.payload.size();) {
      if (e.payload.size() - at < 4) throw damaged();
      const std::uint32_t n = little_endian::Load32(e.payload, at);
      at += 4;
      // The name and the figures after it are checked together, so the reads below need no checks
      // of their own. A table with a 3-byte name takes 4 + 3 + 17 = 24 bytes.
      if (n == 0 || e.payload.size() - at < n + kFigures) throw damaged();
      const std::string name(reinterpret_cast<const char*>(e.payload.data() + at), n);
      at += n;
      TableStart s;
      s.time = static_cast<std::int64_t>(little_endian::Load64(e.payload, at));
      s.run = little_endian::Load64(e.payload, at + 8);
      if (e.payload[at + 16] > 1) throw damaged();
      s.known = e.payload[at + 16] == 1;
      at += kFigures;
      // emplace doesn't replace an existing start, so a name that comes twice shows up here as
      // damage.
      if (!starts.starts_.emplace(name, s).second) throw damaged();
    }
  }
  return starts;
}

StateFile::Entry TableStarts::ToEntry() const {
  StateFile::Entry e{StateFile::kTableStarts, "tables", {}};
  // The map goes by name, so equal starts give equal bytes. With no tables the payload is empty,
  // which reads back as no starts.
  for (const auto& [name, s] : starts_) {
    little_endian::Append32(e.payload, static_cast<std::uint32_t>(name.size()));
    e.payload.insert(e.payload.end(), name.begin(), name.end());
    little_endian::Append64(e.payload, static_cast<std::uint64_t>(s.time));
    little_endian::Append64(e.payload, s.run);
    e.payload.push_back(s.known ? 1 : 0);
  }
  return e;
}

// Only the first call for a name sets its start; later ones return it unchanged. The reference
// stays valid while other tables are added, until this one is forgotten.
const TableStart& TableStarts::Note(const std::string& name, bool heldCountsBefore, std::int64_t time,
                                    std::uint64_t run) {
  const auto found = starts_.find(name);
  if (found != starts_.end()) return found->second;
  return starts_.emplace(name, TableStart{time, run, !heldCountsBefore}).first->second;
}

std::string TableStarts::Words(const TableStart& s) {
  if (!s.known) {
    return "Counts since run " + Grouped(s.run) + " on this state (" + FormatTime(s.time) +
           ") or before: the state did not yet keep when each table began";
  }
  return "Counts since " + FormatTime(s.time) + ", run " + Grouped(s.run) + " on this state";
}

void TableStarts::Merge(const TableStarts& other) {
  for (const auto& [name, start] : other.starts_) {
    const auto found = starts_.find(name);
    // Takes the start whole, so the run number and `known` stay with their time: run 5 at time 100
    // merged with run 2 at time 90 gives run 2 at 90. On equal times this state's own start stays.
    if (found == starts_.end() || start.time < found->second.time) starts_[name] = start;
  }
}
