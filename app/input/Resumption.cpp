#include "app/input/Resumption.h"

#include <algorithm>
#include <vector>

#include "host/HostError.h"

namespace {

// A place in a log: the bytes of content before it, and the lines in them.
struct Place {
  std::uint64_t offset = 0;
  std::uint64_t lines = 0;
};

// Where a log that shares its first bytes with `known`, but not what was
// read after them, goes on: after the last whole line of the bytes the two
// prefixes share.
Place AfterSharedLines(const std::string& prefix, const InputLedger::Record& known) {
  const std::size_t n = std::min(prefix.size(), known.prefix.size());
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(prefix.begin(), prefix.begin() + static_cast<long>(n), known.prefix.begin()).first -
      prefix.begin());
  const std::size_t end = shared == 0 ? std::string::npos : prefix.rfind('\n', shared - 1);
  Place place;
  place.offset = end == std::string::npos ? 0 : end + 1;
  place.lines =
      static_cast<std::uint64_t>(std::count(prefix.begin(), prefix.begin() + static_cast<long>(place.offset), '\n'));
  return place;
}

[[noreturn]] void ChangedWhileRead(const LogInput& in) {
  throw HostError("input " + in.name() + " changed while it was read; run again");
}

// Finds where one log read before goes on, keeping what it finds in the
// Resumption it returns.
class Resumer {
 public:
  Resumer(std::unique_ptr<LogInput> input, const std::string& path, const InputLedger::Record& known,
          const std::string& prefix)
      : path_(path), known_(known), prefix_(prefix), compressed_(input->Compressed() && path != "-") {
    r_.input = std::move(input);
  }

  Resumption Resume();

 private:
  LogInput& in() { return *r_.input; }
  // Where a plain log whose content before the read point changed goes
  // on, and the outcome to tell.
  InputSummary::Outcome WherePlainLogChanged(Place& at);
  // A log found shorter than its read point: an older copy, one that goes
  // on from a checkpoint, or one cut back with nothing to read now.
  void CutBack();
  // A plain log found cut back goes on from the last of its checkpoints
  // that it still has: its lines after it, up to the cut, are counted
  // again rather than lost. False when it has none.
  bool ResumeAtCheckpoint();
  // The same for a compressed log, from the checkpoints whose content its
  // Skip kept as it read through (LogInput::Watch); `how` is the outcome
  // told. False when none of them matches.
  bool ResumeAtWatchedCheckpoint(InputSummary::Outcome how);
  // A log cut back before its first checkpoint, opened again after the
  // lines its first bytes share with what was read; false when it cannot
  // be read again.
  bool ResumeBeforeFirstCheckpoint();
  // A changed compressed log with no checkpoint left, opened again after
  // the lines it shares with what was read.
  Place ResumeAfterSharedLines();
  // Opens the log again, at `offset`: a log that no longer reaches there
  // changed while it was read, which is an error.
  void ReopenAt(std::uint64_t offset);
  // Tells of a log read again from line `lines` + 1, of which `linesNow`
  // were found, with `doubt` lines that may count twice.
  void TellReadAgain(InputSummary::Outcome how, std::uint64_t linesNow, std::uint64_t lines, std::uint64_t doubt);

  const std::string& path_;
  const InputLedger::Record& known_;
  const std::string& prefix_;
  const bool compressed_;  // read through, not by offset: its checkpoints are watched
  Resumption r_;
};

Resumption Resumer::Resume() {
  Place at{known_.offset, known_.lines};
  InputSummary::Outcome how = InputSummary::kResumed;
  if (in().MayGrow() && known_.tail.length > 0) {
    const TailMark now = TailMark::Of(in().Descriptor(), known_.offset);
    if (now == known_.tail) {
      r_.verifiedAt = known_.offset;
      r_.verifiedTail = now;
    }
    if (now.length > 0 && !(now == known_.tail)) {
      r_.repositioned = true;
      how = WherePlainLogChanged(at);
    }
  }
  r_.readAs = known_.lastName;
  if (compressed_ && !known_.checkpoints.empty()) {
    std::vector<std::uint64_t> offsets;
    for (const Checkpoint& c : known_.checkpoints) offsets.push_back(c.offset);
    in().Watch(offsets);
  }
  if (!in().Skip(at.offset)) {
    CutBack();
    return std::move(r_);
  }
  if (!r_.repositioned && compressed_ && known_.tail.length > 0 &&
      !(TailMark::OfContent(in().SkippedTail()) == known_.tail)) {
    r_.repositioned = true;
    if (ResumeAtWatchedCheckpoint(InputSummary::kChangedAtCheckpoint)) return std::move(r_);
    how = InputSummary::kChangedOther;
    at = ResumeAfterSharedLines();
  }
  r_.lines = at.lines;
  r_.offset = at.offset;
  if (at.offset != 0 || r_.repositioned) {
    r_.outcome = how;
    r_.readEnds = at.lines;
    r_.resumedAt = at.lines + 1;
  }
  return std::move(r_);
}

