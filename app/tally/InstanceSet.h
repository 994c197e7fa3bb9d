#ifndef TARNWELL_APP_TALLY_INSTANCESET_H_
#define TARNWELL_APP_TALLY_INSTANCESET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "app/tally/InstanceStates.h"
#include "app/tally/TallyInstance.h"
#include "host/Plugin.h"
#include "host/PluginDesc.h"

class AccessFormatPlugin;

// The plug-in instances of one run, made and handed the records: one
// instance that sees every record, one more per filter pattern, which sees
// only the records whose URL matches it, and one more per status table,
// which sees only the records of its statuses (and, with a pattern, of the
// URLs matching it). Owns the instances, their parameter tables and the
// values in them. Their states are restored and saved by InstanceStates,
// and the report made of them by TableReports (app/output).
//
// Each instance's full name (GetFullName with the number 0) is the key of
// its state in the state file; the filter's text alone tells instances
// apart (a status table's names its set of statuses in one spelling), so
// the order of the options changes only the order of the tables on the
// page, and another selection never shares the counts of one before.
class InstanceSet {
 public:
  static const int kDefaultTop = 1000;
  // The failures' table: its filter's text, part of its state's key, and
  // its caption.
  static constexpr const char* kFailuresName = "[failures]";
  static constexpr const char* kFailuresCaption = "Failures (4xx, 5xx)";

  struct StatusTable {
    std::string list;     // as the user gave it: "4xx,5xx"
    std::string pattern;  // empty: every URL
  };
  // One of the tables the user asked for by name: filters[index] or
  // statusTables[index] of the settings.
  struct AskedTable {
    enum Kind { kFilter, kStatus };
    Kind kind;
    std::size_t index;
    bool operator==(const AskedTable& o) const { return kind == o.kind && index == o.index; }
  };
  struct Settings {
    std::vector<std::string> filters;
    std::vector<StatusTable> statusTables;
    // The tables in the order the user gave them; empty: the filters, then
    // the status tables (Order).
    std::vector<AskedTable> order;
    std::vector<AskedTable> Order() const;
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
    // The table of the failures (4xx, 5xx), first on the page: made with
    // the table of every request; under --no-all-table, counted off the
    // page when the state keeps it (`failuresKept`), else not made.
    bool failuresKept = false;
    bool MakesFailuresTable() const { return allTable || failuresKept; }
    // The records the tables count: the window of their times and the
    // crawlers' choice ("since 2026-05-20 until 2026-05-21, crawlers
    // dropped"); empty: every record. Part of every table's name,
    // so that tables of different selections never mix their counts.
    std::string selection;
    // The referrer plug-in, for a table of where broken links come from
    // (after the others, before the hosts'); null for none. `referrersNote`
    // ends its caption; `site` is the --site its own links are told by,
    // its names a blank apart.
    const PluginDesc* referrers = nullptr;
    std::string referrersNote;
    std::string site;
    // The history plug-in, for what changed (new, rising and quiet
    // failures), first on the page; null for none. `historyKeepDays` is
    // its "KeepDays".
    const PluginDesc* history = nullptr;
    long historyKeepDays = 400;
    // Whether the history restored is the merge of servers' states (its
    // "Merged"): its new failures are then those of the last day.
    bool historyOfMerge = false;
    // This run's number on the state ("Run"), and a follow's first run's
    // ("FollowFrom"; 0: not a follow): the history tells the failures
    // first seen since the follow began by them.
    std::uint64_t historyRun = 0, historyFollowFrom = 0;
    // Whether the history begins with this run over a state of earlier
    // runs that held none ("Begins"): it tells nothing new until the next.
    bool historyBegins = false;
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
  // registration cannot make them, a run of `settings` may need more of
  // them than its record allows, or a table is asked for twice;
  // std::invalid_argument for a status list it cannot read.
  InstanceSet(const PluginDesc& desc, const Settings& settings);
  ~InstanceSet();
  InstanceSet(const InstanceSet&) = delete;
  InstanceSet& operator=(const InstanceSet&) = delete;

  // Hands the record to every instance whose filter passes it, and, by
  // virtual host, to its host's table (made when the host first appears).
  void Dispatch(AccessFormatPlugin& record, const char* vhost = nullptr, int vhostLength = 0) {
    states_.Restore(instances_);
    DispatchByFilter(record);
    if (hosts_.byVhost && vhostLength > 0) DispatchToHost(record, vhost, static_cast<std::size_t>(vhostLength));
  }

  // The lanes: sets of instances, each of which a thread of its own may be
  // given (DispatchLane), beside the thread that passes records to the
  // others. Lane 1 holds the instances of other plug-ins than the error
  // table's that count failures (4xx, 5xx) only (the referrer table);
  // lane 2 the error plug-in's tables of failures (the failures' table,
  // this run's); lane 3 the history, which needs every record
  // (LaneSeesEveryRecord). Lanes() names those that hold any instance. Once
  // they are enabled, Dispatch passes records to the other instances
  // only, and DispatchInLane(lane, ...) to that lane's. Each lane's
  // instances are fixed when they are enabled: the hosts' tables, which
  // Dispatch may add while the lanes run, are never among them.
  static const int kLanes = 4;         // lane 0 is the thread that calls Dispatch
  static const int kShardedLane = -1;  // of a table counted in shards
  std::vector<int> Lanes() const;
  void EnableLanes(bool enabled);
  // REQUIRES: 0 < lane < kLanes.
  void DispatchInLane(int lane, AccessFormatPlugin& record);
  // Whether lane `lane`'s instances need every record (the history's, whose
  // day is that of the last one), not only the failures.
  bool LaneSeesEveryRecord(int lane) const { return laneSeesEveryRecord_[lane]; }
  // Restores the states that LoadStatesWhenNeeded left for the first
  // record, now: before the lanes' threads touch their instances.
  void RestoreNow() { states_.Restore(instances_); }

