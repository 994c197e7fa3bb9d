#ifndef TARNWELL_APP_TALLY_HISTORYMERGE_H_
#define TARNWELL_APP_TALLY_HISTORYMERGE_H_

#include <memory>
#include <string>

#include "app/tally/TableMerge.h"
#include "host/PluginDesc.h"

// Whether the state entry named `name` is the history of the failures
// (the history plug-in's instance: "0History", then its filter's text),
// which is no table but merges as one.
bool IsHistoryName(const std::string& name);

// The merge of the histories of several states, through the history
// plug-in `desc` itself: each state restored by an instance of it, and
// added to the first one's (HistoryMerging::AddHistory), whose state the
// result is. The host never reads the history's bytes. Its pairs not seen
// for `keepDays` days (the plug-in's "KeepDays") are dropped, as a run's
// are. REQUIRES: `desc` (its module) outlives the merge.
std::unique_ptr<TableMerge> HistoryMergeOf(const PluginDesc& desc, long keepDays);

#endif  // TARNWELL_APP_TALLY_HISTORYMERGE_H_
