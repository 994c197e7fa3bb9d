#include "app/run/ReadStage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/input/InputMarks.h"
#include "app/input/ProgressLine.h"

namespace {

// How many records ahead of the one being counted its URL is fetched.
const std::size_t kUrlPrefetchDistance = 8;

const char* FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::kCommon: return "the Common Log Format (--format common)";
    case LogFormat::kCombined: return "the Combined Log Format (--format combined)";
    case LogFormat::kVhost: return "the Common or Combined Log Format with a virtual host first (--format vhost)";
    case LogFormat::kAuto: break;
  }
  return "the Common or Combined Log Format, with or without a virtual host first (--format auto)";
}

// Where a log that shares its first bytes with `known`, but not what was
// read after them, goes on: after the last whole line of the bytes the two
// prefixes share.
void AfterSharedLines(const std::string& prefix, const InputLedger::Record& known, std::uint64_t& offset,
                      std::uint64_t& lines) {
  const std::size_t n = std::min(prefix.size(), known.prefix.size());
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(prefix.begin(), prefix.begin() + static_cast<long>(n), known.prefix.begin()).first -
      prefix.begin());
  const std::size_t end = shared == 0 ? std::string::npos : prefix.rfind('\n', shared - 1);
  offset = end == std::string::npos ? 0 : end + 1;
  lines = static_cast<std::uint64_t>(std::count(prefix.begin(), prefix.begin() + static_cast<long>(offset), '\n'));
}

}  // namespace

ReadStage::ReadStage(const RunOptions& options, std::ostream& err)
    : options_(options),
      err_(err),
      progress_(new ProgressLine(err, options.progress && !options.quiet)),
      notices_(static_cast<std::uint64_t>(options.reportedSkips > 0 ? options.reportedSkips : 0)),
      pipeline_(options.format, options.threads > 0 ? options.threads : DefaultParseThreads()) {}

ReadStage::~ReadStage() = default;

void ReadStage::RefuseFormat(const std::string& name, std::uint64_t lines, InputSummary& summary, RunTotals& run) {
  progress_->Clear();
  summary.outcome = InputSummary::kWrongFormat;
  summary.error = "input " + name + ": none of its " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                  " read so far is a log line of " +
                  FormatName(options_.format) +
                  "; if the log is in another of the formats, name it with --format (common, combined, vhost). "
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
    if (line.record.status > 200) run.AddError(line.record.status);
    record_.Set(line.record.status, line.record.url, line.record.urlLength);
    if (line.record.vhostLength > 0) ++hostRecords_;
    instances.Dispatch(record_, line.record.vhost, line.record.vhostLength);
  }
}

bool ReadStage::ReadInto(LogInput& in, LineBatch& batch, bool& lastLineWaits) const {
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
    return summary;
  }
  const std::string prefix = input->Prefix();
  summary.outcome = prefix.empty() ? InputSummary::kEmpty : InputSummary::kNew;
  bool repositioned = false;
  std::string formerPrefix;  // of a log found by the lines it shares
  // Of earlier runs: its format is known once there are any records, and
  // lines without one count towards judging it.
  std::uint64_t recordsKnown = 0, linesKnown = 0;
  if (const InputLedger::Record* known = ledger.Find(prefix)) {
    recordsKnown = known->records;
    linesKnown = known->lines;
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
  const bool formatUnknown = records == 0 && recordsKnown == 0 && summary.lines > 0;
  if (formatUnknown && linesKnown + summary.lines >= kLinesToJudgeAFormat) {
    RefuseFormat(input->name(), linesKnown + summary.lines, summary, run);
    return summary;
  }
  NoteRead(*input, prefix, formerPrefix, repositioned, gzip, records, summary, ledger);
  progress_->Clear();
  return summary;
}

void ReadStage::ResumeCutInsideItsStart(LogInput& in, const InputLedger::Record& cut, const std::string& prefix,
                                        InputSummary& summary) {
  // Cut inside its first bytes and grown again: the lines it shares with
  // what was read were counted, and what follows them is new.
  std::uint64_t offset = 0, lines = 0;
  AfterSharedLines(prefix, cut, offset, lines);
  if (!in.Skip(offset)) throw HostError("input " + in.name() + " changed while it was read; run again");
  firstLine_ = lines;
  summary.outcome = InputSummary::kChangedOther;
  summary.readAs = cut.lastName;
  summary.readEnds = lines;
  summary.resumedAt = lines + 1;
}

