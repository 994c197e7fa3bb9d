/*
 * Reconciles the tables a run asks for with those its state keeps. One operation deletes named
 * tables from the state's entries in memory; the other reads the entries that remain and widens
 * the run's options until they cover every kept table and the records those count. Removal
 * therefore has to come first, or a table just taken out would be asked for again. Both work out
 * the kept tables from the entries themselves, and both refuse by throwing UsageError.
 */
#include "app/run/RunTables.h"

#include <algorithm>

#include "app/common/UsageError.h"
#include "app/common/Wording.h"
#include "app/state/VhostList.h"
#include "app/tally/KeptTables.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The captions of `tables`, each quoted, after `separator`.
std::string Captions(const std::vector<KeptTable>& tables, const std::string& separator) {
  // The separator goes before the first caption too, so a caller's text needs no trailing space:
  // tables A and B with " " give ` "A" "B"`.
  std::string list;
  for (const KeptTable& t : tables) list += separator + Quoted(t.Caption());
  return list;
}

// What a selection's tables count, in words.
std::string Records(const std::string& selection) {
  return selection.empty() ? "every record" : "only the records " + Quoted(selection);
}

// Takes `host` out of the state's lists of hosts with tables of their
// own, and of those whose tables hold part of their hits.
void ForgetHost(const std::string& host, std::vector<StateFile::Entry>& entries, const std::string& fileName) {
  for (StateFile::Entry& e : entries) {
    // The names to look for are read off entries built from empty lists, so they cannot drift from
    // what the state code writes.
    const bool partial = e.name == PartialVhostsEntry({}).name;
    if (e.kind != StateFile::kVhosts || (!partial && e.name != VhostListEntry({}).name)) continue;
    // Each matching entry is parsed alone and rebuilt in its place, so the order of `entries`
    // holds. A list that loses its last host stays as an entry with no hosts.
    std::vector<std::string> hosts =
        partial ? PartialVhostsFromEntries({e}, fileName) : VhostListFromEntries({e}, fileName);
    hosts.erase(std::remove(hosts.begin(), hosts.end(), host), hosts.end());
    e = partial ? PartialVhostsEntry(hosts) : VhostListEntry(hosts);
  }
}

// Makes `options` count the records that `selection`, a table's, names.
void CountTheRecordsOf(const std::string& selection, RunOptions& options) {
  RecordSelection records;
  if (!RecordSelection::FromText(selection, records)) return;
  options.hasSince = records.hasSince;
  options.since = records.since;
  options.hasUntil = records.hasUntil;
  options.until = records.until;
  // Unlike the window, which is replaced even by an unset one, the run's crawler choice stays when
  // the selection names none.
  if (records.crawlers != CrawlerChoice::kNotAsked) options.crawlers = records.crawlers;
  options.instances.selection = selection;
}

// Makes `options` count the tables of `kept` and the records they count.
void TakeKeptTables(const std::vector<KeptTable>& kept, const std::string& fileName, RunOptions& options) {
  if (kept.empty()) return;
  const std::vector<std::string> selections = SelectionsOf(kept);
  if (selections.size() > 1) {
    throw UsageError("state file " + fileName + " keeps tables that count " + Records(selections[0]) +
                     " and tables that count " + Records(selections[1]) +
                     ", which no run can count at once: take those of one kind out with --remove-table, "
                     "as the page names them:" +
                     Captions(kept, "\n  "));
  }
  const std::string& counted = selections.front();
  const std::string& asked = options.instances.selection;
  // An empty `asked` adopts the state's selection below. A run that asks for a window is refused
  // when the tables count every record, since "" differs from its text.
  if (!asked.empty() && asked != counted) {
    throw UsageError("state file " + fileName + ": its tables count " + Records(counted) + ", and this run asks for " +
                     Records(asked) +
                     ": the lines it reads would be marked as read and never counted in them. Ask for the same "
                     "records, or for none (the state's are counted), or use --no-state or a state of its own (-s)");
  }
  if (asked.empty()) CountTheRecordsOf(counted, options);
  AddKeptTables(kept, options.instances, options.referrers);
  ReadCombinedFieldsAsNeeded(options);
}

}  // namespace

std::vector<std::string> RemoveTables(const std::vector<std::string>& captions, std::vector<StateFile::Entry>& entries,
                                      TableStarts& starts, const std::string& fileName, const StoredFigures& figures) {
  std::vector<std::string> told;
  for (const std::string& caption : captions) {
    // Worked out anew for each caption, because the round before changed `entries`; a caption
    // given twice no longer finds the table its first round removed.
    const std::vector<KeptTable> kept = KeptTables(entries);
    const auto found =
        std::find_if(kept.begin(), kept.end(), [&caption](const KeptTable& t) { return t.Named(caption); });
    if (found == kept.end()) {
      throw UsageError("--remove-table " + Quoted(caption) + ": state file " + fileName + " keeps no such table; " +
                       (kept.empty() ? std::string("it keeps none") : "its tables are" + Captions(kept, " ")));
    }
    ReportTotals totals;
    bool known = false;
    for (auto e = entries.begin(); e != entries.end(); ++e) {
      if (e->kind != StateFile::kInstance || e->name != found->name) continue;
      // The figures must be read before the erase destroys the entry. The loop then ends at once,
      // as erasing invalidates `e`.
      known = figures(*found, *e, totals);
      entries.erase(e);
      break;
    }
    starts.Forget(found->name);
    if (found->kind == KeptTable::kHost) ForgetHost(found->host, entries, fileName);
    told.push_back("removed the table " + Quoted(found->Caption()) + " from the state " + fileName + ", with its " +
                   (known ? Counted(totals.hits, "hit") : std::string("hits, whose number is unknown")));
  }
  return told;
}

bool ShowsATable(const RunOptions& options) {
  const InstanceSet::Settings& tables = options.instances;
  return tables.allTable || !tables.order.empty() || !tables.filters.empty() || !tables.statusTables.empty() ||
         tables.byVhost || tables.thisRunTable || options.referrers;
}

void TakeStateTables(const std::vector<StateFile::Entry>& entries, const std::string& fileName, RunOptions& options) {
  TakeKeptTables(KeptTables(entries), fileName, options);
  // Checked only after the kept tables are added, so --no-all-table passes when the state itself
  // brings a table to show.
  if (!ShowsATable(options)) {
    throw UsageError("--no-all-table leaves no table to show; add one with --status, --filter or --by-vhost");
  }
}
