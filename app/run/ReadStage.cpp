#include "app/run/ReadStage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "app/common/Wording.h"
#include "app/files/Env.h"
#include "app/input/InputMarks.h"
#include "app/input/ProgressLine.h"
#include "app/input/Resumption.h"
#include "app/parse/FormatString.h"
#include "app/parse/W3cLine.h"

namespace {

// How many records ahead of the one being counted its URL is fetched.
const std::size_t kUrlPrefetchDistance = 8;

// Under a limit on the process's memory (ulimit -v or -d), what reading
// ahead holds could be what the report then lacks: such a run reads its
// inputs one at a time.
bool MemoryIsLimited() {
  struct rlimit limit;
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

// A batch holds a chunk of 512 KiB and the parse of its lines, 480 KiB
// when they are of ordinary length.
const std::size_t kBatchesPerMiB = 1;

}  // namespace

ReadStage::ReadStage(const RunOptions& options, std::ostream& err, const CrawlerClassifier* crawlers)
    : options_(options),
      err_(err),
      progress_(new ProgressLine(err, options.progress && !options.quiet)),
      notices_(static_cast<std::uint64_t>(options.reportedSkips > 0 ? options.reportedSkips : 0)),
      workers_(options.format, options.threads > 0 ? options.threads : DefaultParseThreads(), crawlers),
      streamBatches_(ParsePipeline::BatchesFor(workers_)) {}

ReadStage::~ReadStage() = default;

void ReadStage::RefuseFormat(const std::string& name, const std::string& prefix, std::uint64_t lines,
                             InputSummary& summary, RunTotals& run) {
  progress_->Clear();
  summary.outcome = InputSummary::kWrongFormat;
  const std::string tried = options_.format.kind() == FormatKind::kAuto
                                ? "tried: Common and Combined, with or without a virtual host first, and JSON lines"
                                : "read as " + options_.format.name();
  summary.error = "input " + name + ": none of its " + Counted(lines, "line") + " read so far is a log line (" + tried +
                  "). Its first line: \"" + Excerpt(prefix.substr(0, prefix.find('\n')), 120) +
                  "\". Name its layout with --log-format and the server's own format string, such as nginx's "
                  "default '" +
                  kNginxCombinedFormatString + "' or Apache's '" + kCombinedFormatString +
                  "', or --format json for JSON lines. "
                  "This run counted none of it and marks none of it as read; the other inputs were counted";
  // Its lines are read again by the next run: they are not this run's.
  run.lines -= summary.lines;
  run.skipped -= summary.skipped;
}

void ReadStage::Skip(const std::string& name, std::uint64_t number, const char* reason, RunTotals& run,
                     InputSummary& summary) {
  ++run.skipped;
  ++summary.skipped;
  switch (notices_.Next()) {
    case SkipNotices::kShow:
      progress_->Clear();
      err_ << "tarnwell: " << name << ":" << number << ": skipped: " << reason << "\n";
      break;
    case SkipNotices::kSayTheRestAreNotShown:
      err_ << "tarnwell: further skipped lines are counted but not shown\n";
      break;
    case SkipNotices::kNone:
      break;
  }
}

void ReadStage::Drain(const LineBatch& batch, const std::string& name, InstanceSet& instances, RunTotals& run,
                      InputSummary& summary) {
  CountLines(batch, name, run, summary);
  if (!selected_.empty()) DispatchSelected(batch, instances);
  linesDrained_ += batch.lines.size();
}

void ReadStage::Finish() {
  if (shards_ != nullptr) shards_->Fold();
}

void ReadStage::CountLines(const LineBatch& batch, const std::string& name, RunTotals& run, InputSummary& summary) {
  const LineBatch::Lines& lines = batch.lines;
  // The counts of the batch are kept here and added once: a line costs the
  // counting thread, the run's bound, only what differs from line to line.
  const std::uint64_t lineBefore = firstLine_ + summary.lines;
  run.lines += lines.size();
  summary.lines += lines.size();
  std::uint64_t records = 0, outsideWindow = 0, hostRecords = 0;
  std::int64_t first = 0, last = 0;
  bool timed = false;
  std::int64_t day = 0;
  DayFigures::Counts* dayCounts = nullptr;  // of `day`: records come in the order of their times
  selected_.clear();
  failures_.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineBatch::Line& line = lines[i];
    if (line.reason != nullptr) {
      if (line.reason != kDirectiveLine) Skip(name, lineBefore + i + 1, line.reason, run, summary);
      continue;
    }
    ++records;
    const LogRecord& r = line.record;
    if (!InWindow(r)) {
      ++outsideWindow;
      continue;
    }
    if (LeftOutByCrawlers(line, run)) continue;
    if (r.hasTime) {
      first = timed ? std::min(first, r.time) : r.time;
      last = timed ? std::max(last, r.time) : r.time;
      timed = true;
    }
    if (r.status > 200) {
      run.AddError(r.status);
      if (r.hasTime) {
        const std::int64_t d = DayFigures::DayOf(r.time, r.zone);
        if (dayCounts == nullptr || d != day) {
          day = d;
          dayCounts = &run.days.Day(d);
        }
        ++(*dayCounts)[DayFigures::ClassOf(r.status)];
      }
    }
    hostRecords += r.vhostLength > 0;
    selected_.push_back(static_cast<std::uint32_t>(i));
    if (r.status >= 400 && r.status <= 599) failures_.push_back(static_cast<std::uint32_t>(i));
  }
  // The run's requests are those of its window; the others are told apart.
  run.records += records - outsideWindow;
  run.outsideWindow += outsideWindow;
  hostRecords_ += hostRecords;
  if (timed) {
    run.AddTime(first);
    run.AddTime(last);
  }
}

