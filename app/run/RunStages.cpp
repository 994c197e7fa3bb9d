#include "app/run/RunStages.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <exception>
#include <future>
#include <memory>

#include "app/common/Wording.h"
#include "app/files/Env.h"
#include "app/files/FileIO.h"
#include "app/input/InputLedger.h"
#include "app/output/ChangeSummary.h"
#include "app/output/Metrics.h"
#include "app/output/ReportPage.h"
#include "app/run/MergeStates.h"
#include "app/run/PhaseClock.h"
#include "app/run/ReadStage.h"
#include "app/run/Run.h"
#include "app/run/RunMessages.h"
#include "app/run/RunOutputs.h"
#include "app/run/RunPaths.h"
#include "app/run/RunTables.h"
#include "app/run/StateLock.h"
#include "app/state/PageRecord.h"
#include "app/state/RunTotals.h"
#include "app/state/StateFile.h"
#include "app/state/TableStarts.h"
#include "app/state/VhostList.h"
#include "app/tally/HistoryMerge.h"
#include "app/tally/InstanceStates.h"
#include "host/HostError.h"
#include "host/internal/PluginRegistry.h"

namespace {

// Loads the module at `path` and takes the plug-in it registers as `name`.
const PluginDesc& LoadPlugin(const std::string& path, const char* name) {
  PluginRegistry& registry = PluginRegistry::Instance();
  registry.LoadModule(path);
  const PluginDesc* desc = registry.Find(String(name));
  if (desc == nullptr) throw HostError("plug-in module " + path + " registers no plug-in called " + name);
  PluginRegistry::Accept(*desc);
  return *desc;
}

// The referrer plug-in's module, installed beside the error plug-in's.
std::string ReferrersModule(const std::string& module) { return FolderOf(module) + "/tarnwell-referrers.so"; }

// Whether the state holds a history of the failures (the history
// plug-in's instance, "0History" and the records' selection): it is kept
// in every run on it, as its tables are.
bool HoldsAHistory(const std::vector<StateFile::Entry>& entries) {
  for (const StateFile::Entry& e : entries) {
    if (e.kind == StateFile::kInstance && IsHistoryName(e.name)) return true;
  }
  return false;
}

// Whether the state file at `path` holds a history, for a run that
// restores none of it; a file that cannot be read holds none, as a run
// that counts every line again does not need it.
bool StateHoldsAHistory(const std::string& path) {
  std::vector<StateFile::Entry> entries;
  try {
    StateFile::Load(path, entries);
  } catch (const HostError&) {
    return false;
  }
  return HoldsAHistory(entries);
}

// The history plug-in's module: beside the error plug-in's, or, for a
// --plugin module without one beside it, beside the program's own.
std::string HistoryModule(const std::string& module) {
  const std::string beside = FolderOf(module) + "/tarnwell-history.so";
  if (Env::Get().Access(beside, F_OK) == 0) return beside;
  return FolderOf(DefaultModulePath()) + "/tarnwell-history.so";
}

// A removed table's figures, as its own plug-in reads its state: the
// referrer plug-in's module is loaded for one of its tables.
bool FiguresOfRemoved(const PluginDesc& desc, const std::string& module, const KeptTable& table,
                      const StateFile::Entry& e, ReportTotals& totals) {
  if (table.kind != KeptTable::kReferrers) return InstanceStates::StoredTotals(desc, e, totals);
  try {
    return InstanceStates::StoredTotals(LoadPlugin(ReferrersModule(module), "TarnwellReferrers"), e, totals);
  } catch (const HostError&) {
    return false;  // not installed: the table goes all the same
  }
}

// Throws when no input can be opened: a run that reads nothing has nothing
// to tell, and changes nothing.
RunStages::SortedInputs SortInputs(const std::vector<std::string>& inputs) {
  RunStages::SortedInputs sorted;
  std::string told;
  for (const std::string& path : inputs) {
    const std::string why = WhyInputCannotBeOpened(path);
    if (why.empty()) {
      sorted.readable.push_back(path);
      continue;
    }
    InputSummary summary;
    summary.name = path;
    summary.outcome = InputSummary::kMissing;
    summary.error = why;
    sorted.missing.push_back(summary);
    told += (told.empty() ? "" : "; ") + ("input " + path + ": " + why);
  }
  if (sorted.readable.empty()) throw HostError("no input can be opened (" + told + "); nothing was written");
  return sorted;
}

// What the run ends with for an input it could not open.
std::string MissingMessage(const InputSummary& missing) {
  return "input " + missing.name + ": " + missing.error +
         "; this run counted none of it and marks none of it as read; the other inputs were counted";
}

// What a failure was, for a message that goes on to say what was saved.
std::string Describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

// A checksum of what shapes the page besides the counts.
std::uint64_t PageSettings(const RunOptions& options) {
  std::vector<std::string> texts = {TARNWELL_VERSION, options.title, options.site,
                                    std::to_string(options.instances.top),
                                    options.instances.byVhost ? std::to_string(options.instances.maxVhosts) : "-"};
  // The tables, in the order they are shown.
  texts.push_back(options.instances.allTable ? "all" : "no all");
  texts.push_back(options.instances.thisRunTable ? "this run" : "-");
  texts.push_back(options.chartAll ? "chart all" : "-");
  texts.push_back(options.instances.selection);
  texts.push_back(options.crawlers == CrawlerChoice::kNotAsked ? "-" : "crawlers");
  texts.push_back(options.referrers ? "referrers" : "-");
  texts.push_back(options.liveSeconds > 0 ? "live " + std::to_string(options.liveSeconds) : "-");
  for (const InstanceSet::AskedTable& which : options.instances.order) {
    if (which.kind == InstanceSet::AskedTable::kFilter) {
      texts.push_back(options.instances.filters[which.index]);
    } else {
      const InstanceSet::StatusTable& t = options.instances.statusTables[which.index];
      texts.push_back("\n" + t.list + ":" + t.pattern);
    }
  }
  return SettingsChecksum(texts);
}

// When the page is made, for people and for programs.
void StampNow(PageContent& page) {
  page.generatedAt = static_cast<std::int64_t>(std::time(nullptr));
  page.generated = FormatTime(page.generatedAt);
}

// Instance states of the old file that no instance of this run claims: a
// filter left out this time keeps what it counted before.
void KeepUnclaimed(const std::vector<StateFile::Entry>& old, const InstanceSet& instances,
                   std::vector<StateFile::Entry>& entries) {
  for (const StateFile::Entry& e : old) {
    if (e.kind != StateFile::kInstance) continue;
    bool claimed = false;
    for (std::size_t i = 0; i < instances.size() && !claimed; ++i) claimed = instances.FullName(i) == e.name;
    if (!claimed) entries.push_back(e);
  }
}

// Stores the state on a thread of its own, so that its encoding and its
// time on the disk pass while the page is written. The payloads keep the
// memory this thread gave them, and, freed by the storing thread as soon
// as the file has them, serve the report's texts. Where no thread can be
// started, the store runs when the result is asked for.
std::future<void> StoreBeside(const std::string& path, std::vector<StateFile::Entry> entries) {
  return std::async(std::launch::async | std::launch::deferred,
                    [&path, owned = std::move(entries)]() mutable { StateFile::Store(path, std::move(owned)); });
}

// The instances go once their page is written. Freeing a large tally node
// by node takes long, most of it waits for memory (docs/performance.md,
// "Ending the instances"), and changes nothing anybody sees when the
// process ends right after: its memory then goes back to the system whole. So a program that
// is about to end leaves them; the tests, which go on running, and the
// builds that check for leaks delete each one through Plugin*.
void EndInstances(std::unique_ptr<InstanceSet>& instances, std::unique_ptr<TableReports>& tables, bool leave) {
  tables.reset();
  if (leave) {
    static_cast<void>(instances.release());
    return;
  }
  instances.reset();
}

// The page as it starts before any input is read.
PageContent StartPage(const RunOptions& options, std::size_t inputs, const RunTotals& all) {
  PageContent page;
  page.title = options.title;
  page.site = options.site;
  page.chartAll = options.chartAll;
  page.liveSeconds = options.liveSeconds;
  if (options.liveSeconds > 0 && options.followSince > 0) page.liveSince = FormatTime(options.followSince);
  page.run.runs = 1;
  page.run.inputs = inputs;
  page.run.hasStatuses = true;
  static const char* const kChoices[] = {"", "keep", "drop", "only"};
  page.run.crawlers = kChoices[static_cast<int>(options.crawlers)];
  page.run.statusSince = static_cast<std::int64_t>(std::time(nullptr));
  page.run.statusFirstRun = all.runs + 1;
  page.run.days.sinceTime = page.run.statusSince;
  page.run.days.sinceRun = page.run.statusFirstRun;
  return page;
}

// The temporaries that an ended run may have left beside the files this
// one replaces.
void RemoveStaleOutputs(const RunPaths& paths) {
  if (paths.pageKind == RunPaths::kReplaced) RemoveStaleTemporaries(paths.page);
  for (const std::string* replaced : {&paths.metrics, &paths.json, &paths.csv}) {
    if (!replaced->empty()) RemoveStaleTemporaries(*replaced);
  }
}

// All runs' totals as the report gives them: their inputs are the logs
// the state knows, each once, where the stored totals add each run's.
RunTotals AllRuns(const RunStages::EarlierRuns& earlier) {
  RunTotals all = earlier.all;
  all.inputs = earlier.ledger.records().size();
  return all;
}

// Each table's figures in the page's order, and the history's lists (with
// every pair it keeps for the JSON and CSV files).
void FillTables(RunStages::Loaded& loaded, PageContent& page) {
  page.tables = loaded.tables->Figures();
  page.order = loaded.tables->PageOrder(page.tables);
  page.history = loaded.tables->History(!loaded.paths.json.empty() || !loaded.paths.csv.empty());
}

// Each table's start, made this run for a table the state has none of,
// and what the page says of it.
void NoteTableStarts(const InstanceSet& instances, RunStages::EarlierRuns& earlier, PageContent& page) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::size_t i = 0; i < instances.size() && i < page.tables.size(); ++i) {
    if (page.tables[i].history) continue;  // not a table: what it says of its days is its own
    if (instances.ThisRunOnly(i)) {
      page.tables[i].since = "This run's failures only: not kept in the state";
      continue;
    }
    const std::string& name = instances.FullName(i);
    bool heldBefore = false;
    for (const StateFile::Entry& e : earlier.entries)
      heldBefore = heldBefore || (e.kind == StateFile::kInstance && e.name == name);
    TableFigures& table = page.tables[i];
    table.start = earlier.starts.Note(name, heldBefore, now, earlier.all.runs);
    table.hasStart = true;
    table.since = TableStarts::Words(table.start);
  }
}

