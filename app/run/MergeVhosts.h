#ifndef TARNWELL_APP_RUN_MERGEVHOSTS_H_
#define TARNWELL_APP_RUN_MERGEVHOSTS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/state/StateFile.h"

// The hosts' tables (--by-vhost) of states merged: the hosts with tables
// of their own, and those whose tables may lack hits. A state gives its
// first --max-vhosts hosts tables of their own and counts the others
// together in the other hosts' table, whose keys name no host. So a host
// with a table of its own in one state, and none in another that counts
// other hosts, may have hits in that table, which no merge can take out:
// its table is merged all the same, and told as holding part of its hits.
// A merged state keeps which hosts those are, for the merges of it.

// What a state holds of the hosts' tables.
struct StateVhosts {
  std::vector<std::string> hosts;    // with tables of their own, in their order
  std::vector<std::string> partial;  // of them, those whose tables hold part of their hits
  bool otherHosts = false;           // it has the other hosts' table

  // Throws HostError naming `fileName` for a damaged list.
  static StateVhosts FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
};

struct MergedVhosts {
  std::vector<std::string> hosts;  // each once, in the order first met
  // The hosts whose tables may lack hits, in that order, each with the
  // states (their places in the merge) that may hold them elsewhere.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> partial;

  // The lists' entries of the merged state; none for no hosts.
  void AppendEntries(std::vector<StateFile::Entry>& entries) const;
};

MergedVhosts MergeVhosts(const std::vector<StateVhosts>& states);

#endif  // TARNWELL_APP_RUN_MERGEVHOSTS_H_