InputSummary::Outcome Resumer::WherePlainLogChanged(Place& at) {
  // The content before where it was read to is not what was read: lines
  // before were taken out or changed, it was cut back and grown past that
  // point again, or it is another log with the same first lines. Where the
  // end of what was read is still in it, it goes on from there; otherwise
  // from the last checkpoint it still has, the lines after which may be
  // counted again; otherwise from the end of the first lines it shares
  // with what was read.
  if (known_.tail.FindIn(in().Descriptor(), at.offset, at.lines)) return InputSummary::kChangedResumed;
  const Checkpoint* kept = Checkpoint::LastStillIn(in().Descriptor(), known_.checkpoints, known_.offset);
  if (kept != nullptr && CountLines(in().Descriptor(), kept->offset, at.lines)) {
    at.offset = kept->offset;
    r_.inDoubt = Checkpoint::LinesInDoubt(in().Descriptor(), known_.checkpoints, *kept, known_.offset, in().FileSize());
    return InputSummary::kChangedAtCheckpoint;
  }
  at = AfterSharedLines(prefix_, known_);
  // What was read before its first checkpoint, where the change is, may
  // be there again after the shared lines.
  const std::uint64_t until = known_.checkpoints.empty() ? known_.offset : known_.checkpoints.front().offset;
  std::uint64_t doubt = 0;
  if (CountLines(in().Descriptor(), at.offset, std::min(until, in().FileSize()), doubt)) {
    r_.inDoubt = doubt;
    r_.doubtKnown = true;
  }
  return InputSummary::kChangedOther;
}

void Resumer::CutBack() {
  if (known_.readThisRun) {
    // Another input of this run was this log, and longer: this one is an
    // older copy of it, whose lines were all counted.
    r_.outcome = InputSummary::kOlderCopy;
    return;
  }
  if ((in().MayGrow() && ResumeAtCheckpoint()) ||
      (compressed_ && ResumeAtWatchedCheckpoint(InputSummary::kCutBackResumed))) {
    r_.repositioned = true;
    return;
  }
  if ((in().MayGrow() || compressed_) && ResumeBeforeFirstCheckpoint()) {
    r_.repositioned = true;
    return;
  }
  // A pipe cannot be read again: its lines up to the cut were counted when
  // it was longer; the lines that will follow its new end are new.
  r_.outcome = InputSummary::kCutBack;
  r_.linesThen = known_.lines;
  r_.linesNow = in().LinesSkipped();
  r_.offset = in().EndOfLastLine();
  r_.lines = in().LinesSkipped();
  r_.tail = in().MayGrow() ? TailMark::Of(in().Descriptor(), in().EndOfLastLine()) : TailMark();
}

void Resumer::ReopenAt(std::uint64_t offset) {
  r_.bytesLeft += in().RawBytesRead();
  r_.input = std::make_unique<LogInput>(path_, in().maxLine(), in().name());
  in().Prefix();
  if (!in().Skip(offset)) ChangedWhileRead(in());
  r_.offset = offset;
}

void Resumer::TellReadAgain(InputSummary::Outcome how, std::uint64_t linesNow, std::uint64_t lines,
                            std::uint64_t doubt) {
  r_.outcome = how;
  r_.linesThen = known_.lines;
  r_.linesNow = linesNow;
  r_.readEnds = lines;
  r_.resumedAt = lines + 1;
  r_.inDoubt = doubt;
  r_.lines = lines;
}

bool Resumer::ResumeAtCheckpoint() {
  const std::uint64_t linesNow = in().LinesSkipped();
  const Checkpoint* kept = Checkpoint::LastStillIn(in().Descriptor(), known_.checkpoints, in().EndOfLastLine());
  std::uint64_t lines = 0;
  if (kept == nullptr || !CountLines(in().Descriptor(), kept->offset, lines)) return false;
  const std::uint64_t doubt =
      Checkpoint::LinesInDoubt(in().Descriptor(), known_.checkpoints, *kept, known_.offset, in().FileSize());
  ReopenAt(kept->offset);
  TellReadAgain(InputSummary::kCutBackResumed, linesNow, lines, doubt);
  return true;
}

