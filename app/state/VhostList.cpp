/*
 * Stores lists of host names as state entries and reads them back. Two lists share one entry kind
 * and one layout and differ only in the entry's name, so both go through the same pair of helpers.
 */
#include "app/state/VhostList.h"

#include <cstdint>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

// These names are part of the file format: with another name here, a list already stored would no
// longer be found and would read as empty.
const char kList[] = "vhosts";
const char kPartial[] = "partial";

// Each host is a 4-byte length and its bytes, with no count in front: "a.org" and "b.io" make 4 +
// 5 + 4 + 4 = 17 bytes. No host may be empty, as the reader refuses a length of 0.
StateFile::Entry ListEntry(const char* name, const std::vector<std::string>& hosts) {
  StateFile::Entry e{StateFile::kVhosts, name, {}};
  for (const std::string& host : hosts) {
    little_endian::Append32(e.payload, static_cast<std::uint32_t>(host.size()));
    e.payload.insert(e.payload.end(), host.begin(), host.end());
  }
  return e;
}

// Gives the hosts in stored order, or none when no entry has this name.
std::vector<std::string> ListFromEntries(const char* name, const std::vector<StateFile::Entry>& entries,
                                         const std::string& fileName) {
  std::vector<std::string> hosts;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kVhosts || e.name != name) continue;
    std::size_t at = 0;
    while (at < e.payload.size()) {
      // Fewer than 4 bytes left can't hold a length; `n` is then 0, which the check below refuses
      // along with a stored 0.
      const bool room = e.payload.size() - at >= 4;
      const std::uint32_t n = room ? little_endian::Load32(e.payload, at) : 0;
      if (room) at += 4;
      if (n == 0 || n > e.payload.size() - at) {
        throw HostError("state file " + fileName + " holds a damaged list of hosts; it was left unchanged");
      }
      hosts.emplace_back(reinterpret_cast<const char*>(e.payload.data() + at), n);
      at += n;
    }
  }
  return hosts;
}

}  // namespace

StateFile::Entry VhostListEntry(const std::vector<std::string>& hosts) { return ListEntry(kList, hosts); }

std::vector<std::string> VhostListFromEntries(const std::vector<StateFile::Entry>& entries,
                                              const std::string& fileName) {
  return ListFromEntries(kList, entries, fileName);
}

StateFile::Entry PartialVhostsEntry(const std::vector<std::string>& hosts) { return ListEntry(kPartial, hosts); }

std::vector<std::string> PartialVhostsFromEntries(const std::vector<StateFile::Entry>& entries,
                                                  const std::string& fileName) {
  return ListFromEntries(kPartial, entries, fileName);
}
