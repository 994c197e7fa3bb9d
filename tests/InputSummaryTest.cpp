// How the page words what a run did with an input: from its outcome and
// figures, never from an earlier wording.

#include "app/input/InputSummary.h"

#include <gtest/gtest.h>

namespace {

InputSummary Of(InputSummary::Outcome outcome, std::uint64_t lines, bool waits = false) {
  InputSummary s;
  s.outcome = outcome;
  s.lines = lines;
  s.readAs = "access.log.1";
  s.resumedAt = 41;
  s.readEnds = 40;
  s.linesThen = 90;
  s.linesNow = 12;
  s.lastLineWaits = waits;
  return s;
}

// Outcomes are paired with line counts to pin when a suffix appears. kResumed with 3 lines says
// nothing more, with 0 it adds "nothing new", while kFinished and kOlderCopy have 0 lines too and
// do not add it. A waiting last line is joined on last, after a semicolon.
TEST(InputSummaryTest, EachOutcomeIsWordedFromItsFigures) {
  const struct {
    InputSummary summary;
    const char* note;
  } cases[] = {
      {Of(InputSummary::kNew, 5), "new"},
      {Of(InputSummary::kEmpty, 0), "empty"},
      {Of(InputSummary::kResumed, 3), "read before as access.log.1, resumed at line 41"},
      {Of(InputSummary::kResumed, 0), "read before as access.log.1, resumed at line 41, nothing new"},
      {Of(InputSummary::kResumed, 0, true),
       "read before as access.log.1, resumed at line 41, nothing new; its unfinished last line waits for the next run"},
      {Of(InputSummary::kNew, 2, true), "new; its unfinished last line waits for the next run"},
      {Of(InputSummary::kChangedResumed, 0),
       "changed before where it was read to as access.log.1; what was read ends at its line 40, resumed at line 41"},
      {Of(InputSummary::kChangedOther, 1),
       "changed before where it was read to as access.log.1, and what was read is not in it: taken as another "
       "log with the same first 40 lines, resumed at line 41"},
      {Of(InputSummary::kFinished, 0), "read to its end before as access.log.1; not read again"},
      {Of(InputSummary::kOlderCopy, 0), "an older copy of access.log.1, read further in this run; nothing counted"},
      {Of(InputSummary::kChangedAtCheckpoint, 2),
       "changed before where it was read to as access.log.1; its first 40 lines are what was read, and it was "
       "read again from line 41: up to 0 lines may be counted twice"},
      {Of(InputSummary::kCutBackResumed, 2),
       "cut back since it was read as access.log.1 (90 lines then, 12 now); its first 40 lines are what was read, "
       "and it was read again from line 41: up to 0 lines may be counted twice"},
      {Of(InputSummary::kCutBack, 0),
       "cut back since it was read as access.log.1 (90 lines then, 12 now): nothing counted, lines added after "
       "its new end will be"},
  };
  // The whole note is compared, so a changed comma or semicolon fails too.
  for (const auto& c : cases) EXPECT_EQ(c.note, c.summary.Note());
}

// "nothing new" follows from the outcome, whatever the name it was read as.
TEST(InputSummaryTest, NothingNewDependsOnTheOutcomeNotTheWords) {
  // With 0 lines kResumed would say "nothing new", but kChangedResumed must not. The input is
  // named "read before", the words a kResumed note begins with, so code that looked for them in
  // the finished text would be misled here.
  InputSummary s = Of(InputSummary::kChangedResumed, 0);
  s.readAs = "read before";
  EXPECT_EQ(std::string::npos, s.Note().find("nothing new"));
}

}  // namespace
