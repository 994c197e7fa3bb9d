#include "app/run/ReadStage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "app/common/Wording.h"
#include "app/input/InputMarks.h"
#include "app/input/ProgressLine.h"
#include "app/parse/FormatString.h"

namespace {

// How many records ahead of the one being counted its URL is fetched.
const std::size_t kUrlPrefetchDistance = 8;

}  // namespace

ReadStage::ReadStage(const RunOptions& options, std::ostream& err, const CrawlerClassifier* crawlers)
    : options_(options),
      err_(err),
      progress_(new ProgressLine(err, options.progress && !options.quiet)),
      notices_(static_cast<std::uint64_t>(options.reportedSkips > 0 ? options.reportedSkips : 0)),
      pipeline_(options.format, options.threads > 0 ? options.threads : DefaultParseThreads(), crawlers) {}

ReadStage::~ReadStage() = default;

void ReadStage::RefuseFormat(const std::string& name, const std::string& prefix, std::uint64_t lines,
                             InputSummary& summary, RunTotals& run) {
  progress_->Clear();
  summary.outcome = InputSummary::kWrongFormat;
  const std::string tried = options_.format.kind() == LogFormat::kAuto
                                ? "tried: Common and Combined, with or without a virtual host first, and JSON lines"
                                : "read as " + options_.format.name();
  summary.error = "input " + name + ": none of its " + Counted(lines, "line") + " read so far is a log line (" +
                  tried + "). Its first line: \"" + Excerpt(prefix.substr(0, prefix.find('\n')), 120) +
                  "\". Name its layout with --log-format and the server's own format string, such as nginx's "
                  "default '" + kNginxCombinedFormatString + "' or Apache's '" + kCombinedFormatString +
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
  const std::vector<LineBatch::Line>& lines = batch.lines;
  // First what the run counts of each line, and which records go on; then
  // the records to the instances, on two threads when there is a second lane.
  selected_.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineBatch::Line& line = lines[i];
    ++run.lines;
    ++summary.lines;
    if (line.reason == kDirectiveLine) continue;
    if (line.reason != nullptr) {
      Skip(name, firstLine_ + summary.lines, line.reason, run, summary);
      continue;
    }
    ++run.records;
    if (!InWindow(line.record)) {
      ++run.outsideWindow;
      continue;
    }
    if (LeftOutByCrawlers(line, run)) continue;
    if (line.record.hasTime) run.AddTime(line.record.time);
    if (line.record.status > 200) {
      run.AddError(line.record.status);
      if (line.record.hasTime) run.days.Add(DayFigures::DayOf(line.record.time, line.record.zone), line.record.status);
    }
    if (line.record.vhostLength > 0) ++hostRecords_;
    selected_.push_back(static_cast<std::uint32_t>(i));
  }
  if (selected_.empty()) return;
  if (lane_ == nullptr && !laneRefused_ && pipeline_.Threaded() && instances.HasSecondLane()) {
    instances.RestoreNow();
    try {
      lane_ = std::make_unique<DispatchLane>(instances);
      instances.EnableSecondLane(true);
    } catch (const std::system_error&) {
      laneRefused_ = true;  // no thread to be had: this thread passes records to every instance
    }
  }
  if (lane_ != nullptr) lane_->Start(batch, selected_);
  LaneWait wait(lane_.get());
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
}

bool ReadStage::ReadInto(LogInput& in, LineBatch& batch, bool& lastLineWaits) {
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
  batch.w3c = w3c_;
  if (w3c_) {
    // The chunk's lines are read by the directive in effect where it
    // starts; the next chunk's by the last one inside it.
    batch.fields = fields_;
    const std::string last = W3cFields::LastFieldsDirective(batch.chunk.data.get(), batch.chunk.size);
    if (!last.empty()) fields_ = std::make_shared<const W3cFields>(last);
  }
  return true;
}

void ReadStage::Produce(LogInput& in, bool& lastLineWaits) {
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

void ReadStage::Feed(LogInput& in, InputSummary& summary, InstanceSet& instances, RunTotals& run) {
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
        const std::uint64_t read = bytesRead_.load(std::memory_order_relaxed);
        progress_->Update(in.name(), read, in.FileSize(), bytesBefore_ + read, run.lines);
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
      progress_->Update(in.name(), in.RawBytesRead(), in.FileSize(), bytesBefore_ + in.RawBytesRead(), run.lines);
    }
  }
  summary.lastLineWaits = lastLineWaits;
}

