#include "app/Run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <thread>

#include "app/FileIO.h"
#include "app/InputLedger.h"
#include "app/LogInput.h"
#include "app/PageRecord.h"
#include "app/ParsePipeline.h"
#include "app/ReportPage.h"
#include "app/RunPaths.h"
#include "app/RunTotals.h"
#include "app/SkipNotices.h"
#include "app/StateFile.h"
#include "app/StateLock.h"
#include "host/AccessFormatPlugin.h"
#include "host/HostError.h"
#include "host/PluginRegistry.h"

namespace {

// How many records ahead of the one being counted its URL is fetched.
const std::size_t kUrlPrefetchDistance = 8;

// A progress line on a terminal, at most a few times a second.
class Progress {
 public:
  Progress(std::ostream& err, bool on) : err_(err), on_(on), start_(Clock::now()), last_(start_) {}

  void Update(std::uint64_t bytes, std::uint64_t lines) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    std::snprintf(line, sizeof line, "\rtarnwell: %.1f MB, %llu lines, %.1f MB/s   ", bytes / 1e6,
                  static_cast<unsigned long long>(lines), seconds > 0 ? bytes / 1e6 / seconds : 0.0);
    err_ << line << std::flush;
    shown_ = true;
  }

  void Clear() {
    if (shown_) err_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
  }

 private:
  typedef std::chrono::steady_clock Clock;
  std::ostream& err_;
  bool on_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
};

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

// Wall time of the run's phases, for --timings.
class PhaseClock {
 public:
  void Lap(const char* phase) {
    const Clock::time_point now = Clock::now();
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %.3f s", laps_.empty() ? "" : ", ", phase,
                  std::chrono::duration<double>(now - last_).count());
    laps_ += text;
    last_ = now;
  }
  const std::string& laps() const { return laps_; }

 private:
  typedef std::chrono::steady_clock Clock;
  Clock::time_point last_ = Clock::now();
  std::string laps_;
};

std::string PeakMemoryMiB() {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", usage.ru_maxrss / 1024.0);  // ru_maxrss is in KiB
  return text;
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
  std::vector<std::string> texts = {TARNWELL_VERSION, options.title, std::to_string(options.instances.top)};
  std::vector<std::string> filters = options.instances.filters;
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

const char* FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::kCommon: return "the Common Log Format (--format common)";
    case LogFormat::kCombined: return "the Combined Log Format (--format combined)";
    case LogFormat::kVhost: return "the Common or Combined Log Format with a virtual host first (--format vhost)";
    case LogFormat::kAuto: break;
  }
  return "the Common or Combined Log Format, with or without a virtual host first (--format auto)";
}

class Runner {
 public:
  Runner(const RunOptions& options, std::ostream& err)
      : options_(options),
        err_(err),
        progress_(err, options.progress && !options.quiet),
        notices_(static_cast<std::uint64_t>(options.reportedSkips > 0 ? options.reportedSkips : 0)),
        pipeline_(options.format, options.threads > 0 ? options.threads : DefaultParseThreads()) {}

  // Reads one input, dispatching its new records.
  InputSummary Read(const std::string& path, InstanceSet& instances, InputLedger& ledger, RunTotals& run);
  // Bytes read from the inputs' files so far (compressed bytes for gzip).
  std::uint64_t InputBytesRead() const { return bytesBefore_; }

 private:
  // Goes on in a log read before, from where what was read ends in it;
  // false when it was cut back, with nothing to read now.
  bool Resume(LogInput& in, const std::string& path, const InputLedger::Record& known, const std::string& prefix,
              InputLedger& ledger, InputSummary& summary);
  // Reads the input chunk by chunk into batches for the parsing threads,
  // and passes the parsed ones on as they come back, in order.
  void Feed(LogInput& in, InputSummary& summary, InstanceSet& instances, RunTotals& run);
  // Fills a batch with the input's next chunk; false at its end.
  bool ReadInto(LogInput& in, LineBatch& batch, bool& lastLineWaits) const;
  // The reading thread: every chunk of the input into the pipeline.
  void Produce(LogInput& in, bool& lastLineWaits);
  // Passes a parsed batch's records to the instances, in line order.
  void Drain(const LineBatch& batch, const std::string& name, InstanceSet& instances, RunTotals& run,
             InputSummary& summary);
  void Skip(const std::string& name, std::uint64_t number, const char* reason, RunTotals& run,
            InputSummary& summary);
  // An input of which no line is a record is in another format than the
  // one tried: counted as it is, its lines would be marked as read and
  // could never be counted again.
  HostError FormatError(const std::string& name, std::uint64_t lines);