// A run counts a server's own logs into the state that holds its read
// points: never into a merge of servers' counts, nor into counts written
// without read points (a merge's, or a run's on standard output), which it
// would add the same lines to again.
void RefuseCountsOnly(const std::vector<ServerMark>& servers, const std::string& state) {
  if (servers.size() > 1) {
    throw HostError("state file " + state + " holds the merged counts of " + std::to_string(servers.size()) +
                    " servers; a run counts a server's own logs into its own state; the file was left unchanged");
  }
  if (!servers.empty() && servers.front().countsOnly) {
    throw HostError("state file " + state +
                    " holds counts without the logs' read points (a merge's, or a run's written to standard "
                    "output): a run would count the same lines into it again; count into the server's own state, "
                    "and merge this one with --merge; the file was left unchanged");
  }
}

// Writes the state's bytes to `out` (standard output), whole: a failure
// there is the run's.
void WriteStateTo(std::ostream& out, std::vector<StateFile::Entry> entries) {
  const std::vector<unsigned char> bytes = StateFile::Encode(entries);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw HostError("cannot write the state to standard output; nothing of this run is saved");
}

}  // namespace

void RunStages::AppendServerMarks(const EarlierRuns& earlier, std::vector<StateFile::Entry>& entries) const {
  if (options_.merge) {
    for (ServerMark mark : earlier.servers) {
      mark.countsOnly = true;
      entries.push_back(mark.ToEntry());
    }
    return;
  }
  const RunTotals& all = earlier.all;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  ServerMark own = OwnMark(earlier.servers, options_.hostName, now, all.hasPeriod, all.last);
  own.countsOnly = StateToStandardOutput();
  entries.push_back(own.ToEntry());
}

