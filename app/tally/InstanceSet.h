#ifndef TARNWELL_APP_TALLY_INSTANCESET_H_
#define TARNWELL_APP_TALLY_INSTANCESET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "app/state/TableFigures.h"
#include "host/Plugin.h"
#include "host/PluginDesc.h"

class AccessFormatPlugin;

// The plug-in instances of one run, with the settings each one gets: one
// instance that sees every record, one more per filter pattern, which sees
// only the records whose URL matches it, and one more per status table,
// which sees only the records of its statuses (and, with a pattern, of the
// URLs matching it). Owns the instances, their parameter tables and the
// values in them.
//
// Each instance's full name (GetFullName with the number 0) is the key of
// its state in the state file; the filter's text alone tells instances
// apart (a status table's names its set of statuses in one spelling), so
// the order of the options changes only the order of the tables on the
// page, and another selection never shares the counts of one before.
class InstanceSet {
 public:
  static const int kDefaultTop = 1000;

  // A row of a table as the plug-in wrote it, for the report's JSON and
  // CSV: its status ("404"; empty for a key that has none), its URL as
  // logged, and its hits.
  // A table of referrers (three columns) gives each row its referrer:
  // the link's text, and its kind: "site" (the site's own link), "other",
  // "none" (no referrer) or "rest" (the URL's referrers past those shown).
  struct Row {
    std::string status;
    std::string url;
    std::uint64_t hits = 0;
    std::string referrer;
    std::string referrerKind;  // empty for a table without referrers
  };

  struct StatusTable {
    std::string list;     // as the user gave it: "4xx,5xx"
    std::string pattern;  // empty: every URL
  };
  struct Settings {
    std::vector<std::string> filters;
    std::vector<StatusTable> statusTables;
    // The tables in the order the user gave them: i for filters[i], ~i for
    // statusTables[i]; empty: the filters, then the status tables.
    std::vector<int> order;
    // The table of every request, first; false leaves it off the page (a
    // page of the chosen tables only), and out of the run unless
    // `allTableOffPage` keeps it counting: a state that holds it counts it
    // in every run.
    bool allTable = true;
    bool allTableOffPage = false;
    // A table of this run's failures (4xx, 5xx) only, after it: neither
    // restored nor kept, so that a daily job's page shows the day's
    // failures beside all runs.
    bool thisRunTable = false;
    // The records the tables count: the window of their times and the
    // crawlers' choice ("since 2026-05-20 until 2026-05-21, crawlers
    // dropped"); empty: every record. Part of every table's name,
    // so that tables of different selections never mix their counts.
    std::string selection;
    // The referrer plug-in, for a table of where broken links come from
    // (after the others, before the hosts'); null for none. `referrersNote`
    // ends its caption; `site` is the --site its own links are told by.
    const PluginDesc* referrers = nullptr;
    std::string referrersNote;
    std::string site;
    // One table per virtual host, for the first `maxVhosts` hosts ever seen
    // (`knownVhosts`, from the state, in the order they were first seen),
    // and one for the hosts after them.
    bool byVhost = false;
    std::size_t maxVhosts = 50;
    std::vector<std::string> knownVhosts;
    // Rows per table; negative for all. A page of a hundred thousand rows
    // takes a browser half a minute to open; a thousand, a second.
    int top = kDefaultTop;
  };

  // Creates the instances through `desc`. Throws HostError when the
  // registration cannot make them or a table is asked for twice;
  // std::invalid_argument for a status list it cannot read.
  InstanceSet(const PluginDesc& desc, const Settings& settings);
  ~InstanceSet();
  InstanceSet(const InstanceSet&) = delete;
  InstanceSet& operator=(const InstanceSet&) = delete;

  // Hands the record to every instance whose filter passes it, and, by
  // virtual host, to its host's table (made when the host first appears).
  void Dispatch(AccessFormatPlugin& record, const char* vhost = nullptr, int vhostLength = 0) {
    if (pending_ != nullptr) LoadPending();
    DispatchByFilter(record);
    if (byVhost_ && vhostLength > 0) DispatchToHost(record, vhost, static_cast<std::size_t>(vhostLength));
  }

