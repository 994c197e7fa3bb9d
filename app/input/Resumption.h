#ifndef TARNWELL_APP_INPUT_RESUMPTION_H_
#define TARNWELL_APP_INPUT_RESUMPTION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "app/input/InputLedger.h"
#include "app/input/InputMarks.h"
#include "app/input/InputSummary.h"
#include "app/input/LogInput.h"

// Where a log that earlier runs read goes on, found from its record in the
// ledger and the file as it is now: from where it was read to, from where
// what was read ends in a changed log, from the last checkpoint a cut or
// changed log still has, or after the lines it shares with what was read;
// or nowhere, when there is nothing to read now. It holds the input, at
// that place, and what the run tells of it.
struct Resumption {
  // The log, where it is read on from: the input given, or the same log
  // opened again where it had to be read again from an earlier place.
  // Its caller owns it.
  std::unique_ptr<LogInput> input;
  // How it goes on. kNew: from its very start, which is where it was read
  // to; the input is then told as its first bytes tell (new or empty).
  // kOlderCopy and kCutBack: there is nothing to read now.
  InputSummary::Outcome outcome = InputSummary::kNew;
  // It goes on elsewhere than where the ledger has it: the ledger is told
  // the new place once it is read (InputLedger::Reposition).
  bool repositioned = false;
  // Of the place it goes on from: the lines before it. kCutBack: where its
  // content now ends (after its last whole line), the lines before that,
  // and the mark there, which the ledger takes at once.
  std::uint64_t lines = 0;
  std::uint64_t offset = 0;
  TailMark tail;
  // Where its content was found to end with the mark an earlier run kept,
  // and that mark (none: the largest offset): a log with nothing new ends
  // there, and needs no mark taken again.
  std::uint64_t verifiedAt = ~std::uint64_t{0};
  TailMark verifiedTail;
  // Bytes read from the files of inputs opened and then left for the
  // same log opened again: counted as the inputs' own.
  std::uint64_t bytesLeft = 0;
  // What the input's summary says of it (InputSummary's fields of the
  // same names).
  std::string readAs;
  std::uint64_t resumedAt = 0;
  std::uint64_t readEnds = 0;
  std::uint64_t linesThen = 0;
  std::uint64_t linesNow = 0;
  std::uint64_t inDoubt = 0;
  bool doubtKnown = false;

  // Whether there is anything to read now.
  bool ReadsOn() const { return outcome != InputSummary::kOlderCopy && outcome != InputSummary::kCutBack; }
  // Puts what the summary says of it in `summary`, of an input not read yet.
  void Tell(InputSummary& summary) const;
};

// Where the log `input` goes on: one whose first bytes `prefix` start as
// the record `known`'s do (InputLedger::kStartsAlike). `path` is where it
// was opened from ("-": standard input), to open it again. Throws
// HostError when it changes while it is read.
// REQUIRES: `input` was opened from `path`, and its Prefix read, nothing else.
Resumption ResumeKnownLog(std::unique_ptr<LogInput> input, const std::string& path, const InputLedger::Record& known,
                          const std::string& prefix);

// Where a log goes on that shares its first whole lines with the record
// `cut`'s and then has others (InputLedger::kSharesLines): cut inside its
// first bytes and grown again. The shared lines were counted; what follows
// them is new. Throws HostError when it changes while it is read.
// REQUIRES: as for ResumeKnownLog.
Resumption ResumeAfterSharedStart(std::unique_ptr<LogInput> input, const InputLedger::Record& cut,
                                  const std::string& prefix);

#endif  // TARNWELL_APP_INPUT_RESUMPTION_H_