void ReadStage::NoteRead(LogInput& in, const std::string& prefix, const std::string& formerPrefix, bool repositioned,
                         const GzipMark& gzip, std::uint64_t records, const InputSummary& summary,
                         InputLedger& ledger) {
  const TailMark tail = in.MayGrow() ? TailMark::Of(in.Descriptor(), in.Offset()) : TailMark();
  if (repositioned) {
    ledger.Reposition(prefix, in.Offset(), firstLine_ + summary.lines, in.name(), tail, formerPrefix);
  } else {
    ledger.Update(prefix, in.Offset(), firstLine_ + summary.lines, in.name(), tail,
                  in.Compressed() ? gzip : GzipMark());
  }
  ledger.AddRecords(prefix, records);
  // A plain log read further gets checkpoints through what was read.
  if (in.MayGrow() && summary.lines > 0 && options_.useState) {
    ledger.SetCheckpoints(prefix, Checkpoint::Place(in.Descriptor(), in.Offset()));
  }
}

bool ReadStage::ResumeAtCheckpoint(std::unique_ptr<LogInput>& in, const std::string& path,
                                   const InputLedger::Record& known, InputSummary& summary) {
  const std::uint64_t linesNow = in->LinesSkipped();
  const Checkpoint* kept = Checkpoint::LastStillIn(in->Descriptor(), known.checkpoints, in->EndOfLastLine());
  std::uint64_t lines = 0;
  if (kept == nullptr || !CountLines(in->Descriptor(), kept->offset, lines)) return false;
  bytesBefore_ += in->RawBytesRead();
  in = std::make_unique<LogInput>(path, options_.maxLine);
  in->Prefix();
  if (!in->Skip(kept->offset)) return false;
  firstLine_ = lines;
  summary.outcome = InputSummary::kCutBackResumed;
  summary.linesThen = known.lines;
  summary.linesNow = linesNow;
  summary.readEnds = lines;
  summary.resumedAt = lines + 1;
  summary.inDoubt = Checkpoint::LinesInDoubt(in->Descriptor(), known.checkpoints, *kept, known.offset,
                                             in->FileSize());
  return true;
}

bool ReadStage::ResumeAtWatchedCheckpoint(std::unique_ptr<LogInput>& in, const std::string& path,
                                          const InputLedger::Record& known, InputSummary::Outcome how,
                                          InputSummary& summary) {
  const std::vector<LogInput::Watched>& watched = in->watched();
  std::size_t kept = watched.size();
  for (std::size_t i = watched.size(); i-- > 0 && kept == watched.size();) {
    if (watched[i].seen && i < known.checkpoints.size() &&
        TailMark::OfContent(watched[i].tail) == known.checkpoints[i].mark) {
      kept = i;
    }
  }
  if (kept == watched.size()) return false;
  const std::uint64_t lines = watched[kept].lines, offset = watched[kept].offset;
  // The lines between it and the next checkpoint, or the end, may be in
  // it again.
  const std::uint64_t next = kept + 1 < watched.size() && watched[kept + 1].seen ? watched[kept + 1].lines
                                                                                 : in->LinesSkipped();
  summary.outcome = how;
  summary.linesThen = known.lines;
  summary.linesNow = in->LinesSkipped();
  summary.readEnds = lines;
  summary.resumedAt = lines + 1;
  summary.inDoubt = next > lines ? next - lines : 0;
  bytesBefore_ += in->RawBytesRead();
  in = std::make_unique<LogInput>(path, options_.maxLine);
  in->Prefix();
  if (!in->Skip(offset)) throw HostError("input " + in->name() + " changed while it was read; run again");
  firstLine_ = lines;
  return true;
}

bool ReadStage::Resume(std::unique_ptr<LogInput>& in, const std::string& path, const InputLedger::Record& known,
                       const std::string& prefix, InputLedger& ledger, InputSummary& summary, bool& repositioned) {
  std::uint64_t offset = known.offset, lines = known.lines;
  InputSummary::Outcome how = InputSummary::kResumed;
  if (in->MayGrow() && known.tail.length > 0) {
    const TailMark now = TailMark::Of(in->Descriptor(), known.offset);
    if (now.length > 0 && !(now == known.tail)) {
      repositioned = true;
      how = WherePlainLogChanged(*in, known, prefix, summary, offset, lines);
    }
  }
  summary.readAs = known.lastName;
  const bool compressed = in->Compressed() && path != "-";
  if (compressed && !known.checkpoints.empty()) {
    std::vector<std::uint64_t> offsets;
    for (const Checkpoint& c : known.checkpoints) offsets.push_back(c.offset);
    in->Watch(offsets);
  }
  if (!in->Skip(offset)) return CutBack(in, path, known, prefix, ledger, summary, repositioned);
  if (!repositioned && compressed && known.tail.length > 0 &&
      !(TailMark::OfContent(in->SkippedTail()) == known.tail)) {
    repositioned = true;
    if (ResumeAtWatchedCheckpoint(in, path, known, InputSummary::kChangedAtCheckpoint, summary)) return true;
    how = InputSummary::kChangedOther;
    ResumeAfterSharedLines(in, path, known, prefix, summary, offset, lines);
  }
  firstLine_ = lines;
  if (offset != 0 || repositioned) {
    summary.outcome = how;
    summary.readEnds = lines;
    summary.resumedAt = lines + 1;
  }
  return true;
}