// The paths of the run, checked; a state on standard output is none of
// its files.
RunPaths RunStages::CheckPaths() const {
  const bool checkedState = options_.useState && !StateToStandardOutput();
  const std::string summaryFile = options_.summaryPath == "-" ? std::string() : options_.summaryPath;
  RunPaths paths =
      RunPaths::Check(options_.outputPath, checkedState ? options_.statePath : std::string(), options_.inputs,
                      {options_.metricsPath, options_.jsonPath, options_.csvPath, summaryFile});
  if (StateToStandardOutput()) paths.state = "-";
  return paths;
}

// Checks the paths, loads the plug-in, takes the lock and restores what
// earlier runs stored, before any input is read.
void RunStages::Load(Loaded& loaded) {
  loaded.paths = CheckPaths();
  const std::string module = options_.modulePath.empty() ? DefaultModulePath() : options_.modulePath;
  const PluginDesc& desc = LoadPlugin(module, "Tarnwell");
  LoadState(loaded, desc, module);
  // The other plug-ins are installed beside it, each known by its name.
  const PluginDesc* referrers =
      options_.referrers ? &LoadPlugin(ReferrersModule(module), "TarnwellReferrers") : nullptr;
  if (!options_.noHistory && options_.useState &&
      (options_.history || loaded.earlier.reprocessedHistory || HoldsAHistory(loaded.earlier.entries))) {
    options_.instances.history = &LoadPlugin(HistoryModule(module), "TarnwellHistory");
    options_.instances.historyKeepDays = options_.historyKeepDays;
  }
  if (options_.crawlers != CrawlerChoice::kNotAsked) {
    loaded.crawlers = std::make_unique<CrawlerClassifier>(UapRegexes::Load(options_.uapRegexes),
                                                          "the user-agent rules " + options_.uapRegexes);
  }
  RemoveStaleOutputs(loaded.paths);
  EarlierRuns& earlier = loaded.earlier;
  const std::string& state = loaded.paths.state;
  earlier.ledger.Load(earlier.entries, state);
  earlier.all = RunTotals::FromEntries(earlier.entries, state);
  earlier.lastPage = PageRecord::FromEntries(earlier.entries, state);
  earlier.knownVhosts = VhostListFromEntries(earlier.entries, state);
  earlier.servers = ServerMark::FromEntries(earlier.entries, state);
  RefuseCountsOnly(earlier.servers, state);
  if (loaded.recalled == nullptr) loaded.instances = MakeInstances(desc, referrers, earlier, state);
  loaded.tables = std::make_unique<TableReports>(*loaded.instances);
  loaded.inputs = SortInputs(options_.inputs);
  clock_.Lap("loading");
}

