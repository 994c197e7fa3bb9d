#ifndef TARNWELL_APP_INPUT_INPUTSUMMARY_H_
#define TARNWELL_APP_INPUT_INPUTSUMMARY_H_

#include <cstdint>
#include <string>

// What a run did with one input, as the summary and the page tell it. The
// run decides on `outcome` and the figures beside it; Note() only words
// them.
struct InputSummary {
  enum Outcome {
    kNew,                  // not read before: read from its start
    kEmpty,                // not read before, and holds nothing
    kResumed,              // read before: read on from where that ended
    kChangedResumed,       // changed before where it was read to; what was read ends at `readEnds`
    kChangedOther,         // changed, and what was read is not in it: another log sharing `readEnds` first lines
    kChangedAtCheckpoint,  // changed, read again from its last checkpoint: `inDoubt` lines may count twice
    kFinished,             // a compressed log read to its end before: not read again
    kOlderCopy,            // an older copy of a log read further in this run
    kCutBack,              // shorter than when it was read: nothing to count now
    kCutBackResumed,  // shorter than when it was read: read again from its last checkpoint, `inDoubt` lines may count
                      // twice
    kWrongFormat,     // in another format: not counted, not marked as read; `error` says why
    kMissing,         // not there, or not readable by this user: not read; `error` says why
  };

  std::string name;
  std::uint64_t lines = 0;    // lines read this run
  std::uint64_t skipped = 0;  // of those, malformed
  Outcome outcome = kNew;
  std::string readAs;           // the name it was read under before
  std::uint64_t resumedAt = 0;  // the line it was read on from
  std::uint64_t readEnds = 0;   // kChanged*: the lines of what was read found in it
  std::uint64_t linesThen = 0;  // kCutBack: its lines when read, and now
  std::uint64_t linesNow = 0;
  std::uint64_t inDoubt = 0;   // lines counted before that may be counted again
  bool doubtKnown = false;     // kChangedOther: `inDoubt` is known
  bool lastLineWaits = false;  // its unfinished last line waits for the next run
  std::string error;           // kWrongFormat: the message the run ends with; kMissing: the system's reason
  std::string formatBefore;    // the format earlier runs read it with, where this run's is another
  std::string formatNow;       // then: this run's

  // "new", "read before as access.log, resumed at line 41, nothing new", ...
  std::string Note() const;
  // Whether its content before where it was read to was found changed or
  // cut back: the run tells of it, whatever it did.
  bool ChangedUnderUs() const {
    return outcome == kChangedResumed || outcome == kChangedOther || outcome == kChangedAtCheckpoint ||
           outcome == kCutBack || outcome == kCutBackResumed;
  }
};

#endif  // TARNWELL_APP_INPUT_INPUTSUMMARY_H_
