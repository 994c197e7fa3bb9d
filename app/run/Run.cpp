#include "app/run/Run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <exception>
#include <future>
#include <memory>

#include "app/common/Wording.h"
#include "app/files/FileIO.h"
#include "app/input/InputLedger.h"
#include "app/output/Metrics.h"
#include "app/output/ReportPage.h"
#include "app/run/PhaseClock.h"
#include "app/run/ReadStage.h"
#include "app/run/RunMessages.h"
#include "app/run/RunOutputs.h"
#include "app/run/RunPaths.h"
#include "app/run/RunTables.h"
#include "app/run/StateLock.h"
#include "app/state/PageRecord.h"
#include "app/state/RunTotals.h"
#include "app/state/StateFile.h"
#include "app/state/TableStarts.h"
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

// The run's inputs told apart: those it reads, and those that cannot be
// opened, each with the reason, which it goes on without. Both keep the
// inputs' order.
struct SortedInputs {
  std::vector<std::string> readable;
  std::vector<InputSummary> missing;
};

// Throws when no input can be opened: a run that reads nothing has nothing
// to tell, and changes nothing.
SortedInputs SortInputs(const std::vector<std::string>& inputs) {
  SortedInputs sorted;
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
  texts.push_back(options.instances.selection);
  texts.push_back(options.crawlers == CrawlerChoice::kNotAsked ? "-" : "crawlers");
  texts.push_back(options.referrers ? "referrers" : "-");
  for (const int which : options.instances.order) {
    if (which >= 0) {
      texts.push_back(options.instances.filters[static_cast<std::size_t>(which)]);
    } else {
      const InstanceSet::StatusTable& t = options.instances.statusTables[static_cast<std::size_t>(~which)];
      texts.push_back("\n" + t.list + ":" + t.pattern);
    }
  }
  return SettingsChecksum(texts);
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  return FormatTime(static_cast<std::int64_t>(t));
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
// by node takes long (half a second for a million keys, most of it waits
// for memory) and changes nothing anybody sees when the process ends right
// after: its memory then goes back to the system whole. So a program that
// is about to end leaves them; the tests, which go on running, and the
// builds that check for leaks delete each one through Plugin*.
void EndInstances(std::unique_ptr<InstanceSet>& instances, bool leave) {
  if (leave) {
    static_cast<void>(instances.release());
    return;
  }
  instances.reset();
}

// The stages of one run, in the order RunTarnwell calls them; each one
// leaves in the members what the next one needs. The state's lock is held
// from Load until the object goes.
class RunStages {
 public:
  RunStages(const RunOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), started_(std::chrono::steady_clock::now()) {}

  void Load();
  void Read();
  // Nothing new, and the page of the last run still in place: making page
  // and state again would change nothing they tell.
  bool NothingNew() const;
  void FinishUnchanged();
  void Store();
  void WritePage();
  // The metrics and the closing lines; 1 when an input was refused or
  // could not be opened, else 0.
  int Finish();

 private:
  void StartPage();
  void TellWhenNoRecordHasAHost();
  void TellWhenNoRecordHasAnAgent();
  std::vector<StateFile::Entry> EntriesToStore();
  void CommitPage(std::unique_ptr<StagedFile>& pageFile, const std::exception_ptr& pageError);
  void NoteTableStarts();

  // As given, then with what the state keeps: its tables, and the records
  // they count.
  RunOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  const std::chrono::steady_clock::time_point started_;
  PhaseClock clock_;
  RunPaths paths_;
  const PluginDesc* desc_ = nullptr;
  const PluginDesc* referrersDesc_ = nullptr;    // with --referrers
  std::unique_ptr<CrawlerClassifier> crawlers_;  // with --crawlers
  std::unique_ptr<StateLock> lock_;
  std::vector<StateFile::Entry> old_;
  InputLedger ledger_;
  RunTotals all_;
  TableStarts starts_;
  PageRecord lastPage_;
  InstanceSet::Settings settings_;
  std::unique_ptr<InstanceSet> instances_;
  PageContent page_;
  std::uint64_t inputBytes_ = 0;
  std::uint64_t hostRecords_ = 0;
  std::vector<std::string> refused_;                 // why inputs in another format were left unread
  SortedInputs inputs_;                              // the inputs to read, and those that cannot be opened
  std::vector<std::string> removed_;                 // the tables --remove-table took out, in words
  std::vector<std::vector<InstanceSet::Row>> rows_;  // every table's, for the JSON and CSV files
  std::future<void> stateStored_;
};

// Checks the paths, loads the plug-in, takes the lock and restores what
// earlier runs stored, before any input is read.
void RunStages::Load() {
  paths_ = RunPaths::Check(options_.outputPath, options_.useState ? options_.statePath : std::string(), options_.inputs,
                           {options_.metricsPath, options_.jsonPath, options_.csvPath});
  const std::string module = options_.modulePath.empty() ? DefaultModulePath() : options_.modulePath;
  desc_ = &LoadPlugin(module, "Tarnwell");
  if (options_.useState) {
    lock_ = std::make_unique<StateLock>(paths_.state);
    RemoveStaleTemporaries(paths_.state);
    RemoveStaleTemporaries(StateFile::BackupPath(paths_.state));
    if (!options_.reprocess) StateFile::Load(paths_.state, old_);
  }
  starts_ = TableStarts::FromEntries(old_, paths_.state);
  removed_ = RemoveTables(options_.removeTables, old_, starts_, paths_.state);
  TakeStateTables(old_, paths_.state, options_);
  // The other plug-ins are installed beside it, each known by its name.
  if (options_.referrers)
    referrersDesc_ = &LoadPlugin(FolderOf(module) + "/tarnwell-referrers.so", "TarnwellReferrers");
  if (options_.crawlers != CrawlerChoice::kNotAsked) {
    crawlers_ = std::make_unique<CrawlerClassifier>(UapRegexes::Load(options_.uapRegexes),
                                                    "the user-agent rules " + options_.uapRegexes);
  }
  if (paths_.pageKind == RunPaths::kReplaced) RemoveStaleTemporaries(paths_.page);
  for (const std::string* replaced : {&paths_.metrics, &paths_.json, &paths_.csv}) {
    if (!replaced->empty()) RemoveStaleTemporaries(*replaced);
  }
  ledger_.Load(old_, paths_.state);
  all_ = RunTotals::FromEntries(old_, paths_.state);
  lastPage_ = PageRecord::FromEntries(old_, paths_.state);
  settings_ = options_.instances;
  settings_.knownVhosts = InstanceSet::VhostsFromEntries(old_, paths_.state);
  if (referrersDesc_ != nullptr) {
    settings_.referrers = referrersDesc_;
    settings_.referrersNote = options_.format.kind() == LogFormat::kCommon
                                  ? ": the logs are in the Common Log Format, which has no referrer"
                                  : "";
  }
  instances_ = std::make_unique<InstanceSet>(*desc_, settings_);
  instances_->LoadStatesWhenNeeded(old_, paths_.state);
  inputs_ = SortInputs(options_.inputs);
  clock_.Lap("loading");
}

void RunStages::StartPage() {
  page_.title = options_.title;
  page_.site = options_.site;
  page_.run.runs = 1;
  page_.run.inputs = inputs_.readable.size();
  page_.run.hasStatuses = true;
  static const char* const kChoices[] = {"", "keep", "drop", "only"};
  page_.run.crawlers = kChoices[static_cast<int>(options_.crawlers)];
  page_.run.statusSince = static_cast<std::int64_t>(std::time(nullptr));
  page_.run.statusFirstRun = all_.runs + 1;
  page_.run.days.sinceTime = page_.run.statusSince;
  page_.run.days.sinceRun = page_.run.statusFirstRun;
}

// Reads every input and counts its new records.
void RunStages::Read() {
  StartPage();
  {
    // Its threads and batches end here: their memory then serves the
    // report, which is when a run needs the most.
    ReadStage reading(options_, err_, crawlers_.get());
    reading.Expect(inputs_.readable, ledger_);
    // The page lists the inputs as they were given, the missing among them.
    std::vector<InputSummary>::const_iterator missing = inputs_.missing.begin();
    for (const std::string& path : options_.inputs) {
      if (missing != inputs_.missing.end() && missing->name == path) {
        page_.inputs.push_back(*missing++);
        continue;
      }
      page_.inputs.push_back(reading.Read(path, *instances_, ledger_, page_.run));
      const InputSummary& done = page_.inputs.back();
      if (done.outcome == InputSummary::kWrongFormat) refused_.push_back(done.error);
      // Never silent, also with -q: what the run found, and what it did.
      if (done.ChangedUnderUs() || !done.formatBefore.empty()) {
        err_ << "tarnwell: input " << done.name << ": " << done.Note() << "\n";
      }
    }
    inputBytes_ = reading.InputBytesRead();
    hostRecords_ = reading.HostRecords();
  }
  TellWhenNoRecordHasAHost();
  TellWhenNoRecordHasAnAgent();
  clock_.Lap("reading and counting");
}

// --by-vhost on logs without a virtual-host field would add nothing and
// say nothing.
void RunStages::TellWhenNoRecordHasAHost() {
  if (!options_.instances.byVhost || options_.quiet || page_.run.records == 0 || hostRecords_ > 0) return;
  err_ << "tarnwell: --by-vhost: none of the " << Counted(page_.run.records, "request")
       << " read in this run names a virtual host (the logs have no virtual-host field first; see --format vhost), "
          "so no host has a table of its own\n";
}

// --crawlers on logs without user agents (a W3C log whose #Fields: has no
// cs(User-Agent), JSON without one) would call every request a person's.
void RunStages::TellWhenNoRecordHasAnAgent() {
  const RunTotals& run = page_.run;
  if (options_.crawlers == CrawlerChoice::kNotAsked || run.records == 0 || run.withAgent > 0) return;
  err_ << "tarnwell: --crawlers: none of the " << Counted(run.records, "request")
       << " read in this run names a user agent, so none was told a crawler's\n";
}

bool RunStages::NothingNew() const {
  // A table of this run is left as the page shows it: the failures of the
  // last run that found any, as a job run again by hand expects.
  return refused_.empty() && inputs_.missing.empty() && removed_.empty() && options_.useState && page_.run.lines == 0 &&
         !ledger_.changed() && paths_.pageKind == RunPaths::kReplaced && lastPage_.path == paths_.page &&
         lastPage_.settings == PageSettings(options_) && lastPage_.StillInPlace();
}

// Leaves page and state as they are; the metrics, JSON and CSV files still
// tell of the run.
void RunStages::FinishUnchanged() {
  if (!paths_.metrics.empty())
    WriteMetrics(paths_.metrics, page_.run, all_, true, lastPage_.tables, page_.inputs, started_);
  if (!paths_.json.empty() || !paths_.csv.empty()) {
    page_.all = all_;
    page_.accumulated = true;
    page_.generated = Now();
    page_.tables = instances_->Figures();
    page_.order = instances_->PageOrder(page_.tables);
    NoteTableStarts();
    WriteReportData(paths_, page_, RowsOf(*instances_));
  }
  if (options_.timings) PrintTimings(err_, clock_, inputBytes_);
  if (!options_.quiet) {
    out_ << "tarnwell: nothing new in " << page_.run.inputs << (page_.run.inputs == 1 ? " input" : " inputs")
         << " since the last run; the report " << options_.outputPath << " and the state are as they were\n";
  }
}

// Everything the new state holds: the instances' tallies, the states of
// instances not made this run, the inputs, the totals, the hosts with
// tables of their own and the page's record.
std::vector<StateFile::Entry> RunStages::EntriesToStore() {
  std::vector<StateFile::Entry> entries;
  instances_->SaveStates(entries);
  page_.tables = instances_->Figures(entries);
  page_.order = instances_->PageOrder(page_.tables);
  NoteTableStarts();
  entries.push_back(starts_.ToEntry());
  KeepUnclaimed(old_, *instances_, entries);
  ledger_.AppendEntries(entries);
  all_.AppendEntries(entries);
  // The hosts with tables of their own stay known, also through a run
  // that does not ask for them.
  const std::vector<std::string>& hosts = options_.instances.byVhost ? instances_->vhosts() : settings_.knownVhosts;
  if (!hosts.empty()) entries.push_back(InstanceSet::VhostsEntry(hosts));
  if (paths_.pageKind == RunPaths::kReplaced) {
    const PageRecord record{PageRecord::NewToken(), PageSettings(options_), paths_.page, TablesOf(page_)};
    page_.lastLine = PageRecord::LastLine(record.token);
    entries.push_back(record.ToEntry());
  }
  return entries;
}

// Each table's start, made this run for a table the state has none of,
// and what the page says of it.
void RunStages::NoteTableStarts() {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::size_t i = 0; i < instances_->size() && i < page_.tables.size(); ++i) {
    if (instances_->ThisRunOnly(i)) {
      page_.tables[i].since = "This run's failures only: not kept in the state";
      continue;
    }
    const std::string& name = instances_->FullName(i);
    bool heldBefore = false;
    for (const StateFile::Entry& e : old_)
      heldBefore = heldBefore || (e.kind == StateFile::kInstance && e.name == name);
    page_.tables[i].since = TableStarts::Words(starts_.Note(name, heldBefore, now, all_.runs));
  }
}