void RunStages::LoadState(Loaded& loaded, const PluginDesc& desc, const std::string& module) {
  const std::string& state = loaded.paths.state;
  std::vector<StateFile::Entry>& entries = loaded.earlier.entries;
  if (options_.useState && !StateToStandardOutput()) {
    if (!options_.lockHeld) loaded.lock = std::make_unique<StateLock>(state);
    RemoveStaleTemporaries(state);
    RemoveStaleTemporaries(StateFile::BackupPath(state));
    if (!options_.reprocess) {
      if (!Recall(loaded)) StateFile::Load(state, entries);
    } else {
      loaded.earlier.reprocessedHistory = StateHoldsAHistory(state);
    }
  }
  loaded.earlier.starts = TableStarts::FromEntries(entries, state);
  loaded.removed =
      RemoveTables(options_.removeTables, entries, loaded.earlier.starts, state,
                   [&desc, &module](const KeptTable& table, const StateFile::Entry& e, ReportTotals& totals) {
                     return FiguresOfRemoved(desc, module, table, e, totals);
                   });
  TakeStateTables(entries, state, options_);
}

std::unique_ptr<InstanceSet> RunStages::MakeInstances(const PluginDesc& desc, const PluginDesc* referrers,
                                                      const EarlierRuns& earlier, const std::string& statePath) {
  InstanceSet::Settings settings = options_.instances;
  settings.knownVhosts = earlier.knownVhosts;
  settings.historyRun = earlier.all.runs + 1;
  settings.historyFollowFrom = options_.followFromRun;
  settings.historyBegins = earlier.all.runs > 0 && !HoldsAHistory(earlier.entries);
  if (referrers != nullptr) {
    settings.referrers = referrers;
    settings.referrersNote = options_.format.kind() == FormatKind::kCommon
                                 ? ": the logs are in the Common Log Format, which has no referrer"
                                 : "";
  }
  auto instances = std::make_unique<InstanceSet>(desc, settings);
  instances->LoadStatesWhenNeeded(earlier.entries, statePath);
  return instances;
}