  // The second lane: the instances of another plug-in than the error
  // table's (the referrer table), which a thread of their own may be given
  // (DispatchLane). Once it is enabled, Dispatch passes records to the
  // other instances only, and DispatchSecondLane to these.
  // The lane's instances are fixed when it is enabled: the hosts' tables,
  // which Dispatch may add while the lane runs, are never among them.
  bool HasSecondLane() const;
  void EnableSecondLane(bool enabled);
  void DispatchSecondLane(AccessFormatPlugin& record);
  // Restores the states that LoadStatesWhenNeeded left for the first
  // record, now: before the second lane's thread touches its instances.
  void RestoreNow() {
    if (pending_ != nullptr) LoadPending();
  }

  // Whether table `i` holds this run's requests only, and is not kept.
  bool ThisRunOnly(std::size_t i) const;
  // Whether table `i` is counted and kept but not shown (PageOrder leaves
  // it out).
  bool OffPage(std::size_t i) const;

  // Every row of table `i`, in the plug-in's order, read from the cells
  // its report gives the host's table writer.
  std::vector<Row> Rows(std::size_t i);

  // The order the tables are written on the page, as indexes of Figures:
  // the others as made, then the hosts' tables, the host with the most
  // hits first; a table off the page is not among them.
  std::vector<std::size_t> PageOrder(const std::vector<TableFigures>& figures) const;

  // The hosts that have tables of their own, in the order they were first
  // seen, and as a state entry and back.
  const std::vector<std::string>& vhosts() const { return vhosts_; }
  static StateFile::Entry VhostsEntry(const std::vector<std::string>& vhosts);
  static std::vector<std::string> VhostsFromEntries(const std::vector<StateFile::Entry>& entries,
                                                    const std::string& fileName);

  // Restores each instance from its entry in `entries`; an instance with no
  // entry starts empty. Throws HostError naming the state file and the
  // instance when a stream does not read back whole.
  void LoadStates(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // The same, done only once a record comes or the states or the reports
  // are asked for, so that a run that finds nothing new never restores
  // them. REQUIRES: `entries` and `fileName` outlive that moment.
  void LoadStatesWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName);
  // Appends each instance's state as an entry.
  void SaveStates(std::vector<StateFile::Entry>& entries);

  // Each table's caption with its rows and hits (all runs together), in
  // the order of the instances; `known` false where the instance's state is
  // not of the Tarnwell plug-in's shape. From `saved`, what SaveStates gave,
  // where it holds the instance, so that no state is made twice.
  std::vector<TableFigures> Figures(const std::vector<StateFile::Entry>& saved = {});

  // Each instance's report: its heading, then its table; the hosts' tables
  // after the others, in the order of their hits in `figures` (those of
  // Figures).
  void WriteReports(std::ostream& os, const std::vector<TableFigures>& figures);

  std::size_t size() const { return instances_.size(); }
  const std::string& FullName(std::size_t i) const;

 private:
  struct Instance;
  // `filter`, with the reference it was made with, goes to the instance;
  // null for every record.
  void Add(const PluginDesc& desc, Filter* filter, const std::string& caption, int top, std::size_t number,
           const std::string& site = std::string());
  void LoadPending();
  void DispatchByFilter(AccessFormatPlugin& record);
  void DispatchToHost(AccessFormatPlugin& record, const char* vhost, std::size_t length);
  // The table of `host` (lower case), made, with its state, when it has none.
  Instance& HostTable(const std::string& host);
  void LoadStateOf(Instance& instance, const std::vector<StateFile::Entry>& entries, const std::string& fileName);

  std::vector<std::unique_ptr<Instance>> instances_;
  const std::vector<StateFile::Entry>* pending_ = nullptr;  // states not yet restored
  const std::string* pendingFile_ = nullptr;
  const std::vector<StateFile::Entry>* restoredFrom_ = nullptr;  // for tables made later
  const std::string* restoredFile_ = nullptr;

  const PluginDesc& desc_;
  int top_;
  bool byVhost_;
  std::size_t maxVhosts_;
  std::string selection_;  // of the records, in every table's name; empty: every record
  std::vector<std::string> vhosts_;
  bool secondLane_ = false;
  std::vector<Instance*> laneInstances_;         // the second lane's, while it is enabled
  std::map<std::string, Instance*> hostTables_;  // "" for the hosts after the first ones
  std::string lastHost_;                         // the host of the last record, and its table
  Instance* lastTable_ = nullptr;
};

#endif  // TARNWELL_APP_TALLY_INSTANCESET_H_