// Adds this run to all runs, and starts storing the state on a thread of
// its own while the page is made.
void RunStages::Store() {
  all_.Add(page_.run);
  page_.all = all_;
  page_.accumulated = options_.useState;
  page_.generated = Now();
  if (!options_.useState) {
    page_.tables = instances_->Figures();
    page_.order = instances_->PageOrder(page_.tables);
    return;
  }
  std::vector<StateFile::Entry> entries = EntriesToStore();
  std::vector<StateFile::Entry>().swap(old_);  // kept from here on only in `entries`
  stateStored_ = StoreBeside(paths_.state, std::move(entries));
  clock_.Lap("saving the state");
}

// The page is staged while the state goes to the disk, and takes its
// place only once the state has: a run whose state is not saved changes
// nothing. Nothing may leave this stage before the state's outcome is
// known, or a message could say that nothing was saved when it was.
void RunStages::WritePage() {
  // The rows for programs, while the instances are there.
  if (!paths_.json.empty() || !paths_.csv.empty()) rows_ = RowsOf(*instances_);
  std::unique_ptr<StagedFile> pageFile;
  std::exception_ptr pageError;
  try {
    if (paths_.pageKind == RunPaths::kReplaced) {
      pageError = StagePage(paths_.page, page_, *instances_, pageFile);
      clock_.Lap("writing the report");
      EndInstances(instances_, options_.leaveInstancesAtExit);  // while the state may still be being synced
      clock_.Lap("ending the instances");
    }
  } catch (...) {
    if (!pageError) pageError = std::current_exception();
  }
  if (stateStored_.valid()) {
    try {
      stateStored_.get();
    } catch (...) {
      throw HostError(Describe(std::current_exception()) +
                      " (the state file and the report are left as they were: nothing of this run is saved)");
    }
    clock_.Lap("finishing the state file");
  }
  CommitPage(pageFile, pageError);
}