RunStages::ReadResult RunStages::LoadMerged(Loaded& loaded) {
  loaded.paths = CheckPaths();
  const bool checkedState = options_.useState && !StateToStandardOutput();
  const std::string module = options_.modulePath.empty() ? DefaultModulePath() : options_.modulePath;
  const PluginDesc& desc = LoadPlugin(module, "Tarnwell");
  const CurrentStream current = [&desc, &module](const KeptTable& table, const StateFile::Entry& e,
                                                 const std::string& state) {
    const bool referrers = table.kind == KeptTable::kReferrers;
    return InstanceStates::CurrentStream(referrers ? LoadPlugin(ReferrersModule(module), "TarnwellReferrers") : desc, e,
                                         state);
  };
  // The history plug-in is loaded only for a state that holds a history.
  const PluginDesc* historyPlugin = nullptr;
  const HistoryMergeMaker history = [this, &module, &historyPlugin]() -> std::unique_ptr<TableMerge> {
    if (options_.noHistory) return nullptr;
    if (historyPlugin == nullptr) historyPlugin = &LoadPlugin(HistoryModule(module), "TarnwellHistory");
    return HistoryMergeOf(*historyPlugin, options_.historyKeepDays);
  };
  MergedStates merged =
      MergeStates({options_.inputs, options_.skipDamaged, options_.byServer, options_.instances.top}, current, history);
  if (checkedState) {
    loaded.lock = std::make_unique<StateLock>(loaded.paths.state);
    RemoveStaleTemporaries(loaded.paths.state);
    RemoveStaleTemporaries(StateFile::BackupPath(loaded.paths.state));
  }
  RemoveStaleOutputs(loaded.paths);
  TakeMerged(loaded, desc, module, std::move(merged.entries));
  ReadResult counted;
  counted.page = StartPage(options_, 0, loaded.earlier.all);
  counted.page.run = loaded.earlier.all;
  counted.page.merge = std::move(merged.content);
  counted.refused = std::move(merged.refused);
  clock_.Lap("merging the states");
  return counted;
}

void RunStages::TakeMerged(Loaded& loaded, const PluginDesc& desc, const std::string& module,
                           std::vector<StateFile::Entry> entries) {
  // What the messages of a restored table name, while the instances are
  // there.
  static const std::string kMerged = "of the merged states";
  EarlierRuns& earlier = loaded.earlier;
  earlier.entries = std::move(entries);
  earlier.starts = TableStarts::FromEntries(earlier.entries, kMerged);
  TakeStateTables(earlier.entries, kMerged, options_);
  const PluginDesc* referrers =
      options_.referrers ? &LoadPlugin(ReferrersModule(module), "TarnwellReferrers") : nullptr;
  // The merged history, when the states held one, tells what changed as a
  // merge's: it counted no record of its own.
  options_.instances.history = nullptr;
  if (HoldsAHistory(earlier.entries)) {
    options_.instances.history = &LoadPlugin(HistoryModule(module), "TarnwellHistory");
    options_.instances.historyKeepDays = options_.historyKeepDays;
    options_.instances.historyOfMerge = true;
  }
  earlier.all = RunTotals::FromEntries(earlier.entries, kMerged);
  earlier.knownVhosts = VhostListFromEntries(earlier.entries, kMerged);
  earlier.servers = ServerMark::FromEntries(earlier.entries, kMerged);
  loaded.instances = MakeInstances(desc, referrers, earlier, kMerged);
  loaded.tables = std::make_unique<TableReports>(*loaded.instances);
}

// Reads every input and counts its new records.
RunStages::ReadResult RunStages::Read(Loaded& loaded) {
  ReadResult counted;
  PageContent& page = counted.page;
  page = StartPage(options_, loaded.inputs.readable.size(), loaded.earlier.all);
  std::uint64_t hostRecords = 0;
  {
    // Its threads and batches end here: their memory then serves the
    // report, which is when a run needs the most.
    ReadStage reading(options_, err_, loaded.crawlers.get());
    reading.Expect(loaded.inputs.readable, loaded.earlier.ledger);
    // The page lists the inputs as they were given, the missing among them.
    std::vector<InputSummary>::const_iterator missing = loaded.inputs.missing.begin();
    for (const std::string& path : options_.inputs) {
      if (missing != loaded.inputs.missing.end() && missing->name == path) {
        page.inputs.push_back(*missing++);
        continue;
      }
      page.inputs.push_back(reading.Read(path, *loaded.instances, loaded.earlier.ledger, page.run));
      const InputSummary& done = page.inputs.back();
      if (done.outcome == InputSummary::kWrongFormat) counted.refused.push_back(done.error);
      // Never silent, also with -q: what the run found, and what it did.
      if (done.ChangedUnderUs() || !done.formatBefore.empty()) {
        err_ << "tarnwell: input " << done.name << ": " << done.Note() << "\n";
      }
    }
    reading.Finish();
    counted.inputBytes = reading.InputBytesRead();
    hostRecords = reading.HostRecords();
  }
  TellWhenNoRecordHasAHost(page.run, hostRecords);
  TellWhenNoRecordHasAnAgent(page.run);
  clock_.Lap("reading and counting");
  return counted;
}

