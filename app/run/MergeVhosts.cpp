/*
 * Works out which hosts have tables of their own after a merge and which of those tables may lack
 * hits: FromEntries gathers this from one state's entries, MergeVhosts combines several, and
 * AppendEntries puts the result back into entries, so that a merged state can be merged again.
 */
#include "app/run/MergeVhosts.h"

#include <algorithm>

#include "app/state/VhostList.h"
#include "app/tally/KeptTables.h"

namespace {

bool Holds(const std::vector<std::string>& hosts, const std::string& host) {
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

}  // namespace

StateVhosts StateVhosts::FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  StateVhosts v;
  v.hosts = VhostListFromEntries(entries, fileName);
  v.partial = PartialVhostsFromEntries(entries, fileName);
  for (const StateFile::Entry& e : entries) {
    KeptTable table;
    if (e.kind == StateFile::kInstance && KeptTable::FromName(e.name, table) && table.kind == KeptTable::kOtherHosts)
      v.otherHosts = true;
  }
  return v;
}

void MergedVhosts::AppendEntries(std::vector<StateFile::Entry>& entries) const {
  // MergeVhosts takes its partial hosts from `hosts`, so with no hosts there is no partial list to
  // lose here.
  if (hosts.empty()) return;
  entries.push_back(VhostListEntry(hosts));
  std::vector<std::string> part;
  for (const auto& p : partial) part.push_back(p.first);
  if (!part.empty()) entries.push_back(PartialVhostsEntry(part));
}

MergedVhosts MergeVhosts(const std::vector<StateVhosts>& states) {
  MergedVhosts merged;
  for (const StateVhosts& s : states) {
    for (const std::string& h : s.hosts) {
      if (!Holds(merged.hosts, h)) merged.hosts.push_back(h);
    }
  }
  for (const std::string& h : merged.hosts) {
    // A state holds hits of `h` elsewhere when it counts it in part
    // already, or counts other hosts and gave `h` no table of its own.
    std::vector<std::size_t> elsewhere;
    // With state 0 holding tables for a and b, and state 1 one for a plus the other hosts' table,
    // b gets {1} and a gets nothing, so only b is partial.
    for (std::size_t i = 0; i < states.size(); ++i) {
      if (Holds(states[i].partial, h) || (states[i].otherHosts && !Holds(states[i].hosts, h))) elsewhere.push_back(i);
    }
    if (!elsewhere.empty()) merged.partial.emplace_back(h, std::move(elsewhere));
  }
  return merged;
}
