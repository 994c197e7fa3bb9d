#ifndef TARNWELL_APP_STATE_VHOSTLIST_H_
#define TARNWELL_APP_STATE_VHOSTLIST_H_

#include <string>
#include <vector>

#include "app/state/StateFile.h"

// The virtual hosts that have tables of their own, in the order they were
// first seen, as the state keeps them: one entry of each host's length and
// bytes.

// The entry that holds `hosts`.
StateFile::Entry VhostListEntry(const std::vector<std::string>& hosts);

// The hosts of the list entries of `entries`, in their order. Throws
// HostError naming `fileName` for a damaged list.
std::vector<std::string> VhostListFromEntries(const std::vector<StateFile::Entry>& entries,
                                              const std::string& fileName);

#endif  // TARNWELL_APP_STATE_VHOSTLIST_H_