  const RunOptions& options_;
  std::ostream& err_;
  Progress progress_;
  SkipNotices notices_;  // of all inputs
  ParsePipeline pipeline_;
  AccessFormatPlugin record_;
  std::uint64_t bytesBefore_ = 0;
  std::uint64_t firstLine_ = 0;  // lines of the input that earlier runs read
  std::atomic<std::uint64_t> bytesRead_{0};  // of the input, for the progress line
};

HostError Runner::FormatError(const std::string& name, std::uint64_t lines) {
  progress_.Clear();
  return HostError("input " + name + ": none of its " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                   " read in this run is a log line of " + FormatName(options_.format) +
                   "; if the log is in another of the formats, name it with --format (common, combined, vhost). "
                   "Nothing was written, and no line of it is marked as read");
}

void Runner::Skip(const std::string& name, std::uint64_t number, const char* reason, RunTotals& run,
                  InputSummary& summary) {
  ++run.skipped;
  ++summary.skipped;
  switch (notices_.Next()) {
    case SkipNotices::kShow:
      progress_.Clear();
      err_ << "tarnwell: " << name << ":" << number << ": skipped: " << reason << "\n";
      break;
    case SkipNotices::kSayTheRestAreNotShown:
      err_ << "tarnwell: further skipped lines are counted but not shown\n";
      break;
    case SkipNotices::kNone:
      break;
  }
}

void Runner::Drain(const LineBatch& batch, const std::string& name, InstanceSet& instances, RunTotals& run,
                   InputSummary& summary) {
  const std::vector<LineBatch::Line>& lines = batch.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A worker on another core parsed these lines, so the URL bytes that a
    // plug-in copies are in that core's cache: ask for them a few records
    // ahead, so that the transfer overlaps the records before.
    if (i + kUrlPrefetchDistance < lines.size()) {
      const LineBatch::Line& ahead = lines[i + kUrlPrefetchDistance];
      if (ahead.reason == nullptr) {
        __builtin_prefetch(ahead.record.url);
        __builtin_prefetch(ahead.record.url + 63);
      }
    }
    const LineBatch::Line& line = lines[i];
    ++run.lines;
    ++summary.lines;
    if (line.reason != nullptr) {
      Skip(name, firstLine_ + summary.lines, line.reason, run, summary);
      continue;
    }
    ++run.records;
    run.AddTime(line.record.time);
    record_.Set(line.record.status, line.record.url, line.record.urlLength);
    instances.Dispatch(record_);
  }
}

bool Runner::ReadInto(LogInput& in, LineBatch& batch, bool& lastLineWaits) const {
  if (!in.ReadChunk(batch.chunk)) return false;
  if (batch.chunk.unterminated) {
    // A growing log's last line may still be being written: it waits for
    // the next run. A compressed file or a pipe is complete, and a run
    // without a state has no next run to wait for.
    if (in.MayGrow() && options_.useState) {
      lastLineWaits = true;
      batch.chunk.DropLastLine();
    } else {
      in.TakeLastLine();
    }
  }
  batch.maxLine = in.maxLine();
  return true;
}

void Runner::Produce(LogInput& in, bool& lastLineWaits) {
  try {
    while (LineBatch* batch = pipeline_.Fresh()) {
      if (!ReadInto(in, *batch, lastLineWaits)) break;
      pipeline_.Submit();
      bytesRead_.store(in.RawBytesRead(), std::memory_order_relaxed);
    }
    pipeline_.Finish();
  } catch (...) {
    pipeline_.Finish(std::current_exception());
  }
}

