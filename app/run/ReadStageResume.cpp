#include "app/run/ReadStage.h"

#include <algorithm>

#include <unistd.h>

#include "app/files/Env.h"
#include "app/parse/W3cLine.h"

// How the reading stage finds where a log that earlier runs read goes on:
// from where it was read to, from where what was read ends in a changed
// log, from the last checkpoint a cut or changed log still has, or after
// the lines it shares with what was read.

namespace {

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

// What the summary tells of a log read again from line `lines` + 1, of
// which `linesNow` were found, with `doubt` lines that may count twice.
void TellReadAgain(InputSummary::Outcome how, const InputLedger::Record& known, std::uint64_t linesNow,
                   std::uint64_t lines, std::uint64_t doubt, InputSummary& summary) {
  summary.outcome = how;
  summary.linesThen = known.lines;
  summary.linesNow = linesNow;
  summary.readEnds = lines;
  summary.resumedAt = lines + 1;
  summary.inDoubt = doubt;
}

}  // namespace

bool ReadStage::Resume(std::unique_ptr<LogInput>& in, const std::string& path, const InputLedger::Record& known,
                       const std::string& prefix, InputLedger& ledger, InputSummary& summary, bool& repositioned) {
  std::uint64_t offset = known.offset, lines = known.lines;
  InputSummary::Outcome how = InputSummary::kResumed;
  if (in->MayGrow() && known.tail.length > 0) {
    const TailMark now = TailMark::Of(in->Descriptor(), known.offset);
    if (now == known.tail) {
      verifiedAt_ = known.offset;
      verifiedTail_ = now;
    }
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
  if (!repositioned && compressed && known.tail.length > 0 && !(TailMark::OfContent(in->SkippedTail()) == known.tail)) {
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
  if ((in->MayGrow() || compressed) && ResumeBeforeFirstCheckpoint(in, path, known, prefix, summary)) {
    repositioned = true;
    return true;
  }
  // A pipe cannot be read again: its lines up to the cut were counted when
  // it was longer; the lines that will follow its new end are new.
  summary.outcome = InputSummary::kCutBack;
  summary.linesThen = known.lines;
  summary.linesNow = in->LinesSkipped();
  ledger.Reposition(id_, prefix, in->EndOfLastLine(), in->LinesSkipped(), in->name(), file_,
                    in->MayGrow() ? TailMark::Of(in->Descriptor(), in->EndOfLastLine()) : TailMark());
  progress_->Clear();
  return false;
}

void ReadStage::ReopenAt(std::unique_ptr<LogInput>& in, const std::string& path, std::uint64_t offset) {
  bytesBefore_ += in->RawBytesRead();
  in = std::make_unique<LogInput>(path, options_.maxLine);
  in->Prefix();
  if (!in->Skip(offset)) throw HostError("input " + in->name() + " changed while it was read; run again");
}

bool ReadStage::ResumeAtCheckpoint(std::unique_ptr<LogInput>& in, const std::string& path,
                                   const InputLedger::Record& known, InputSummary& summary) {
  const std::uint64_t linesNow = in->LinesSkipped();
  const Checkpoint* kept = Checkpoint::LastStillIn(in->Descriptor(), known.checkpoints, in->EndOfLastLine());
  std::uint64_t lines = 0;
  if (kept == nullptr || !CountLines(in->Descriptor(), kept->offset, lines)) return false;
  const std::uint64_t doubt =
      Checkpoint::LinesInDoubt(in->Descriptor(), known.checkpoints, *kept, known.offset, in->FileSize());
  ReopenAt(in, path, kept->offset);
  firstLine_ = lines;
  TellReadAgain(InputSummary::kCutBackResumed, known, linesNow, lines, doubt, summary);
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
  const std::uint64_t next =
      kept + 1 < watched.size() && watched[kept + 1].seen ? watched[kept + 1].lines : in->LinesSkipped();
  TellReadAgain(how, known, in->LinesSkipped(), lines, next > lines ? next - lines : 0, summary);
  ReopenAt(in, path, offset);
  firstLine_ = lines;
  return true;
}

bool ReadStage::ResumeBeforeFirstCheckpoint(std::unique_ptr<LogInput>& in, const std::string& path,
                                            const InputLedger::Record& known, const std::string& prefix,
                                            InputSummary& summary) {
  // Cut before its first checkpoint (or read before checkpoints were
  // kept): where the cut is is not known, only that its first bytes are
  // what was read. It is read again after the lines they hold, so that no
  // line added after the cut is lost; those up to the first checkpoint, or
  // to its end, may be counted twice.
  std::uint64_t offset = 0, lines = 0, doubt = 0;
  AfterSharedLines(prefix, known, offset, lines);
  const std::uint64_t linesNow = in->LinesSkipped();
  if (in->MayGrow()) {
    const std::uint64_t until = known.checkpoints.empty()
                                    ? in->EndOfLastLine()
                                    : std::min(known.checkpoints.front().offset, in->EndOfLastLine());
    if (until > offset && !CountLines(in->Descriptor(), offset, until, doubt)) return false;
  } else {
    const std::vector<LogInput::Watched>& watched = in->watched();
    const std::uint64_t until = !watched.empty() && watched.front().seen ? watched.front().lines : linesNow;
    doubt = until > lines ? until - lines : 0;
  }
  ReopenAt(in, path, offset);
  firstLine_ = lines;
  TellReadAgain(InputSummary::kCutBackResumed, known, linesNow, lines, doubt, summary);
  return true;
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
  ReopenAt(in, path, offset);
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

std::shared_ptr<const W3cFields> ReadStage::FieldsBefore(const std::string& path, LogInput& in) {
  const std::uint64_t until = in.Offset();
  std::string directive;
  if (in.MayGrow()) {
    // The very file being read, by offset: whole lines up to the read point.
    std::vector<char> block(1 << 20);
    std::string carry;  // the start of a line that goes on in the next block
    for (std::uint64_t at = 0; at < until;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), until - at));
      const ssize_t got = Env::Get().Pread(in.Descriptor(), block.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;
      at += static_cast<std::uint64_t>(got);
      bytesBefore_ += static_cast<std::uint64_t>(got);
      carry.append(block.data(), static_cast<std::size_t>(got));
      const std::size_t whole = carry.rfind('\n') + 1;  // npos + 1 is 0: no whole line yet
      const std::string last = W3cFields::LastFieldsDirective(carry.data(), whole);
      if (!last.empty()) directive = last;
      carry.erase(0, whole);
    }
  } else if (path != "-") {
    // A compressed log is read through again from its start.
    LogInput again(path, options_.maxLine);
    again.Prefix();
    LogInput::Chunk chunk;
    std::uint64_t at = 0;
    while (at < until && again.ReadChunk(chunk)) {
      const std::size_t within = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, until - at));
      const std::string last = W3cFields::LastFieldsDirective(chunk.data.get(), within);
      if (!last.empty()) directive = last;
      at += chunk.size;
    }
    bytesBefore_ += again.RawBytesRead();
  } else {
    return fields_;  // standard input cannot be read again
  }
  if (directive.empty()) return nullptr;
  return std::make_shared<const W3cFields>(directive);
}