void RunStages::CommitPage(std::unique_ptr<StagedFile>& pageFile, const std::exception_ptr& pageError) {
  try {
    if (pageError) std::rethrow_exception(pageError);
    if (pageFile) {
      pageFile->Commit();
    } else {
      // A pipe, a terminal or a device cannot take a page all at once, so
      // it gets one only once the state is saved.
      WritePageDirectly(paths_, page_, *instances_);
      clock_.Lap("writing the report");
      EndInstances(instances_, options_.leaveInstancesAtExit);
    }
  } catch (...) {
    if (!options_.useState) throw;
    throw HostError(Describe(std::current_exception()) +
                    " (the report is left as it was; the state was saved: the next run's report shows these counts)");
  }
}

// The metrics, the JSON and CSV files, then the closing lines, then why
// inputs were refused.
int RunStages::Finish() {
  if (options_.timings) PrintTimings(err_, clock_, inputBytes_);
  if (!paths_.metrics.empty() || !paths_.json.empty() || !paths_.csv.empty()) {
    try {
      if (!paths_.metrics.empty()) {
        WriteMetrics(paths_.metrics, page_.run, page_.all, options_.useState, TablesOf(page_), page_.inputs, started_);
      }
      WriteReportData(paths_, page_, rows_);
    } catch (...) {
      // Memory running out here too must not read "nothing was written".
      throw HostError(Describe(std::current_exception()) + " (the state and the report were saved)");
    }
  }
  // With the page on standard output, the summary must not be mixed into it.
  const bool toStandardOutput = paths_.pageKind == RunPaths::kStandardOutput;
  if (!options_.quiet) {
    std::ostream& summary = toStandardOutput ? err_ : out_;
    summary << "tarnwell: " << ClosingLine(page_) << "\n"
            << "tarnwell: report written to "
            << (toStandardOutput ? std::string("standard output") : options_.outputPath) << "\n";
  }
  for (const std::string& removal : removed_) err_ << "tarnwell: " << removal << "\n";
  // Told last, so that a run from cron ends with what needs doing.
  for (const std::string& why : refused_) err_ << "tarnwell: " << why << "\n";
  for (const InputSummary& missing : inputs_.missing) err_ << "tarnwell: " << MissingMessage(missing) << "\n";
  return refused_.empty() && inputs_.missing.empty() ? 0 : 1;
}

}  // namespace

std::string DefaultModulePath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) throw HostError("cannot find the program's own location to load the plug-in; use --plugin");
  self[n] = '\0';
  return FolderOf(self) + "/" + TARNWELL_MODULE_RELATIVE;
}

int RunTarnwell(const RunOptions& options, std::ostream& out, std::ostream& err) {
  if (options.inputs.empty()) throw HostError("no input given; name one or more log files, or - for standard input");
  RunStages run(options, out, err);
  run.Load();
  run.Read();
  if (run.NothingNew()) {
    run.FinishUnchanged();
    return 0;
  }
  run.Store();
  run.WritePage();
  return run.Finish();
}