void Runner::Feed(LogInput& in, InputSummary& summary, InstanceSet& instances, RunTotals& run) {
  bool lastLineWaits = false;
  pipeline_.Restart();
  if (pipeline_.Threaded()) {
    // The reads run beside the plug-in, on a thread of their own; this
    // thread only passes records on.
    bytesRead_.store(0, std::memory_order_relaxed);
    std::thread reader([this, &in, &lastLineWaits] { Produce(in, lastLineWaits); });
    try {
      while (const LineBatch* batch = pipeline_.Next()) {
        Drain(*batch, in.name(), instances, run, summary);
        progress_.Update(bytesBefore_ + bytesRead_.load(std::memory_order_relaxed), run.lines);
      }
    } catch (...) {
      pipeline_.Cancel();
      reader.join();
      throw;
    }
    reader.join();
  } else {
    for (;;) {
      LineBatch* batch = pipeline_.Fresh();
      if (!ReadInto(in, *batch, lastLineWaits)) break;
      pipeline_.Submit();
      Drain(*pipeline_.Next(), in.name(), instances, run, summary);
      progress_.Update(bytesBefore_ + in.RawBytesRead(), run.lines);
    }
  }
  if (lastLineWaits) summary.note += "; its unfinished last line waits for the next run";
}

InputSummary Runner::Read(const std::string& path, InstanceSet& instances, InputLedger& ledger,
                          RunTotals& run) {
  InputSummary summary;
  firstLine_ = 0;
  // A compressed log read to its end does not change: known by its size,
  // trailer and first bytes, it is not decompressed again.
  const GzipMark gzip = path == "-" ? GzipMark() : GzipMark::Of(path);
  if (const InputLedger::Record* done = ledger.FindFinished(gzip)) {
    summary.name = path;
    summary.note = "read to its end before as " + done->lastName + "; not read again";
    ledger.Update(done->prefix, done->offset, done->lines, path, TailMark(), gzip);
    return summary;
  }
  LogInput in(path, options_.maxLine);
  summary.name = in.name();
  const std::string prefix = in.Prefix();
  summary.note = prefix.empty() ? "empty" : "new";
  if (const InputLedger::Record* known = ledger.Find(prefix)) {
    if (!Resume(in, path, *known, prefix, ledger, summary)) {
      bytesBefore_ += in.RawBytesRead();
      return summary;
    }
  }
  const std::uint64_t recordsBefore = run.records;
  Feed(in, summary, instances, run);
  if (summary.lines > 0 && run.records == recordsBefore) throw FormatError(in.name(), summary.lines);
  bytesBefore_ += in.RawBytesRead();
  if (summary.lines == 0 && summary.note.rfind("read before", 0) == 0) summary.note += ", nothing new";
  ledger.Update(prefix, in.Offset(), firstLine_ + summary.lines, in.name(),
                in.MayGrow() ? TailMark::Of(path, in.Offset()) : TailMark(), in.Compressed() ? gzip : GzipMark());
  progress_.Clear();
  return summary;
}