bool Resumer::ResumeAtWatchedCheckpoint(InputSummary::Outcome how) {
  const std::vector<LogInput::Watched>& watched = in().watched();
  std::size_t kept = watched.size();
  for (std::size_t i = watched.size(); i-- > 0 && kept == watched.size();) {
    if (watched[i].seen && i < known_.checkpoints.size() &&
        TailMark::OfContent(watched[i].tail) == known_.checkpoints[i].mark) {
      kept = i;
    }
  }
  if (kept == watched.size()) return false;
  const std::uint64_t lines = watched[kept].lines, offset = watched[kept].offset;
  // The lines between it and the next checkpoint, or the end, may be in
  // it again.
  const std::uint64_t next =
      kept + 1 < watched.size() && watched[kept + 1].seen ? watched[kept + 1].lines : in().LinesSkipped();
  TellReadAgain(how, in().LinesSkipped(), lines, next > lines ? next - lines : 0);
  ReopenAt(offset);
  return true;
}

bool Resumer::ResumeBeforeFirstCheckpoint() {
  // Cut before its first checkpoint (or read before checkpoints were
  // kept): where the cut is is not known, only that its first bytes are
  // what was read. It is read again after the lines they hold, so that no
  // line added after the cut is lost; those up to the first checkpoint, or
  // to its end, may be counted twice.
  const Place at = AfterSharedLines(prefix_, known_);
  std::uint64_t doubt = 0;
  const std::uint64_t linesNow = in().LinesSkipped();
  if (in().MayGrow()) {
    const std::uint64_t until = known_.checkpoints.empty()
                                    ? in().EndOfLastLine()
                                    : std::min(known_.checkpoints.front().offset, in().EndOfLastLine());
    if (until > at.offset && !CountLines(in().Descriptor(), at.offset, until, doubt)) return false;
  } else {
    const std::vector<LogInput::Watched>& watched = in().watched();
    const std::uint64_t until = !watched.empty() && watched.front().seen ? watched.front().lines : linesNow;
    doubt = until > at.lines ? until - at.lines : 0;
  }
  ReopenAt(at.offset);
  TellReadAgain(InputSummary::kCutBackResumed, linesNow, at.lines, doubt);
  return true;
}

Place Resumer::ResumeAfterSharedLines() {
  // A compressed log, read through to where the log was read to, whose
  // content before there is not what was read, with none of its
  // checkpoints left: another log with the same first lines (a new log
  // rotated in under a known start). It is read again from the end of the
  // lines it shares with what was read; any line read after them may be in
  // it again, and the note says so.
  const Place at = AfterSharedLines(prefix_, known_);
  r_.inDoubt = known_.lines > at.lines ? known_.lines - at.lines : 0;
  r_.doubtKnown = true;
  ReopenAt(at.offset);
  return at;
}

}  // namespace

void Resumption::Tell(InputSummary& summary) const {
  if (outcome != InputSummary::kNew) summary.outcome = outcome;
  summary.readAs = readAs;
  summary.resumedAt = resumedAt;
  summary.readEnds = readEnds;
  summary.linesThen = linesThen;
  summary.linesNow = linesNow;
  summary.inDoubt = inDoubt;
  summary.doubtKnown = doubtKnown;
}

Resumption ResumeKnownLog(std::unique_ptr<LogInput> input, const std::string& path, const InputLedger::Record& known,
                          const std::string& prefix) {
  return Resumer(std::move(input), path, known, prefix).Resume();
}

Resumption ResumeAfterSharedStart(std::unique_ptr<LogInput> input, const InputLedger::Record& cut,
                                  const std::string& prefix) {
  Resumption r;
  r.input = std::move(input);
  const Place at = AfterSharedLines(prefix, cut);
  if (!r.input->Skip(at.offset)) ChangedWhileRead(*r.input);
  r.outcome = InputSummary::kChangedOther;
  r.repositioned = true;
  r.lines = at.lines;
  r.offset = at.offset;
  r.readAs = cut.lastName;
  r.readEnds = at.lines;
  r.resumedAt = at.lines + 1;
  return r;
}