InputSummary::Outcome ReadStage::WherePlainLogChanged(LogInput& in, const InputLedger::Record& known,
                                                      const std::string& prefix, InputSummary& summary,
                                                      std::uint64_t& offset, std::uint64_t& lines) {
  // The content before where it was read to is not what was read: lines
  // before were taken out or changed, it was cut back and grown past that
  // point again, or it is another log with the same first lines. Where the
  // end of what was read is still in it, it goes on from there; otherwise
  // from the last checkpoint it still has, the lines after which may be
  // counted again; otherwise from the end of the first lines it shares
  // with what was read.
  if (known.tail.FindIn(in.Descriptor(), offset, lines)) return InputSummary::kChangedResumed;
  const Checkpoint* kept = Checkpoint::LastStillIn(in.Descriptor(), known.checkpoints, known.offset);
  if (kept != nullptr && CountLines(in.Descriptor(), kept->offset, lines)) {
    offset = kept->offset;
    summary.inDoubt = Checkpoint::LinesInDoubt(in.Descriptor(), known.checkpoints, *kept, known.offset, in.FileSize());
    return InputSummary::kChangedAtCheckpoint;
  }
  AfterSharedLines(prefix, known, offset, lines);
  // What was read before its first checkpoint, where the change is, may
  // be there again after the shared lines.
  const std::uint64_t until = known.checkpoints.empty() ? known.offset : known.checkpoints.front().offset;
  std::uint64_t doubt = 0;
  if (CountLines(in.Descriptor(), offset, std::min(until, in.FileSize()), doubt)) {
    summary.inDoubt = doubt;
    summary.doubtKnown = true;
  }
  return InputSummary::kChangedOther;
}

bool ReadStage::CutBack(std::unique_ptr<LogInput>& in, const std::string& path, const InputLedger::Record& known,
                        const std::string& prefix, InputLedger& ledger, InputSummary& summary, bool& repositioned) {
  if (known.readThisRun) {
    // Another input of this run was this log, and longer: this one is an
    // older copy of it, whose lines were all counted.
    summary.outcome = InputSummary::kOlderCopy;
    progress_->Clear();
    return false;
  }
  const bool compressed = in->Compressed() && path != "-";
  if ((in->MayGrow() && ResumeAtCheckpoint(in, path, known, summary)) ||
      (compressed && ResumeAtWatchedCheckpoint(in, path, known, InputSummary::kCutBackResumed, summary))) {
    repositioned = true;
    return true;
  }
  // With no checkpoint left, its lines up to the cut were counted when it
  // was longer; the lines that will follow its new end are new.
  summary.outcome = InputSummary::kCutBack;
  summary.linesThen = known.lines;
  summary.linesNow = in->LinesSkipped();
  ledger.Reposition(prefix, in->EndOfLastLine(), in->LinesSkipped(), in->name(),
                    in->MayGrow() ? TailMark::Of(in->Descriptor(), in->EndOfLastLine()) : TailMark());
  progress_->Clear();
  return false;
}

void ReadStage::ResumeAfterSharedLines(std::unique_ptr<LogInput>& in, const std::string& path,
                                       const InputLedger::Record& known, const std::string& prefix,
                                       InputSummary& summary, std::uint64_t& offset, std::uint64_t& lines) {
  // A compressed log, read through to where the log was read to, whose
  // content before there is not what was read, with none of its
  // checkpoints left: another log with the same first lines (a new log
  // rotated in under a known start). It is read again from the end of the
  // lines it shares with what was read; any line read after them may be in
  // it again, and the note says so.
  AfterSharedLines(prefix, known, offset, lines);
  summary.inDoubt = known.lines > lines ? known.lines - lines : 0;
  summary.doubtKnown = true;
  bytesBefore_ += in->RawBytesRead();
  in = std::make_unique<LogInput>(path, options_.maxLine);
  in->Prefix();
  if (!in->Skip(offset)) throw HostError("input " + in->name() + " changed while it was read; run again");
}