// --by-vhost on logs without a virtual-host field would add nothing and
// say nothing.
void RunStages::TellWhenNoRecordHasAHost(const RunTotals& run, std::uint64_t hostRecords) {
  if (!options_.instances.byVhost || options_.quiet || run.records == 0 || hostRecords > 0) return;
  err_ << "tarnwell: --by-vhost: none of the " << Counted(run.records, "request")
       << " read in this run names a virtual host (the logs have no virtual-host field first; see --format vhost), "
          "so no host has a table of its own\n";
}

// --crawlers on logs without user agents (a W3C log whose #Fields: has no
// cs(User-Agent), JSON without one) would call every request a person's.
void RunStages::TellWhenNoRecordHasAnAgent(const RunTotals& run) {
  if (options_.crawlers == CrawlerChoice::kNotAsked || run.records == 0 || run.withAgent > 0) return;
  err_ << "tarnwell: --crawlers: none of the " << Counted(run.records, "request")
       << " read in this run names a user agent, so none was told a crawler's\n";
}

bool RunStages::NothingNew(const Loaded& loaded, const ReadResult& counted) const {
  // A table of this run is left as the page shows it: the failures of the
  // last run that found any, as a job run again by hand expects.
  const PageRecord& last = loaded.earlier.lastPage;
  return counted.refused.empty() && loaded.inputs.missing.empty() && loaded.removed.empty() && options_.useState &&
         counted.page.run.lines == 0 && !loaded.earlier.ledger.changed() &&
         loaded.paths.pageKind == RunPaths::kReplaced && last.path == loaded.paths.page &&
         last.settings == PageSettings(options_) && last.StillInPlace();
}

// Leaves page and state as they are; the metrics, JSON and CSV files still
// tell of the run.
int RunStages::FinishUnchanged(Loaded& loaded, ReadResult& counted) {
  const RunPaths& paths = loaded.paths;
  PageContent& page = counted.page;
  // Everything the files tell is made before the first of them is
  // replaced: a failure then has changed nothing.
  const std::vector<TableRows>* rows = nullptr;
  if (!paths.json.empty() || !paths.csv.empty()) {
    page.all = AllRuns(loaded.earlier);
    page.accumulated = true;
    StampNow(page);
    FillTables(loaded, page);
    NoteTableStarts(*loaded.instances, loaded.earlier, page);
    rows = &loaded.tables->AllRows();
  } else if (!paths.metrics.empty() || TellsChanges()) {
    page.history = loaded.tables->History(false);
  }
  try {
    if (!paths.metrics.empty()) {
      WriteMetrics(paths.metrics, page.run, loaded.earlier.all, true, loaded.earlier.lastPage.tables, page.inputs,
                   started_, page.history);
    }
    if (rows != nullptr) WriteReportData(paths, page, *rows);
    TellChanges(paths, page);
  } catch (...) {
    WithAlerts(1, page);  // a match is told also where the failure's status stands
    throw;
  }
  if (loaded.recalled != nullptr) KeepForNext(loaded, *loaded.recalled, std::move(loaded.earlier.entries));
  if (options_.timings) PrintTimings(err_, clock_, counted.inputBytes);
  if (!options_.quiet) {
    out_ << "tarnwell: nothing new in " << page.run.inputs << (page.run.inputs == 1 ? " input" : " inputs")
         << " since the last run; the report " << options_.outputPath << " and the state are as they were\n";
  }
  return WithAlerts(0, page);
}

bool RunStages::TellsChanges() const { return !options_.summaryPath.empty() || !options_.alerts.empty(); }

