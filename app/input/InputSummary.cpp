/*
 * Turns the outcome and figures that a run stored in its summary into one English sentence,
 * changing none of them. A switch picks the main clause; outcomes where reading went on then fall
 * through to shared endings, while those with nothing read return at once and skip them.
 */
#include "app/input/InputSummary.h"

namespace {

// Only exactly 1 takes the singular: 0 gives "0 lines", 1 gives "1 line".
std::string Lines(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

std::string InputSummary::Note() const {
  std::string note;
  // Starts with a comma because it is appended to a clause; the checkpoint outcomes word their own
  // restart line instead.
  const std::string resumed = ", resumed at line " + std::to_string(resumedAt);
  switch (outcome) {
    case kNew:
      note = "new";
      break;
    case kEmpty:
      note = "empty";
      break;
    case kResumed:
      note = "read before as " + readAs + resumed;
      break;
    case kChangedResumed:
      note = "changed before where it was read to as " + readAs + "; what was read ends at its line " +
             std::to_string(readEnds) + resumed;
      break;
    case kChangedOther:
      note = "changed before where it was read to as " + readAs +
             ", and what was read is not in it: taken as another log with the same first " + Lines(readEnds) + resumed;
      // Without this flag `inDoubt` means nothing here, so the warning is left out rather than
      // saying "up to 0 lines".
      if (doubtKnown) note += ": up to " + Lines(inDoubt) + " may be counted twice";
      break;
    case kChangedAtCheckpoint:
      note = "changed before where it was read to as " + readAs + "; its first " + Lines(readEnds) +
             " are what was read, and it was read again from line " + std::to_string(resumedAt) + ": up to " +
             Lines(inDoubt) + " may be counted twice";
      break;
    // Returns directly, so no ending about formats or a waiting last line can follow.
    case kFinished:
      return "read to its end before as " + readAs + "; not read again";
    case kOlderCopy:
      return "an older copy of " + readAs + ", read further in this run; nothing counted";
    case kWrongFormat:
      return "in another format: not counted, and not marked as read";
    case kMissing:
      return "cannot be opened: " + error + "; not counted, and not marked as read";
    case kCutBackResumed:
      note = "cut back since it was read as " + readAs + " (" + std::to_string(linesThen) + " lines then, " +
             std::to_string(linesNow) + " now); its first " + Lines(readEnds) +
             " are what was read, and it was read again from line " + std::to_string(resumedAt) + ": up to " +
             Lines(inDoubt) + " may be counted twice";
      break;
    case kCutBack:
      return "cut back since it was read as " + readAs + " (" + std::to_string(linesThen) + " lines then, " +
             std::to_string(linesNow) + " now): nothing counted, lines added after its new end will be";
  }
  // The endings add up in this order: a resumed log with no new lines and an unfinished last one
  // gets ", nothing new" and then the waiting clause.
  if (outcome == kResumed && lines == 0) note += ", nothing new";
  // An empty `formatBefore` means the format did not change.
  if (!formatBefore.empty()) note += "; read before with " + formatBefore + ", now with " + formatNow;
  if (lastLineWaits) note += "; its unfinished last line waits for the next run";
  return note;
}
