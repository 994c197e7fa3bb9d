#ifndef TARNWELL_APP_RUN_RUNTABLES_H_
#define TARNWELL_APP_RUN_RUNTABLES_H_

#include <functional>
#include <string>
#include <vector>

#include "app/run/RunOptions.h"
#include "app/state/StateFile.h"
#include "app/state/TableStarts.h"
#include "app/tally/KeptTables.h"
#include "host/RowSource.h"

// The tables a run counts besides those its options name: every table its
// state keeps, made again from its name, until --remove-table takes it
// out. So no run leaves a gap in a table that the table does not show: a
// table asked for later says since when it counts. The records a state's
// tables count (a window, a crawler choice) are the state's too: a run
// that gives none counts those, and one that asks for others is refused,
// since it would mark as read lines that its tables never counted.

// What a state's table holds, as its plug-in reads its state (`entry`):
// false where that is not known.
typedef std::function<bool(const KeptTable& table, const StateFile::Entry& entry, ReportTotals& totals)> StoredFigures;

// Takes the tables that `captions` name (as the page shows them) out of
// `entries`, a state's, with their starts, and a host's out of the state's
// list of hosts; one line for each, that says what was removed, with its
// hits as `figures` gives them. Throws UsageError, naming `fileName` and
// listing the state's tables, for a caption that no table of the state has.
std::vector<std::string> RemoveTables(const std::vector<std::string>& captions, std::vector<StateFile::Entry>& entries,
                                      TableStarts& starts, const std::string& fileName, const StoredFigures& figures);

// Makes `options` ask for every table of `entries`, a state's, and count
// the records its tables count. Throws UsageError, naming `fileName`, when
// `options` ask for other records, or when the state's tables count
// records of two selections (as a state of runs before could be left), or
// when no table is left to show.
void TakeStateTables(const std::vector<StateFile::Entry>& entries, const std::string& fileName, RunOptions& options);

// Whether `options` ask for a table to show.
bool ShowsATable(const RunOptions& options);

#endif  // TARNWELL_APP_RUN_RUNTABLES_H_