void RunStages::TellChanges(const RunPaths& paths, const PageContent& page) {
  // A run keeps a history when asked to tell of it; a merge has one only
  // when its states hold one, and says when none does.
  if (page.history == nullptr && options_.merge && TellsChanges()) {
    err_ << "tarnwell: " << (options_.alerts.empty() ? "--summary" : "--alert")
         << ": no state merged holds a history of the failures (a server keeps one with --history): nothing to tell\n";
  }
  if (options_.summaryPath.empty() || (page.history == nullptr && !options_.merge)) return;
  // A merge with no history still replaces the summary: an earlier one
  // left in place would be mailed as this one.
  const std::string text =
      page.history != nullptr
          ? ChangeSummary(page.history->report, page.merge.merged)
          : "What changed: nothing to tell: no state merged holds a history of the failures (a server keeps one "
            "with --history).\n";
  if (!paths.summary.empty()) {
    WriteSummaryFile(paths, text);
    return;
  }
  // With the page on standard output, the summary must not be mixed into it.
  (paths.pageKind == RunPaths::kStandardOutput ? err_ : out_) << text;
}

int RunStages::WithAlerts(int status, const PageContent& page) {
  if (options_.alerts.empty() || page.history == nullptr) return status;
  const std::vector<std::string> matched = MatchedAlerts(options_.alerts, page.history->report);
  if (matched.empty()) return status;
  std::string names;
  for (const std::string& name : matched) names += (names.empty() ? "" : ", ") + name;
  err_ << "tarnwell: alert: " << names << " (see the summary of what changed, --summary -)\n";
  return status == 0 ? kAlertStatus : status;
}

// Everything the new state holds: the instances' tallies, the states of
// instances not made this run, the inputs, the totals, the hosts with
// tables of their own and the page's record.
std::vector<StateFile::Entry> RunStages::EntriesToStore(Loaded& loaded, PageContent& page) {
  InstanceSet& instances = *loaded.instances;
  EarlierRuns& earlier = loaded.earlier;
  std::vector<StateFile::Entry> entries;
  instances.SaveStates(entries);
  FillTables(loaded, page);
  NoteTableStarts(instances, earlier, page);
  entries.push_back(earlier.starts.ToEntry());
  KeepUnclaimed(earlier.entries, instances, entries);
  // Counts for a merge need no ledger: no later run reads on from them.
  if (!StateToStandardOutput()) earlier.ledger.AppendEntries(entries);
  earlier.all.AppendEntries(entries);
  AppendServerMarks(earlier, entries);
  // The hosts with tables of their own stay known, also through a run
  // that does not ask for them.
  const std::vector<std::string>& hosts = options_.instances.byVhost ? instances.vhosts() : earlier.knownVhosts;
  if (!hosts.empty()) entries.push_back(VhostListEntry(hosts));
  // A merge's hosts whose tables hold part of their hits stay told so.
  const std::vector<std::string> partial = PartialVhostsFromEntries(earlier.entries, loaded.paths.state);
  if (!partial.empty()) entries.push_back(PartialVhostsEntry(partial));
  if (loaded.paths.pageKind == RunPaths::kReplaced && !StateToStandardOutput() && !options_.merge) {
    const PageRecord record{PageRecord::NewToken(), PageSettings(options_), loaded.paths.page, TablesOf(page)};
    page.lastLine = PageRecord::LastLine(record.token);
    entries.push_back(record.ToEntry());
  }
  return entries;
}

// Adds this run to all runs, and starts storing the state on a thread of
// its own while the page is made.
std::future<void> RunStages::Store(Loaded& loaded, ReadResult& counted) {
  PageContent& page = counted.page;
  // A merge's counts are its states' together: they are the page's.
  if (!options_.merge) loaded.earlier.all.Add(page.run, loaded.paths.state);
  page.all = AllRuns(loaded.earlier);
  page.accumulated = options_.useState && !options_.merge;
  StampNow(page);
  if (!options_.useState) {
    FillTables(loaded, page);
    return std::future<void>();
  }
  std::vector<StateFile::Entry> entries = EntriesToStore(loaded, page);
  loaded.keeps = KeepsInstances(loaded);
  if (loaded.keeps) loaded.toKeep = RunMemory::WithoutTheirStates(entries, *loaded.instances);
  std::vector<StateFile::Entry>().swap(loaded.earlier.entries);  // kept from here on only in `entries`
  if (StateToStandardOutput()) {
    WriteStateTo(out_, std::move(entries));
    clock_.Lap("saving the state");
    return std::future<void>();
  }
  std::future<void> stored = StoreBeside(loaded.paths.state, std::move(entries));
  clock_.Lap("saving the state");
  return stored;
}

