#ifndef TARNWELL_APP_RUN_RUNSTAGES_H_
#define TARNWELL_APP_RUN_RUNSTAGES_H_

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/crawlers/CrawlerClassifier.h"
#include "app/files/FileIO.h"
#include "app/input/InputLedger.h"
#include "app/input/InputSummary.h"
#include "app/output/ReportPage.h"
#include "app/output/TableReports.h"
#include "app/run/PhaseClock.h"
#include "app/run/RunMemory.h"
#include "app/run/RunOptions.h"
#include "app/run/RunPaths.h"
#include "app/run/StateLock.h"
#include "app/state/PageRecord.h"
#include "app/state/RunTotals.h"
#include "app/state/ServerMarks.h"
#include "app/state/StateFile.h"
#include "app/state/TableStarts.h"
#include "app/tally/InstanceSet.h"
#include "host/internal/PluginRegistry.h"

// The stages of one run, in the order RunTarnwell calls them: loading
// (Loaded), reading (ReadResult), storing the state (a future), writing the
// page (the rows for the JSON and CSV files) and finishing. Each takes what
// the stages before it left and returns what it makes (loading fills a
// Loaded the caller keeps in place); the object holds only what all of them
// share: the options, the streams and the clock.
//
// The caller owns each result, passes it on and keeps it until the run
// ends: the state's lock is held as long as Loaded is; the instances live
// until WritePage has written the page and taken their rows; the future,
// once stored, must go before Loaded. Not thread-safe.
class RunStages {
 public:
  // The run's inputs told apart: those it reads, and those that cannot be
  // opened, each with the reason, which it goes on without. Both keep the
  // inputs' order.
  struct SortedInputs {
    std::vector<std::string> readable;
    std::vector<InputSummary> missing;
  };

  // What earlier runs left in the state, as this run takes it.
  struct EarlierRuns {
    std::vector<StateFile::Entry> entries;  // as stored, until the new state holds what it keeps of them
    InputLedger ledger;
    RunTotals all;  // of all runs before this one, and this one's once it is stored
    TableStarts starts;
    PageRecord lastPage;
    std::vector<std::string> knownVhosts;  // the hosts with tables of their own
    std::vector<ServerMark> servers;       // whose counts they are: one server's, or those a merge put together
    // Under --reprocess, which restores nothing: whether the state on disk
    // holds a history, kept on and counted again from the logs.
    bool reprocessedHistory = false;
  };

  // What loading leaves for the stages after it: where the run writes, what
  // earlier runs left, and what the inputs are read and counted with. The
  // state's lock is held until it goes.
  //
  // The instances restore their states from `earlier.entries` and
  // `paths.state` when they first count, after Load has returned: a Loaded
  // stays where it was made, filled in place and never copied or moved.
  struct Loaded {
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    RunPaths paths;
    std::unique_ptr<CrawlerClassifier> crawlers;  // with --crawlers
    std::unique_ptr<StateLock> lock;
    EarlierRuns earlier;
    std::unique_ptr<InstanceSet> instances;
    std::unique_ptr<TableReports> tables;  // of `instances`, while they are there
    SortedInputs inputs;                   // the inputs to read, and those that cannot be opened
    std::vector<std::string> removed;      // the tables --remove-table took out, in words
    // Under a follow (RunMemory): the instances and the entries its last
    // run kept, taken in place of the state file as `recalled` tells it;
    // and whether this run keeps its own for the next, with the entries it
    // stores as it keeps them (`toKeep`).
    std::unique_ptr<RunMemory::Stamp> recalled;
    bool keeps = false;
    std::vector<StateFile::Entry> toKeep;
  };

  // What reading leaves: the page's content so far (this run's totals, each
  // input's summary) and what the run ends by telling.
  struct ReadResult {
    PageContent page;
    std::uint64_t inputBytes = 0;
    std::vector<std::string> refused;  // why inputs in another format were left unread
  };

  // Every table's rows, for the JSON and CSV files.
  using Rows = std::vector<TableRows>;