void ReadStage::StartLanes(InstanceSet& instances) {
  lanesTried_ = true;
  if (!workers_.Threaded()) return;
  instances.RestoreNow();
  StartShards(instances);
  // The tables counted in shards are in no lane.
  const std::vector<int> lanes = instances.Lanes();
  if (lanes.empty()) return;
  try {
    for (const int lane : lanes) lanes_.push_back(std::make_unique<DispatchLane>(instances, lane));
    instances.EnableLanes(true);
  } catch (const std::system_error&) {
    lanes_.clear();  // no thread to be had: this thread passes records to every instance
  }
}

void ReadStage::StartShards(InstanceSet& instances) {
  // Each thread's heap takes address space of its own: under a limit the
  // table is counted here.
  if (options_.shards == 0 || MemoryIsLimited()) return;
  const std::vector<std::size_t> tables = instances.ShardableTables();
  if (tables.empty()) return;
  try {
    shards_ = std::make_unique<TallyShards>(instances, tables, options_.shards);
  } catch (const std::system_error&) {
    shards_.reset();  // no thread to be had: the table is counted here
  }
}

void ReadStage::DispatchSelected(const LineBatch& batch, InstanceSet& instances) {
  const LineBatch::Lines& lines = batch.lines;
  if (!lanesTried_) StartLanes(instances);
  // The failures' tables and the referrer table count failures alone: their
  // lanes are handed those, and a batch with none does not wake their
  // threads. The history's "now" is the last record's day, whatever its
  // status: its lane is handed every record.
  bool started = false;
  for (const auto& lane : lanes_) {
    const std::vector<std::uint32_t>& handed = instances.LaneSeesEveryRecord(lane->lane()) ? selected_ : failures_;
    if (handed.empty()) continue;
    lane->Start(batch, handed);
    started = true;
  }
  LaneWait wait(started ? &lanes_ : nullptr);
  if (shards_ != nullptr) shards_->Start(batch, selected_, linesDrained_);
  LaneWait shardsWait(shards_ != nullptr ? &shards_->lanes() : nullptr);
  for (std::size_t k = 0; k < selected_.size(); ++k) {
    // A worker on another core parsed these lines, so the URL bytes that a
    // plug-in copies are in that core's cache: ask for them a few records
    // ahead, so that the transfer overlaps the records before.
    if (k + kUrlPrefetchDistance < selected_.size()) {
      const LogRecord& ahead = lines[selected_[k + kUrlPrefetchDistance]].record;
      __builtin_prefetch(ahead.url);
      __builtin_prefetch(ahead.url + 63);
    }
    const LogRecord& r = lines[selected_[k]].record;
    FillRecord(record_, r);
    instances.Dispatch(record_, r.vhost, r.vhostLength);
  }
  wait.Now();
  shardsWait.Now();
}

void ReadStage::Expect(const std::vector<std::string>& inputs, InputLedger& ledger) {
  position_ = 0;
  // Only a log read before can be taken for another: a first run, or one
  // without a state, looks at none of its inputs ahead of its turn.
  std::vector<InputLedger::Probe> probes;
  if (!ledger.records().empty()) {
    for (const std::string& path : inputs) probes.push_back(ProbeOf(path, ledger));
  }
  ledger.Expect(std::move(probes));
  if (!workers_.Threaded() || inputs.size() < 2 || options_.readAheadMiB == 0) return;
  if (!options_.readAheadGiven && MemoryIsLimited()) return;
  expected_ = inputs;
  // The budget is shared by the input being counted and the one read
  // ahead: they change places, and the one read ahead is then read to its
  // end.
  streamBatches_ = std::max(streamBatches_, options_.readAheadMiB * kBatchesPerMiB / 2);
}