// The page is staged while the state goes to the disk, and takes its
// place only once the state has: a run whose state is not saved changes
// nothing. Nothing may leave this stage before the state's outcome is
// known, or a message could say that nothing was saved when it was.
RunStages::Rows RunStages::WritePage(Loaded& loaded, const ReadResult& counted, std::future<void> stateStored) {
  Rows rows;
  std::unique_ptr<StagedFile> pageFile;
  std::exception_ptr pageError;
  try {
    // The rows for programs are listed while the instances are there, and
    // taken with those the page listed.
    if (!loaded.paths.json.empty() || !loaded.paths.csv.empty()) loaded.tables->AllRows();
    if (loaded.paths.pageKind == RunPaths::kReplaced) {
      pageError = StagePage(loaded.paths.page, counted.page, *loaded.tables, pageFile);
      clock_.Lap("writing the report");
      rows = loaded.tables->TakeRows();
      // while the state may still be being synced; those the next run of
      // a follow goes on with stay until the state's outcome is known
      if (loaded.keeps) {
        loaded.tables.reset();
      } else {
        EndInstances(loaded.instances, loaded.tables, options_.leaveInstancesAtExit);
      }
      clock_.Lap("ending the instances");
    }
  } catch (...) {
    if (!pageError) pageError = std::current_exception();
  }
  if (stateStored.valid()) {
    try {
      stateStored.get();
    } catch (...) {
      throw HostError(Describe(std::current_exception()) +
                      " (the state file and the report are left as they were: nothing of this run is saved)");
    }
    clock_.Lap("finishing the state file");
    if (loaded.keeps) KeepForNext(loaded, RunMemory::Stamp::Of(loaded.paths.state), std::move(loaded.toKeep));
  }
  CommitPage(loaded, counted.page, pageFile, pageError, rows);
  return rows;
}

void RunStages::CommitPage(Loaded& loaded, const PageContent& page, std::unique_ptr<StagedFile>& pageFile,
                           const std::exception_ptr& pageError, Rows& rows) {
  try {
    if (pageError) std::rethrow_exception(pageError);
    if (pageFile) {
      pageFile->Commit();
    } else {
      // A pipe, a terminal or a device cannot take a page all at once, so
      // it gets one only once the state is saved.
      WritePageDirectly(loaded.paths, page, *loaded.tables);
      clock_.Lap("writing the report");
      rows = loaded.tables->TakeRows();
      EndInstances(loaded.instances, loaded.tables, options_.leaveInstancesAtExit);
    }
  } catch (...) {
    if (!options_.useState) throw;
    throw HostError(Describe(std::current_exception()) +
                    " (the report is left as it was; the state was saved: the next run's report shows these counts)");
  }
}

// The metrics, the JSON and CSV files, then the closing lines, then why
// inputs were refused.
int RunStages::Finish(const Loaded& loaded, const ReadResult& counted, const Rows& rows) {
  const RunPaths& paths = loaded.paths;
  const PageContent& page = counted.page;
  if (options_.timings) PrintTimings(err_, clock_, counted.inputBytes);
  if (!paths.metrics.empty() || !paths.json.empty() || !paths.csv.empty() || TellsChanges()) {
    try {
      if (!paths.metrics.empty()) {
        WriteMetrics(paths.metrics, page.run, page.all, options_.useState, TablesOf(page), page.inputs, started_,
                     page.history);
      }
      WriteReportData(paths, page, rows);
      TellChanges(paths, page);
    } catch (...) {
      WithAlerts(1, page);  // a match is told also where the failure's status stands
      // Memory running out here too must not read "nothing was written".
      throw HostError(Describe(std::current_exception()) + " (the state and the report were saved)");
    }
  }
  // With the page on standard output, the summary must not be mixed into it.
  const bool toStandardOutput = paths.pageKind == RunPaths::kStandardOutput || StateToStandardOutput();
  if (!options_.quiet) {
    std::ostream& summary = toStandardOutput ? err_ : out_;
    summary << "tarnwell: " << ClosingLine(page) << "\n"
            << "tarnwell: report written to "
            << (paths.pageKind == RunPaths::kStandardOutput ? std::string("standard output") : options_.outputPath)
            << "\n";
  }
  for (const std::string& removal : loaded.removed) err_ << "tarnwell: " << removal << "\n";
  // Told last, so that a run from cron ends with what needs doing.
  for (const std::string& why : counted.refused) err_ << "tarnwell: " << why << "\n";
  for (const InputSummary& missing : loaded.inputs.missing) err_ << "tarnwell: " << MissingMessage(missing) << "\n";
  return WithAlerts(counted.refused.empty() && loaded.inputs.missing.empty() ? 0 : 1, page);
}