  // The tables counted in shards (TallyShards, in app/run): the table of
  // every request and the failures' table, which every record above 200
  // and every failure reach, each counted instead by instances of the
  // error plug-in made for it while it is sharded, and put together into
  // it again (MergeShards) before anything reads it. The tables that may
  // be, of those the run has, in that order; none when the error plug-in
  // keeps a tally that the merge of states does not read (a hit of a
  // record counted as such), as a --plugin module may, or its record
  // allows only so many instances.
  std::vector<std::size_t> ShardableTables() const;
  // A new instance of table `i`'s plug-in with its settings; the caller
  // owns it. REQUIRES: `i` is one of ShardableTables().
  std::unique_ptr<Plugin> MakeShard(std::size_t i) const;
  // Table `i`'s filter; null for every record.
  const Filter* FilterOf(std::size_t i) const { return instances_[i]->filter; }
  // While `sharded`, Dispatch passes no record to table `i`. REQUIRES: as
  // MakeShard's.
  void ShardTable(std::size_t i, bool sharded);
  // Table `i`'s state stream, its state restored, with its keys in the
  // order the table added them.
  std::vector<unsigned char> TableState(std::size_t i);
  // Restores table `i` from `stream` (MergeShards' result), in a fresh
  // instance. Throws HostError when it does not read back whole.
  void LoadTable(std::size_t i, const std::vector<unsigned char>& stream);

  // Whether table `i` holds this run's requests only, and is not kept.
  bool ThisRunOnly(std::size_t i) const { return instances_[i]->thisRun; }

  // The hosts that have tables of their own, in the order they were first
  // seen.
  const std::vector<std::string>& vhosts() const { return hosts_.named; }

  // Restores each instance from its entry in `entries` (InstanceStates),
  // only once a record comes or the states or the instances are asked for
  // (Restored), so that a run that finds nothing new never restores them. REQUIRES: `entries` and `fileName` outlive
  // that moment.
  void LoadStatesWhenNeeded(const std::vector<StateFile::Entry>& entries, const std::string& fileName) {
    states_.LoadWhenNeeded(entries, fileName);
  }
  // Appends each instance's state as an entry.
  void SaveStates(std::vector<StateFile::Entry>& entries) { states_.Save(instances_, entries); }

  // Instance `i`, its state restored: for the stages that read what it
  // counted. The set keeps it.
  TallyInstance& Restored(std::size_t i) {
    RestoreNow();
    return *instances_[i];
  }
  const TallyInstance& At(std::size_t i) const { return *instances_[i]; }
  // The rows each table shows at the most; negative for all.
  int top() const { return top_; }

  std::size_t size() const { return instances_.size(); }
  const std::string& FullName(std::size_t i) const { return instances_[i]->fullName; }
  // The history's instance; null without one. The set keeps it.
  TallyInstance* HistoryInstance();

 private:
  typedef TallyInstance Instance;
  // `filter`, with the reference it was made with, goes to the instance;
  // null for every record.
  void Add(const PluginDesc& desc, Filter* filter, const std::string& caption, int top, std::size_t number,
           const std::string& site = std::string());
  // Throws HostError when a run of `settings` may make more instances of
  // `desc` than its record allows.
  static void RefuseMoreThanAllowed(const PluginDesc& desc, const Settings& settings);
  void AddHistory(const PluginDesc& desc, const Settings& settings);
  void DispatchByFilter(AccessFormatPlugin& record);
  // The lane `instance` is counted in (0: the reading stage's own).
  static int LaneOf(const Instance& instance);
  void DispatchToHost(AccessFormatPlugin& record, const char* vhost, std::size_t length);
  // The table of `host` (lower case), made, with its state, when it has none.
  Instance& HostTable(const std::string& host);

  std::vector<std::unique_ptr<Instance>> instances_;
  InstanceStates states_;

  // The tables by virtual host: which hosts have one, and the last one
  // a record went to.
  struct Hosts {
    bool byVhost = false;
    std::size_t most = 0;                     // hosts with a table of their own, at the most
    std::vector<std::string> named;           // those that have one, in the order first seen
    std::map<std::string, Instance*> tables;  // "" for the hosts after the first ones
    std::string last;                         // the host of the last record, and its table
    Instance* lastTable = nullptr;
  };

  const PluginDesc& desc_;
  int top_;
  std::string selection_;  // of the records, in every table's name; empty: every record
  Hosts hosts_;
  std::size_t unnumbered_ = 0;  // instances whose id is not a table's number (the history's)
  bool secondLane_ = false;
  bool hasAllTable_ = false;                      // instance 0 is the table of every request
  std::vector<Instance*> laneInstances_[kLanes];  // each lane's (none in lane 0), while they are enabled
  bool laneSeesEveryRecord_[kLanes] = {};
};

#endif  // TARNWELL_APP_TALLY_INSTANCESET_H_
