/*
 * Turns server marks into state entries and back, and settles the name a run writes into its own
 * mark. Writer and reader share one fixed layout, so a change to the order or width of a number in
 * one must be made in the other.
 */
#include "app/state/ServerMarks.h"

#include <unistd.h>

#include <climits>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// The time written, its flags and the latest record's time: three 8-byte
// numbers.
const std::size_t kPayload = 24;
// The flags: a record was counted; the state holds the counts alone.
const std::uint64_t kHasLast = 1, kCountsOnly = 2;

}  // namespace

StateFile::Entry ServerMark::ToEntry() const {
  StateFile::Entry e{StateFile::kServer, name, {}};
  little_endian::Append64(e.payload, static_cast<std::uint64_t>(writtenAt));
  little_endian::Append64(e.payload, (hasLast ? kHasLast : 0) | (countsOnly ? kCountsOnly : 0));
  little_endian::Append64(e.payload, static_cast<std::uint64_t>(last));
  return e;
}

std::vector<ServerMark> ServerMark::FromEntries(const std::vector<StateFile::Entry>& entries,
                                                const std::string& fileName) {
  std::vector<ServerMark> marks;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kServer) continue;
    // The name is the server's identity, so an empty one is refused. So is a flag bit outside the
    // two known: flags of 3 pass, flags of 4 leave a bit after the mask and throw.
    if (e.name.empty() || e.payload.size() != kPayload ||
        (little_endian::Load64(e.payload, 8) & ~(kHasLast | kCountsOnly)) != 0) {
      throw HostError("state file " + fileName + " holds a damaged server mark; it was left unchanged");
    }
    ServerMark mark;
    mark.name = e.name;
    mark.writtenAt = static_cast<std::int64_t>(little_endian::Load64(e.payload, 0));
    const std::uint64_t flags = little_endian::Load64(e.payload, 8);
    mark.hasLast = (flags & kHasLast) != 0;
    mark.countsOnly = (flags & kCountsOnly) != 0;
    mark.last = static_cast<std::int64_t>(little_endian::Load64(e.payload, 16));
    marks.push_back(mark);
  }
  return marks;
}

std::string ThisHostName() {
  // Zeroed, with its last byte held back from the call, so the name ends in a null even if the
  // system cuts a long one short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

ServerMark OwnMark(const std::vector<ServerMark>& before, const std::string& asked, std::int64_t now, bool hasLast,
                   std::int64_t last) {
  ServerMark mark;
  // The order decides: a name asked for wins over the one in the state, and front() is reached
  // only when `before` has a mark.
  mark.name = !asked.empty() ? asked : !before.empty() ? before.front().name : ThisHostName();
  mark.writtenAt = now;
  mark.hasLast = hasLast;
  mark.last = last;
  return mark;
}
