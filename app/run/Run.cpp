#include "app/run/Run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <future>
#include <memory>

#include "app/common/Wording.h"
#include "app/files/FileIO.h"
#include "app/input/InputLedger.h"
#include "app/input/LogInput.h"
#include "app/output/Metrics.h"
#include "app/output/ReportPage.h"
#include "app/run/PhaseClock.h"
#include "app/run/ReadStage.h"
#include "app/run/RunPaths.h"
#include "app/run/StateLock.h"
#include "app/state/PageRecord.h"
#include "app/state/RunTotals.h"
#include "app/state/StateFile.h"
#include "host/HostError.h"
#include "host/PluginRegistry.h"

namespace {

const PluginDesc& LoadPlugin(const std::string& path) {
  PluginRegistry& registry = PluginRegistry::Instance();
  registry.LoadModule(path);
  const PluginDesc* desc = registry.Find(String("Tarnwell"));
  if (desc == nullptr) throw HostError("plug-in module " + path + " registers no plug-in called Tarnwell");
  PluginRegistry::Accept(*desc);
  return *desc;
}

// Fails early, before any work, when an input cannot be opened.
void CheckInputs(const std::vector<std::string>& inputs) {
  for (const std::string& path : inputs) {
    if (path == "-") continue;
    if (::access(path.c_str(), R_OK) != 0) LogInput probe(path);  // throws with the reason
  }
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

// What the run counted, in words that cannot be misread: "874 error hits
// in 10,000 requests, 333 URLs (1 input, 10,000 lines read, 0 lines
// skipped)", and with a state what the report holds of all runs.
std::string ClosingLine(const PageContent& page) {
  const RunTotals& run = page.run;
  const std::uint64_t urls = page.tables.empty() ? 0 : page.tables[0].rows;
  std::string line = Grouped(run.errorHits) + (run.errorHits == 1 ? " error hit in " : " error hits in ") +
                     Grouped(run.records) + (run.records == 1 ? " request" : " requests");
  if (!page.accumulated) line += ", " + Grouped(urls) + (urls == 1 ? " URL" : " URLs");
  line += " (" + Grouped(run.inputs) + (run.inputs == 1 ? " input, " : " inputs, ") + Grouped(run.lines) +
          " lines read, " + Grouped(run.skipped) + " lines skipped)";
  if (page.accumulated && !page.tables.empty()) {
    const std::uint64_t hits = page.tables[0].hits;
    line += "; the report holds " + Grouped(urls) + (urls == 1 ? " URL" : " URLs") + " with " + Grouped(hits) +
            (hits == 1 ? " error hit" : " error hits") + " of all runs";
  }
  return line;
}

// The tables' figures as the page record and the metrics keep them.
std::vector<TableFigures> TablesOf(const PageContent& page) {
  std::vector<TableFigures> tables;
  for (const TableFigures& f : page.tables) {
    if (f.known) tables.push_back(f);
  }
  return tables;
}

// Replaces the metrics file, as a textfile collector wants it: whole or
// not at all.
void WriteMetrics(const std::string& path, const RunTotals& run, const RunTotals& all, bool accumulated,
                  const std::vector<TableFigures>& tables, std::chrono::steady_clock::time_point started) {
  RunMetrics metrics;
  metrics.run = run;
  metrics.all = all;
  metrics.accumulated = accumulated;
  metrics.tables = tables;
  metrics.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  metrics.endedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string text = metrics.Text();
  ReplaceFileAtomically(path, std::vector<unsigned char>(text.begin(), text.end()), "metrics file");
}

// A checksum of what shapes the page besides the counts.
std::uint64_t PageSettings(const RunOptions& options) {
  std::vector<std::string> texts = {TARNWELL_VERSION, options.title, options.site,
                                    std::to_string(options.instances.top),
                                    options.instances.byVhost ? std::to_string(options.instances.maxVhosts) : "-"};
  std::vector<std::string> filters = options.instances.filters;
  for (const InstanceSet::StatusTable& t : options.instances.statusTables) filters.push_back("\n" + t.list + ":" + t.pattern);
  std::sort(filters.begin(), filters.end());
  texts.insert(texts.end(), filters.begin(), filters.end());
  return SettingsChecksum(texts);
}

// All that the process read (the kernel's count, /proc/self/io), or
// "unknown".
std::string BytesReadByTheProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return std::to_string(value);
  }
  return "unknown";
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
  return std::async(std::launch::async | std::launch::deferred, [&path, owned = std::move(entries)]() mutable {
    StateFile::Store(path, std::move(owned));
  });
}