  // `memory`, null for none, is what a follow keeps from one of its runs
  // for the next; it outlives the run.
  RunStages(const RunOptions& options, std::ostream& out, std::ostream& err, RunMemory* memory = nullptr)
      : options_(options), out_(out), err_(err), memory_(memory), started_(std::chrono::steady_clock::now()) {}

  // Fills `loaded`, made empty by the caller, who keeps it in place.
  void Load(Loaded& loaded);
  ReadResult Read(Loaded& loaded);
  // A merge's stages in place of Load and Read: the inputs are states,
  // merged and taken as the earlier runs; the merged counts are the page's.
  // Fills `loaded`, made empty by the caller, who keeps it in place.
  ReadResult LoadMerged(Loaded& loaded);
  // Nothing new, and the page of the last run still in place: making page
  // and state again would change nothing they tell.
  bool NothingNew(const Loaded& loaded, const ReadResult& counted) const;
  // Its exit status: 0, or kAlertStatus for a run that matched an alert.
  int FinishUnchanged(Loaded& loaded, ReadResult& counted);
  // The state as it is being stored (none without a state).
  std::future<void> Store(Loaded& loaded, ReadResult& counted);
  Rows WritePage(Loaded& loaded, const ReadResult& counted, std::future<void> stateStored);
  // The metrics and the closing lines; 1 when an input was refused or
  // could not be opened, else kAlertStatus when an alert matched, else 0.
  int Finish(const Loaded& loaded, const ReadResult& counted, const Rows& rows);

 private:
  // Takes what the state holds, and what it changes of the options; a
  // table that --remove-table takes out is counted through the plug-in
  // `desc` of module `module`, or the referrer plug-in beside it.
  void LoadState(Loaded& loaded, const PluginDesc& desc, const std::string& module);
  // Takes what the memory kept in place of the state file, when it is of
  // that file as it is now.
  bool Recall(Loaded& loaded);
  // Whether the run's instances go on into the next run as they are: each
  // must be what a restore from its state would make of it.
  bool KeepsInstances(Loaded& loaded) const;
  // Gives the memory the instances and the entries stored beside them, of
  // the state file as `stamp` tells it.
  void KeepForNext(Loaded& loaded, const RunMemory::Stamp& stamp, std::vector<StateFile::Entry> entries);
  // The instances the run counts with, the states they restore taken.
  std::unique_ptr<InstanceSet> MakeInstances(const PluginDesc& desc, const PluginDesc* referrers,
                                             const EarlierRuns& earlier, const std::string& statePath);
  // The summary of what changed (--summary), and the alerts (--alert):
  // whether the run has either; writing the one; `status` made
  // kAlertStatus when it is 0 and an alert matched, which is told.
  bool TellsChanges() const;
  void TellChanges(const RunPaths& paths, const PageContent& page);
  int WithAlerts(int status, const PageContent& page);
  // Takes the merged entries as the earlier runs' and makes the
  // instances that show them.
  void TakeMerged(Loaded& loaded, const PluginDesc& desc, const std::string& module,
                  std::vector<StateFile::Entry> entries);
  void TellWhenNoRecordHasAHost(const RunTotals& run, std::uint64_t hostRecords);
  void TellWhenNoRecordHasAnAgent(const RunTotals& run);
  std::vector<StateFile::Entry> EntriesToStore(Loaded& loaded, PageContent& page);
  // Puts the page in place, or writes it to a pipe or device; takes the
  // rows listed for it into `rows`.
  // Whether the state goes to standard output (--state -): counts with no
  // ledger, for a merge to add up.
  bool StateToStandardOutput() const { return options_.useState && options_.statePath == "-"; }
  RunPaths CheckPaths() const;
  // The entries that tell whose counts the state holds.
  void AppendServerMarks(const EarlierRuns& earlier, std::vector<StateFile::Entry>& entries) const;
  void CommitPage(Loaded& loaded, const PageContent& page, std::unique_ptr<StagedFile>& pageFile,
                  const std::exception_ptr& pageError, Rows& rows);

  // As given, then with what the state keeps: its tables, and the records
  // they count.
  RunOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  RunMemory* const memory_;
  const std::chrono::steady_clock::time_point started_;
  PhaseClock clock_;
};

#endif  // TARNWELL_APP_RUN_RUNSTAGES_H_