InputSummary ReadStage::Read(const std::string& path, InstanceSet& instances, InputLedger& ledger,
                               RunTotals& run) {
  verifiedAt_ = ~std::uint64_t{0};
  auto input = std::make_unique<LogInput>(path, options_.maxLine);
  InputSummary summary;
  summary.name = input->name();
  firstLine_ = 0;
  // A compressed log read to its end does not change: known by its size,
  // trailer and first bytes, it is not decompressed again.
  const GzipMark gzip = input->Compressed() ? GzipMark::Of(input->Descriptor()) : GzipMark();
  if (const InputLedger::Record* done = ledger.FindFinished(gzip)) {
    summary.outcome = InputSummary::kFinished;
    summary.readAs = done->lastName;
    ledger.Update(done->prefix, done->offset, done->lines, input->name(), TailMark(), gzip);
    bytesBefore_ += input->RawBytesRead();  // the two bytes that told it is gzip
    return summary;
  }
  const std::string prefix = input->Prefix();
  summary.outcome = prefix.empty() ? InputSummary::kEmpty : InputSummary::kNew;
  w3c_ = options_.format.ReadsW3c(prefix);
  fields_.reset();
  bool repositioned = false;
  std::string formerPrefix;  // of a log found by the lines it shares
  // Of earlier runs: its format is known once there are any records, and
  // lines without one count towards judging it.
  std::uint64_t recordsKnown = 0, linesKnown = 0;
  if (const InputLedger::Record* known = ledger.Find(prefix)) {
    recordsKnown = known->records;
    linesKnown = known->lines;
    if (!known->format.empty() && known->format != options_.format.identity()) {
      summary.formatBefore = known->format;
      summary.formatNow = options_.format.identity();
    }
    if (w3c_ && !known->w3cFields.empty()) fields_ = std::make_shared<const W3cFields>(known->w3cFields);
    if (!Resume(input, path, *known, prefix, ledger, summary, repositioned)) {
      bytesBefore_ += input->RawBytesRead();
      return summary;
    }
  } else if (const InputLedger::Record* cut = ledger.FindSharingLines(prefix)) {
    recordsKnown = cut->records;
    formerPrefix = cut->prefix;
    ResumeCutInsideItsStart(*input, *cut, prefix, summary);
    repositioned = true;
  }
  const std::uint64_t recordsBefore = run.records;
  Feed(*input, summary, instances, run);
  bytesBefore_ += input->RawBytesRead();
  const std::uint64_t records = run.records - recordsBefore;
  // A W3C log's #Fields: line tells its format, records or not.
  const bool formatUnknown = records == 0 && recordsKnown == 0 && summary.lines > 0 && !(w3c_ && fields_);
  if (formatUnknown && linesKnown + summary.lines >= kLinesToJudgeAFormat) {
    RefuseFormat(input->name(), prefix, linesKnown + summary.lines, summary, run);
    return summary;
  }
  NoteRead(*input, prefix, formerPrefix, repositioned, gzip, records, summary, ledger);
  progress_->Clear();
  return summary;
}

void ReadStage::NoteRead(LogInput& in, const std::string& prefix, const std::string& formerPrefix, bool repositioned,
                         const GzipMark& gzip, std::uint64_t records, const InputSummary& summary,
                         InputLedger& ledger) {
  // A log with nothing new ends where its mark was just checked.
  const TailMark tail = !in.MayGrow()                 ? TailMark()
                        : in.Offset() == verifiedAt_ ? verifiedTail_
                                                      : TailMark::Of(in.Descriptor(), in.Offset());
  if (repositioned) {
    ledger.Reposition(prefix, in.Offset(), firstLine_ + summary.lines, in.name(), tail, formerPrefix);
  } else {
    ledger.Update(prefix, in.Offset(), firstLine_ + summary.lines, in.name(), tail,
                  in.Compressed() ? gzip : GzipMark());
  }
  ledger.AddRecords(prefix, records);
  ledger.SetFormat(prefix, options_.format.identity(), w3c_ && fields_ ? fields_->directive() : std::string());
  // A plain log read further gets checkpoints through what was read.
  if (in.MayGrow() && summary.lines > 0 && options_.useState) {
    ledger.SetCheckpoints(prefix, Checkpoint::Place(in.Descriptor(), in.Offset()));
  }
}

