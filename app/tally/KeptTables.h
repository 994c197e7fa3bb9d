#ifndef TARNWELL_APP_TALLY_KEPTTABLES_H_
#define TARNWELL_APP_TALLY_KEPTTABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/crawlers/AgentCache.h"
#include "app/state/StateFile.h"
#include "app/tally/InstanceSet.h"

// The records that tables count: all of them, those of a window of times
// (--since, --until), or people's or crawlers' only (--crawlers drop,
// only). Its text ends every table's name, so a table's name says which
// records it counts.
struct RecordSelection {
  bool hasSince = false, hasUntil = false;
  std::int64_t since = 0, until = 0;                  // seconds since 1970 (UTC), both ends in the window
  CrawlerChoice crawlers = CrawlerChoice::kNotAsked;  // only kDrop and kOnly leave records out

  // "since 2026-05-20 00:00:00 UTC until 2026-05-20 23:59:59 UTC, crawlers
  // dropped"; empty for every record.
  std::string Text() const;
  // The selection whose Text is `text`; false for a text that is none.
  static bool FromText(const std::string& text, RecordSelection& selection);
};

// A table of a state, as its name (the instance's full name, its state's
// key) defines it, so that a run can make it again whatever its options.
struct KeptTable {
  enum Kind { kAll, kFailures, kFilter, kStatus, kHost, kOtherHosts, kReferrers };
  Kind kind = kAll;
  std::string name;
  std::string pattern;    // kFilter's; kStatus's URLs, empty for every URL
  std::string statuses;   // kStatus's, in one spelling ("400-599")
  std::string host;       // kHost's
  std::string selection;  // a RecordSelection's text; empty: every record

  // The table named `fullName`; false for a name that no table of the
  // program has. A name is read as the options make it: "0Tarnwell", then
  // "Referrers", "[failures]", "[status …]", "[vhost …]" or a --filter pattern, then
  // "[" selection "]"; so a pattern spelt like one of those is read as it.
  static bool FromName(const std::string& fullName, KeptTable& table);
  // The table whose filter's text (what follows the plug-in's name in a
  // full name) is `filterText`, read as FromName reads it; `name` empty.
  static KeptTable OfFilter(const std::string& filterText);

  // Its caption on a page that makes it from its name.
  std::string Caption() const;
  // Whether `caption` names it: its caption, also with the statuses of a
  // status table spelt otherwise ("Status 4xx,5xx") and, for the other
  // hosts' table and the referrers', without what follows their name.
  bool Named(const std::string& caption) const;
};

// The tables the instance states of `entries` hold, in their order; the
// entries whose names are no table of the program are left out.
std::vector<KeptTable> KeptTables(const std::vector<StateFile::Entry>& entries);

// The selections of `tables`, each once, in their order.
std::vector<std::string> SelectionsOf(const std::vector<KeptTable>& tables);

// Adds to `settings` the tables of `tables` that it does not ask for yet,
// after those it does: filters and status tables in the order kept, the
// table of all requests (counted, and off the page where `settings` leaves
// it out), the hosts' tables (`settings.byVhost`). Sets `referrers` when a
// referrer table is among them. REQUIRES: every table of `tables` is of
// `settings.selection`.
void AddKeptTables(const std::vector<KeptTable>& tables, InstanceSet::Settings& settings, bool& referrers);

#endif  // TARNWELL_APP_TALLY_KEPTTABLES_H_