bool Runner::Resume(LogInput& in, const std::string& path, const InputLedger::Record& known,
                    const std::string& prefix, InputLedger& ledger, InputSummary& summary) {
  std::uint64_t offset = known.offset, lines = known.lines;
  std::string how = "read before as " + known.lastName + ", resumed at line ";
  if (in.MayGrow() && known.tail.length > 0) {
    const TailMark now = TailMark::Of(path, known.offset);
    if (now.length > 0 && !(now == known.tail)) {
      // The content before where it was read to is not what was read:
      // lines before were taken out or changed, or it is another log with
      // the same first lines. Where the end of what was read is still in
      // it, it goes on from there; otherwise from the end of the first
      // lines it shares with what was read.
      if (known.tail.FindIn(path, offset, lines)) {
        how = "changed before where it was read to as " + known.lastName + "; what was read ends at its line " +
              std::to_string(lines) + ", resumed at line ";
      } else {
        const std::string shared = prefix.substr(0, std::min(prefix.size(), known.prefix.size()));
        const std::size_t end = shared.rfind('\n');
        offset = end == std::string::npos ? 0 : end + 1;
        lines = static_cast<std::uint64_t>(std::count(shared.begin(), shared.begin() + offset, '\n'));
        how = "changed before where it was read to as " + known.lastName +
              ", and what was read is not in it: taken as another log with the same first " + std::to_string(lines) +
              (lines == 1 ? " line" : " lines") + ", resumed at line ";
      }
    }
  }
  if (!in.Skip(offset)) {
    // Its lines up to the cut were counted when it was longer; the lines
    // that will follow its new end are new.
    summary.note = "cut back since it was read as " + known.lastName + " (" + std::to_string(known.lines) +
                   " lines then, " + std::to_string(in.LinesSkipped()) +
                   " now): nothing counted, lines added after its new end will be";
    ledger.CutBack(prefix, in.EndOfLastLine(), in.LinesSkipped(), in.name(),
                   in.MayGrow() ? TailMark::Of(path, in.EndOfLastLine()) : TailMark());
    progress_.Clear();
    return false;
  }
  firstLine_ = lines;
  summary.note = offset == 0 ? "new" : how + std::to_string(lines + 1);
  return true;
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

// Stores the state on a thread of its own, so that its time on the disk
// passes while the page is written. The entries are encoded here, so that
// the bytes come from this thread's heap and, freed by the writing thread
// as soon as they are written, serve the report's texts. Where no thread
// can be started, the store runs when the result is asked for.
std::future<void> StoreBeside(const std::string& path, std::vector<StateFile::Entry> entries) {
  std::vector<unsigned char> bytes = StateFile::Encode(entries);
  std::vector<StateFile::Entry>().swap(entries);
  return std::async(std::launch::async | std::launch::deferred, [&path, owned = std::move(bytes)]() mutable {
    StateFile::StoreEncoded(path, owned);
    std::vector<unsigned char>().swap(owned);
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
  const RunPaths paths = RunPaths::Check(options.outputPath, options.useState ? options.statePath : std::string(),
                                         options.inputs);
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
  auto instances = std::make_unique<InstanceSet>(desc, options.instances);
  instances->LoadStatesWhenNeeded(old, paths.state);
  CheckInputs(options.inputs);
  clock.Lap("loading");

  PageContent page;
  page.title = options.title;
  page.run.runs = 1;
  page.run.inputs = options.inputs.size();
  Runner runner(options, err);
  for (const std::string& path : options.inputs) {
    page.inputs.push_back(runner.Read(path, *instances, ledger, page.run));
  }
  clock.Lap("reading and counting");
  // Nothing new, and the page of the last run still in place: making page
  // and state again would change nothing they tell.
  const std::uint64_t settings = PageSettings(options);
  if (options.useState && page.run.lines == 0 && !ledger.changed() && paths.pageKind == RunPaths::kReplaced &&
      lastPage.path == paths.page && lastPage.settings == settings && lastPage.StillInPlace()) {
    if (options.timings) {
      err << "tarnwell: timings: " << clock.laps() << "; peak memory " << PeakMemoryMiB() << " MiB; "
          << runner.InputBytesRead() << " bytes of input read, " << BytesReadByTheProcess() << " bytes read in all\n";
    }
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
    KeepUnclaimed(old, *instances, entries);
    ledger.AppendEntries(entries);
    entries.push_back(all.ToEntry());
    if (paths.pageKind == RunPaths::kReplaced) {
      const PageRecord record{PageRecord::NewToken(), settings, paths.page};
      page.lastLine = PageRecord::LastLine(record.token);
      entries.push_back(record.ToEntry());
    }
    std::vector<StateFile::Entry>().swap(old);  // kept from here on only in `entries`
    stateStored = StoreBeside(paths.state, std::move(entries));
    clock.Lap("saving the state");
  }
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
      instances.reset();  // while the state may still be being synced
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
    }
  } catch (...) {
    if (!options.useState) throw;
    throw HostError(Describe(std::current_exception()) +
                    " (the report is left as it was; the state was saved: the next run's report shows these counts)");
  }
  if (options.timings) {
    err << "tarnwell: timings: " << clock.laps() << "; peak memory " << PeakMemoryMiB() << " MiB; "
        << runner.InputBytesRead() << " bytes of input read, " << BytesReadByTheProcess() << " bytes read in all\n";
  }
  // With the page on standard output, the summary must not be mixed into it.
  std::ostream& summary = paths.pageKind == RunPaths::kStandardOutput ? err : out;
  if (!options.quiet) {
    summary << "tarnwell: " << page.run.inputs << (page.run.inputs == 1 ? " input, " : " inputs, ") << page.run.lines
        << " lines read, " << page.run.records << " records counted, " << page.run.skipped << " lines skipped\n"
        << "tarnwell: report written to "
        << (paths.pageKind == RunPaths::kStandardOutput ? std::string("standard output") : options.outputPath) << "\n";
  }
  return 0;
}
