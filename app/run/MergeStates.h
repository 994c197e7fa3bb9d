#ifndef TARNWELL_APP_RUN_MERGESTATES_H_
#define TARNWELL_APP_RUN_MERGESTATES_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/output/ReportPage.h"
#include "app/state/StateFile.h"
#include "app/tally/KeptTables.h"
#include "app/tally/TableMerge.h"

// The states of several servers put together into one, read and never
// changed: every table, matched by its definition (its name), adds up per
// key (TableMerge), and so do the totals, the responses by status and by
// day; each table keeps its earliest start. A server's counts are taken
// once: of the states that hold the same server (by its mark's name), the
// newest, so that the same state given twice, or two days' copies of it,
// count once.
struct MergedStates {
  // A state with no ledger: tables, totals, table starts, the hosts with
  // tables of their own and a mark for each server; merged again, it
  // counts each of its servers once.
  std::vector<StateFile::Entry> entries;
  MergeContent content;              // what the page says of the merge
  std::vector<std::string> refused;  // the states that could not be read, each with why
};

// How the merge asks for a table's state stream in the version its
// plug-in writes now: the entry read back and saved again by the plug-in
// of the table's kind. Throws HostError naming the state for a stream the
// plug-in does not read back whole.
using CurrentStream =
    std::function<std::vector<unsigned char>(const KeptTable&, const StateFile::Entry&, const std::string& state)>;

// The merge of the history of the failures, made by its own plug-in
// (HistoryMergeOf); null, or a null merge, when the merge leaves the
// history out (--no-history).
using HistoryMergeMaker = std::function<std::unique_ptr<TableMerge>()>;

// What to merge, and what to tell of it.
struct MergeRequest {
  std::vector<std::string> states;  // their paths, checked already
  bool skipDamaged = false;         // merge the others when a state cannot be read, and say so
  bool byServer = false;            // each failing URL's servers
  int top = 1000;                   // failing URLs listed; -1: all
  unsigned threads = 0;             // to read the states and add their tables up on; 0: as a run parses
};

// Throws HostError naming each state that cannot be read (not there,
// damaged, foreign) unless `skipDamaged`, when none can, and for a merged
// state that shares some, not all, of its servers with a newer state.
// The history, held by some states, is merged as their tables are, and
// the page says whose it is when some states hold none. The states are
// read and their tables added up on `request.threads` threads, which
// `current` and `history` are called from, one call at a time; the result
// is the same for any number of them.
MergedStates MergeStates(const MergeRequest& request, const CurrentStream& current,
                         const HistoryMergeMaker& history = nullptr);

#endif  // TARNWELL_APP_RUN_MERGESTATES_H_
