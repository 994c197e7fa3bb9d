#ifndef TARNWELL_APP_STATE_VHOSTLIST_H_
#define TARNWELL_APP_STATE_VHOSTLIST_H_

#include <string>
#include <vector>

#include "app/state/StateFile.h"

// The virtual hosts that have tables of their own, in the order they were
// first seen, as the state keeps them: one entry of each host's length and
// bytes. A merged state may have a second list, of the hosts among them
// whose tables hold only part of their hits (the rest are in the other
// hosts' table of a state merged); a build that reads every list of the
// kind as one takes those hosts twice, which it takes once.

// The entry that holds `hosts`.
StateFile::Entry VhostListEntry(const std::vector<std::string>& hosts);

// The hosts of the list entry of `entries`, in their order. Throws
// HostError naming `fileName` for a damaged list.
std::vector<std::string> VhostListFromEntries(const std::vector<StateFile::Entry>& entries,
                                              const std::string& fileName);

// The same for the list of hosts whose tables hold part of their hits.
StateFile::Entry PartialVhostsEntry(const std::vector<std::string>& hosts);
std::vector<std::string> PartialVhostsFromEntries(const std::vector<StateFile::Entry>& entries,
                                                  const std::string& fileName);

#endif  // TARNWELL_APP_STATE_VHOSTLIST_H_