// Writes the page to a temporary file beside `path`. A failure is handed
// back, not thrown, so that it is told once the state's outcome is known.
// The page is not waited for on the disk: everything on it comes from the
// state, and any later run writes it again.
std::exception_ptr StagePage(const std::string& path, const PageContent& page, InstanceSet& instances,
                             std::unique_ptr<StagedFile>& file) {
  try {
    file = std::make_unique<StagedFile>(path, "report", Durability::kRenamedOnly);
    file->Write([&page, &instances](std::ostream& os) { WriteReportPage(os, page, instances); });
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void PrintTimings(std::ostream& err, const PhaseClock& clock, std::uint64_t inputBytes) {
  err << "tarnwell: timings: " << clock.laps() << "; peak memory " << PeakMemoryMiB() << " MiB; "
      << inputBytes << " bytes of input read, " << BytesReadByTheProcess() << " bytes read in all\n";
}

// Writes the page to standard output, a FIFO or a character device as it
// is made. A reader that goes away is a failed write, told as such, not the
// end of the process.
void WritePageDirectly(const RunPaths& paths, const PageContent& page, InstanceSet& instances) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto write = [&page, &instances](std::ostream& os) { WriteReportPage(os, page, instances); };
  if (paths.pageKind == RunPaths::kStandardOutput) {
    WriteToDescriptor(1, "standard output", write, "report");
    return;
  }
  const int fd = ::open(paths.page.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot write report to " + paths.page + ": " + std::strerror(errno));
  try {
    WriteToDescriptor(fd, paths.page, write, "report");
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw HostError("cannot write report to " + paths.page + ": " + std::strerror(errno));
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
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const RunPaths paths = RunPaths::Check(options.outputPath, options.useState ? options.statePath : std::string(),
                                         options.inputs, options.metricsPath);
  const std::string module = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
  PhaseClock clock;
  const PluginDesc& desc = LoadPlugin(module);

  std::unique_ptr<StateLock> lock;
  std::vector<StateFile::Entry> old;
  if (options.useState) {
    lock = std::make_unique<StateLock>(paths.state);
    RemoveStaleTemporaries(paths.state);
    RemoveStaleTemporaries(StateFile::BackupPath(paths.state));
    if (!options.reprocess) StateFile::Load(paths.state, old);
  }
  if (paths.pageKind == RunPaths::kReplaced) RemoveStaleTemporaries(paths.page);
  InputLedger ledger;
  ledger.Load(old, paths.state);
  RunTotals all = RunTotals::FromEntries(old, paths.state);
  const PageRecord lastPage = PageRecord::FromEntries(old, paths.state);
  InstanceSet::Settings settings = options.instances;
  settings.knownVhosts = InstanceSet::VhostsFromEntries(old, paths.state);
  auto instances = std::make_unique<InstanceSet>(desc, settings);
  instances->LoadStatesWhenNeeded(old, paths.state);
  CheckInputs(options.inputs);
  clock.Lap("loading");

  PageContent page;
  page.title = options.title;
  page.site = options.site;
  page.run.runs = 1;
  page.run.inputs = options.inputs.size();
  page.run.hasStatuses = true;
  page.run.statusSince = static_cast<std::int64_t>(std::time(nullptr));
  page.run.statusFirstRun = all.runs + 1;
  std::uint64_t inputBytes = 0;
  {
    // Its threads and batches end here: their memory then serves the
    // report, which is when a run needs the most.
    ReadStage reading(options, err);
    for (const std::string& path : options.inputs) {
      page.inputs.push_back(reading.Read(path, *instances, ledger, page.run));
    }
    inputBytes = reading.InputBytesRead();
  }
  clock.Lap("reading and counting");
  // Nothing new, and the page of the last run still in place: making page
  // and state again would change nothing they tell.
  const std::uint64_t pageSettings = PageSettings(options);
  if (options.useState && page.run.lines == 0 && !ledger.changed() && paths.pageKind == RunPaths::kReplaced &&
      lastPage.path == paths.page && lastPage.settings == pageSettings && lastPage.StillInPlace()) {
    if (!paths.metrics.empty()) WriteMetrics(paths.metrics, page.run, all, true, lastPage.tables, started);
    if (options.timings) PrintTimings(err, clock, inputBytes);
    if (!options.quiet) {
      out << "tarnwell: nothing new in " << page.run.inputs << (page.run.inputs == 1 ? " input" : " inputs")
          << " since the last run; the report " << options.outputPath << " and the state are as they were\n";
    }
    return 0;
  }
  all.Add(page.run);
  page.all = all;
  page.accumulated = options.useState;
  page.generated = Now();

  std::future<void> stateStored;
  if (options.useState) {
    std::vector<StateFile::Entry> entries;
    instances->SaveStates(entries);
    page.tables = instances->Figures(entries);
    KeepUnclaimed(old, *instances, entries);
    ledger.AppendEntries(entries);
    all.AppendEntries(entries);
    // The hosts with tables of their own stay known, also through a run
    // that does not ask for them.
    const std::vector<std::string>& hosts = options.instances.byVhost ? instances->vhosts() : settings.knownVhosts;
    if (!hosts.empty()) entries.push_back(InstanceSet::VhostsEntry(hosts));
    if (paths.pageKind == RunPaths::kReplaced) {
      const PageRecord record{PageRecord::NewToken(), pageSettings, paths.page, TablesOf(page)};
      page.lastLine = PageRecord::LastLine(record.token);
      entries.push_back(record.ToEntry());
    }
    std::vector<StateFile::Entry>().swap(old);  // kept from here on only in `entries`
    stateStored = StoreBeside(paths.state, std::move(entries));
    clock.Lap("saving the state");
  }
  if (!options.useState) page.tables = instances->Figures();
  // The page is staged while the state goes to the disk, and takes its
  // place only once the state has: a run whose state is not saved changes
  // nothing. Nothing may leave this block before the state's outcome is
  // known, or a message could say that nothing was saved when it was.
  std::unique_ptr<StagedFile> pageFile;
  std::exception_ptr pageError;
  try {
    if (paths.pageKind == RunPaths::kReplaced) {
      pageError = StagePage(paths.page, page, *instances, pageFile);
      clock.Lap("writing the report");
      EndInstances(instances, options.leaveInstancesAtExit);  // while the state may still be being synced
      clock.Lap("ending the instances");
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
    clock.Lap("finishing the state file");
  }
  try {
    if (pageError) std::rethrow_exception(pageError);
    if (pageFile) {
      pageFile->Commit();
    } else {
      // A pipe, a terminal or a device cannot take a page all at once, so
      // it gets one only once the state is saved.
      WritePageDirectly(paths, page, *instances);
      clock.Lap("writing the report");
      EndInstances(instances, options.leaveInstancesAtExit);
    }
  } catch (...) {
    if (!options.useState) throw;
    throw HostError(Describe(std::current_exception()) +
                    " (the report is left as it was; the state was saved: the next run's report shows these counts)");
  }
  if (options.timings) PrintTimings(err, clock, inputBytes);
  if (!paths.metrics.empty()) {
    try {
      WriteMetrics(paths.metrics, page.run, page.all, options.useState, TablesOf(page), started);
    } catch (const HostError& e) {
      throw HostError(std::string(e.what()) + " (the state and the report were saved)");
    }
  }
  // With the page on standard output, the summary must not be mixed into it.
  std::ostream& summary = paths.pageKind == RunPaths::kStandardOutput ? err : out;
  if (!options.quiet) {
    summary << "tarnwell: " << ClosingLine(page) << "\n"
            << "tarnwell: report written to "
        << (paths.pageKind == RunPaths::kStandardOutput ? std::string("standard output") : options.outputPath) << "\n";
  }
  return 0;
}