GzipMark ReadStage::MarkOf(LogInput& input, const InputLedger& ledger, std::size_t position) {
  // The mark the run took of it first, when it is still that file, of that size.
  const FileId file = FileId::Of(input.Descriptor());
  const std::vector<InputLedger::Probe>& probes = ledger.inputs();
  if (position < probes.size() && file.Known() && probes[position].file == file &&
      probes[position].size == input.FileSize() && probes[position].gzip.size > 0) {
    return probes[position].gzip;
  }
  return GzipMark::Of(input.Descriptor());
}

InputLedger::Probe ReadStage::ProbeOf(const std::string& path, const InputLedger& ledger) {
  InputLedger::Probe probe;
  // Only a regular file: opening a FIFO could wait for a writer, and
  // reading a pipe would take what the run must count.
  struct stat st;
  if (path == "-" || Env::Get().Stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return probe;
  try {
    LogInput input(path, options_.maxLine, NameOf(path));
    probe.name = input.name();
    probe.file = FileId::Of(input.Descriptor());
    probe.size = static_cast<std::uint64_t>(st.st_size);
    if (input.Compressed()) probe.gzip = GzipMark::Of(input.Descriptor());
    // A gzip file read to its end is known by its mark, and not
    // decompressed again.
    const InputLedger::Record* done = ledger.FindFinished(probe.gzip);
    probe.prefix = done != nullptr ? done->prefix : input.Prefix();
    probe.hasPrefix = true;
    bytesBefore_ += input.RawBytesRead();
  } catch (const HostError&) {
    // Told when its turn comes, in the inputs' order.
  }
  return probe;
}

std::unique_ptr<InputStream> ReadStage::TakeStream(bool ahead) {
  std::unique_ptr<InputStream> stream;
  if (spare_.empty()) {
    stream = std::make_unique<InputStream>(workers_, streamBatches_);
  } else {
    stream = std::move(spare_.back());
    spare_.pop_back();
  }
  // Only an input read ahead fills every batch: the one being counted is
  // read as far ahead as keeps the parsing threads busy, the rest of its
  // batches left untouched.
  stream->Limit(ahead ? stream->Batches() - 1 : ParsePipeline::BatchesFor(workers_) - 1);
  return stream;
}

bool ReadStage::Unknown(const InputLedger& ledger, const Ahead& ahead) {
  return !ahead.prefix.empty() &&
         ledger.Identify(ahead.position, ahead.name, ahead.prefix, ahead.file, ahead.gzip) == InputLedger::kNew;
}

void ReadStage::ReadAhead(std::size_t position, InputLedger& ledger) {
  if (position >= expected_.size()) return;
  const std::string& path = expected_[position];
  // Only a regular file: opening a FIFO could wait for a writer.
  struct stat st;
  if (path == "-" || Env::Get().Stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  try {
    auto ahead = std::make_unique<Ahead>();
    ahead->position = position;
    ahead->input = std::make_unique<LogInput>(path, options_.maxLine, NameOf(path));
    LogInput& input = *ahead->input;
    ahead->file = FileId::Of(input.Descriptor());
    ahead->name = input.name();
    ahead->gzip = input.Compressed() ? MarkOf(input, ledger, position) : GzipMark();
    // A compressed log read to its end is known by its marks alone, and
    // not decompressed.
    if (ledger.Identify(position, ahead->name, std::string(), ahead->file, ahead->gzip) == InputLedger::kNew) {
      ahead->prefix = input.Prefix();
    }
    if (Unknown(ledger, *ahead)) {
      ahead->stream = TakeStream(true);
      ahead->stream->Start(std::move(ahead->input), options_.useState, options_.format.ReadsW3c(ahead->prefix),
                           nullptr);
    }
    ahead_ = std::move(ahead);
  } catch (const HostError&) {
    // Told when its turn comes, in the inputs' order.
  } catch (const std::bad_alloc&) {
    expected_.clear();  // no room or no thread to read ahead with: one input at a time
  } catch (const std::system_error&) {
    expected_.clear();
  }
}

std::unique_ptr<ReadStage::Ahead> ReadStage::TakeAhead(std::size_t position, InputLedger& ledger) {
  if (ahead_ == nullptr || ahead_->position != position) return nullptr;
  std::unique_ptr<Ahead> ahead = std::move(ahead_);
  if (ahead->stream == nullptr) return ahead;
  // An earlier input of this run may have been this log (the same file
  // under two names): what it read decides how this one is read.
  if (Unknown(ledger, *ahead)) {
    ahead->stream->Limit(ParsePipeline::BatchesFor(workers_) - 1);
    return ahead;
  }
  bytesBefore_ += ahead->stream->Release()->RawBytesRead();
  spare_.push_back(std::move(ahead->stream));
  return nullptr;
}

void ReadStage::Feed(std::unique_ptr<InputStream> stream, std::unique_ptr<LogInput>& in, InputSummary& summary,
                     InstanceSet& instances, RunTotals& run) {
  if (stream == nullptr) {
    stream = TakeStream(false);
    stream->Start(std::move(in), options_.useState, w3c_, fields_);
  }
  const std::string& name = stream->input().name();
  const std::uint64_t size = stream->input().FileSize();
  try {
    while (const LineBatch* batch = stream->Next()) {
      Drain(*batch, name, instances, run, summary);
      const std::uint64_t read = stream->BytesRead();
      progress_->Update(name, read, size, bytesBefore_ + read, run.lines);
    }
  } catch (...) {
    stream->Stop();
    throw;
  }
  summary.lastLineWaits = stream->LastLineWaits();
  fields_ = stream->fields();
  in = stream->Release();
  spare_.push_back(std::move(stream));
}

InputSummary ReadStage::Read(const std::string& path, InstanceSet& instances, InputLedger& ledger, RunTotals& run) {
  verifiedAt_ = ~std::uint64_t{0};
  firstLine_ = 0;
  const std::size_t position = position_++;
  std::unique_ptr<Ahead> ahead = TakeAhead(position, ledger);
  ReadAhead(position + 1, ledger);
  if (ahead != nullptr && ahead->stream != nullptr) return ReadNew(std::move(ahead), instances, ledger, run);
  const bool opened = ahead != nullptr;
  auto input = opened ? std::move(ahead->input) : std::make_unique<LogInput>(path, options_.maxLine, NameOf(path));
  InputSummary summary;
  summary.name = input->name();
  // A compressed log read to its end does not change: known by its size,
  // trailer and first bytes, it is not decompressed again.
  file_ = opened ? ahead->file : FileId::Of(input->Descriptor());
  const GzipMark gzip = opened ? ahead->gzip : !input->Compressed() ? GzipMark() : MarkOf(*input, ledger, position);
  id_ = ledger.Identify(position, input->name(), std::string(), file_, gzip);
  if (id_ != InputLedger::kNew) return Finished(*input, gzip, position, std::move(summary), ledger);
  return ReadOn(path, std::move(input), gzip, position, std::move(summary), instances, ledger, run);
}

InputSummary ReadStage::Finished(LogInput& input, const GzipMark& gzip, std::size_t position, InputSummary summary,
                                 InputLedger& ledger) {
  const InputLedger::Record& done = ledger.records()[id_];
  summary.outcome = InputSummary::kFinished;
  summary.readAs = done.lastName;
  ledger.Take(id_, position);
  ledger.Update(id_, done.prefix, done.offset, done.lines, input.name(), file_, TailMark(), gzip);
  bytesBefore_ += input.RawBytesRead();  // the two bytes that told it is gzip
  return summary;
}

InputSummary ReadStage::ReadOn(const std::string& path, std::unique_ptr<LogInput> input, const GzipMark& gzip,
                               std::size_t position, InputSummary summary, InstanceSet& instances, InputLedger& ledger,
                               RunTotals& run) {
  const std::string prefix = input->Prefix();
  summary.outcome = prefix.empty() ? InputSummary::kEmpty : InputSummary::kNew;
  w3c_ = options_.format.ReadsW3c(prefix);
  fields_.reset();
  // Of earlier runs: its format is known once there are any records, and
  // lines without one count towards judging it.
  std::uint64_t recordsKnown = 0, linesKnown = 0;
  InputLedger::Likeness how = InputLedger::kUnlike;
  id_ = ledger.Identify(position, input->name(), prefix, file_, gzip, &how);
  if (id_ != InputLedger::kNew) ledger.Take(id_, position);
  Resumption from;
  if (how == InputLedger::kStartsAlike) {
    const InputLedger::Record& known = ledger.records()[id_];
    recordsKnown = known.records;
    linesKnown = known.lines;
    TakeFormatOf(known, summary);
    from = ResumeKnownLog(std::move(input), path, known, prefix);
  } else if (how == InputLedger::kSharesLines) {
    recordsKnown = ledger.records()[id_].records;
    from = ResumeAfterSharedStart(std::move(input), ledger.records()[id_], prefix);
  } else {
    from.input = std::move(input);
  }
  from.Tell(summary);
  bytesBefore_ += from.bytesLeft;
  input = std::move(from.input);
  if (!from.ReadsOn()) {
    if (from.outcome == InputSummary::kCutBack) {
      ledger.Reposition(id_, prefix, from.offset, from.lines, input->name(), file_, from.tail);
    }
    progress_->Clear();
    bytesBefore_ += input->RawBytesRead();
    return summary;
  }
  firstLine_ = from.lines;
  verifiedAt_ = from.verifiedAt;
  verifiedTail_ = from.verifiedTail;
  // Read on elsewhere than where it was read to, or with no layout kept,
  // a W3C log has the layout of the last #Fields: line before the new
  // read point, in the file as it is now.
  if (w3c_ && (from.repositioned || fields_ == nullptr) && input->Offset() > 0) {
    fields_ = FieldsBefore(path, *input);
  }
  FeedAndNote(nullptr, input, prefix, from.repositioned, gzip, recordsKnown, linesKnown, summary, instances, ledger,
              run);
  return summary;
}

void ReadStage::TakeFormatOf(const InputLedger::Record& known, InputSummary& summary) {
  if (!known.format.empty() && known.format != options_.format.identity()) {
    summary.formatBefore = known.format;
    summary.formatNow = options_.format.identity();
  }
  if (w3c_ && !known.w3cFields.empty()) fields_ = std::make_shared<const W3cFields>(known.w3cFields);
}

InputSummary ReadStage::ReadNew(std::unique_ptr<Ahead> ahead, InstanceSet& instances, InputLedger& ledger,
                                RunTotals& run) {
  InputSummary summary;
  summary.name = ahead->stream->input().name();
  summary.outcome = InputSummary::kNew;
  w3c_ = options_.format.ReadsW3c(ahead->prefix);
  fields_.reset();
  std::unique_ptr<LogInput> input;
  id_ = InputLedger::kNew;
  file_ = ahead->file;
  FeedAndNote(std::move(ahead->stream), input, ahead->prefix, false, ahead->gzip, 0, 0, summary, instances, ledger,
              run);
  return summary;
}

void ReadStage::FeedAndNote(std::unique_ptr<InputStream> stream, std::unique_ptr<LogInput>& input,
                            const std::string& prefix, bool repositioned, const GzipMark& gzip,
                            std::uint64_t recordsKnown, std::uint64_t linesKnown, InputSummary& summary,
                            InstanceSet& instances, InputLedger& ledger, RunTotals& run) {
  // Records outside --since/--until are records: they tell the format.
  const std::uint64_t recordsBefore = run.records + run.outsideWindow;
  Feed(std::move(stream), input, summary, instances, run);
  bytesBefore_ += input->RawBytesRead();
  const std::uint64_t records = run.records + run.outsideWindow - recordsBefore;
  // A W3C log's #Fields: line tells its format, records or not.
  const bool formatUnknown = records == 0 && recordsKnown == 0 && summary.lines > 0 && !(w3c_ && fields_);
  if (formatUnknown && linesKnown + summary.lines >= kLinesToJudgeAFormat) {
    RefuseFormat(input->name(), prefix, linesKnown + summary.lines, summary, run);
    return;
  }
  NoteRead(*input, prefix, repositioned, gzip, records, summary, ledger);
  progress_->Clear();
}

void ReadStage::NoteRead(LogInput& in, const std::string& prefix, bool repositioned, const GzipMark& gzip,
                         std::uint64_t records, const InputSummary& summary, InputLedger& ledger) {
  // A log with nothing new ends where its mark was just checked.
  const TailMark tail = !in.MayGrow()                ? TailMark()
                        : in.Offset() == verifiedAt_ ? verifiedTail_
                                                     : TailMark::Of(in.Descriptor(), in.Offset());
  if (repositioned) {
    ledger.Reposition(id_, prefix, in.Offset(), firstLine_ + summary.lines, in.name(), file_, tail);
  } else {
    id_ = ledger.Update(id_, prefix, in.Offset(), firstLine_ + summary.lines, in.name(), file_, tail,
                        in.Compressed() ? gzip : GzipMark());
  }
  // A new log is this input's: no later input of the run is taken for it.
  if (id_ != InputLedger::kNew) ledger.Take(id_, position_ - 1);
  ledger.AddRecords(id_, records);
  ledger.SetFormat(id_, options_.format.identity(), w3c_ && fields_ ? fields_->directive() : std::string());
  // A plain log read further gets checkpoints through what was read.
  if (in.MayGrow() && summary.lines > 0 && options_.useState) {
    ledger.SetCheckpoints(id_, Checkpoint::Place(in.Descriptor(), in.Offset()));
  }
}
