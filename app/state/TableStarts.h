#ifndef TARNWELL_APP_STATE_TABLESTARTS_H_
#define TARNWELL_APP_STATE_TABLESTARTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/state/StateFile.h"

// When each table of a state began to count: the run that first made it,
// and that run's time. A table asked for later than the others counts only
// from there, and the page says so beside it, so that an empty table never
// reads as "no errors" of all runs. Kept in one state entry ("tables"),
// by the table's full name.
struct TableStart {
  std::int64_t time = 0;  // seconds since 1970 (UTC) of that run
  std::uint64_t run = 0;  // its number on the state
  // False for a table that a state from before these were kept already
  // held: it began at that run or earlier.
  bool known = true;
};

class TableStarts {
 public:
  // Reads the entry of `entries`; none for a state without one. Throws
  // HostError naming `fileName` for a damaged one.
  static TableStarts FromEntries(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  StateFile::Entry ToEntry() const;

  // The start of the table `name`, made this run (run `run`, at `time`)
  // when it has none: known when the table held no counts before.
  const TableStart& Note(const std::string& name, bool heldCountsBefore, std::int64_t time, std::uint64_t run);

  // Forgets the start of the table `name`, removed from the state: asked
  // for again, it starts anew.
  void Forget(const std::string& name) { starts_.erase(name); }

  // Takes in another state's starts: each table's earliest, since the two
  // states' tables counted together from there.
  void Merge(const TableStarts& other);

  // "Counts since 2026-12-22 10:00:00 UTC, run 3 on this state".
  static std::string Words(const TableStart& start);

 private:
  std::map<std::string, TableStart> starts_;
};

#endif  // TARNWELL_APP_STATE_TABLESTARTS_H_
