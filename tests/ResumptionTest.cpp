#include "app/input/Resumption.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/TempDir.h"

namespace {

const std::uint64_t kLine = 20;  // every line of these logs, with its line end
const std::uint64_t kNone = ~std::uint64_t{0};

// Lines `from` to `to` of a log, each kLine bytes.
std::string Lines(int from, int to) {
  std::string text;
  char line[kLine + 1];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "line %04d abcdefghi\n", i);
    text += line;
  }
  return text;
}

std::string Other(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "something else %%%\n";
  return text;
}

// The record a run that read `content` from the plain file `path` to its
// end keeps, its checkpoints too when `checkpoints`.
InputLedger::Record ReadThrough(const TempDir& dir, const std::string& path, const std::string& content,
                                bool checkpoints) {
  dir.Write(path, content);
  InputLedger::Record r;
  r.prefix = content.substr(0, LogInput::kPrefixLength);
  r.offset = content.size();
  r.lines = content.size() / kLine;
  r.lastName = dir.Path(path);
  const int fd = ::open(dir.Path(path).c_str(), O_RDONLY);
  r.tail = TailMark::Of(fd, r.offset);
  if (checkpoints) r.checkpoints = Checkpoint::Place(fd, r.offset);
  ::close(fd);
  return r;
}

void WriteGzip(const std::string& path, const std::string& content) {
  gzFile gz = gzopen(path.c_str(), "wb");
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
}

// Where a log read before goes on, decided from its record and the file as
// it is now: the place (where the input is left, the lines before it),
// whether the ledger must be told another place than it has, how the
// summary tells it and the lines it says may count twice. The reading
// stage's tests see these only through what a run counts.
TEST(ResumptionTest, ALogReadBeforeGoesOnWhereWhatWasReadStillIs) {
  const std::string then = Lines(1, 300);  // read to 6000 bytes, 300 lines
  // Line 10 is before the mark of the last bytes read, line 250 within it.
  const std::string noLine10 = Lines(1, 9) + Lines(11, 320);
  const std::string otherLine250 = Lines(1, 249) + Other(1) + Lines(251, 320);
  enum Now { kPlain, kGzip };
  const struct {
    const char* what;
    std::string now;
    Now kind;
    bool checkpoints, readThisRun;
    InputSummary::Outcome outcome;
    bool repositioned;
    std::uint64_t offset, lines, inDoubt;  // kNone: from a checkpoint, checked below
    bool verified;                         // its end found with the mark kept
  } cases[] = {
      {"grown", Lines(1, 320), kPlain, true, false, InputSummary::kResumed, false, 6000, 300, 0, true},
      {"unchanged", then, kPlain, true, false, InputSummary::kResumed, false, 6000, 300, 0, true},
      {"a line before taken out", noLine10, kPlain, true, false, InputSummary::kChangedResumed, true, 5980, 299, 0,
       false},
      {"cut back past checkpoints", Lines(1, 150), kPlain, true, false, InputSummary::kCutBackResumed, true, kNone,
       kNone, kNone, false},
      {"cut back, a line added after", Lines(1, 10) + Other(1), kPlain, false, false, InputSummary::kCutBackResumed,
       true, 200, 10, 1, false},
      {"an older copy of a log of this run", Lines(1, 60), kPlain, true, true, InputSummary::kOlderCopy, false, 0, 0, 0,
       false},
      {"a gzip copy, grown", Lines(1, 320), kGzip, true, false, InputSummary::kResumed, false, 6000, 300, 0, false},
      {"a gzip copy with another line before", otherLine250, kGzip, true, false, InputSummary::kChangedAtCheckpoint,
       true, kNone, kNone, kNone, false},
      {"a gzip log of the same first lines", Lines(1, 5) + Other(400), kGzip, false, false, InputSummary::kChangedOther,
       true, 100, 5, 295, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    InputLedger::Record known = ReadThrough(dir, "access.log", then, c.checkpoints);
    known.readThisRun = c.readThisRun;
    const std::string path = c.kind == kGzip ? dir.Path("access.log.1.gz") : dir.Path("access.log");
    if (c.kind == kGzip) {
      WriteGzip(path, c.now);
    } else {
      dir.Write("access.log", c.now);
    }
    auto input = std::make_unique<LogInput>(path);
    const std::string prefix = input->Prefix();
    const Resumption r = ResumeKnownLog(std::move(input), path, known, prefix);
    ASSERT_NE(nullptr, r.input) << c.what;
    EXPECT_EQ(c.outcome, r.outcome) << c.what;
    EXPECT_EQ(c.repositioned, r.repositioned) << c.what;
    EXPECT_EQ(known.lastName, r.readAs) << c.what;
    if (!r.ReadsOn()) {
      EXPECT_EQ(InputSummary::kOlderCopy, c.outcome) << c.what;
      continue;
    }
    EXPECT_EQ(r.offset, r.input->Offset()) << c.what;
    if (c.offset == kNone) {
      // From the last checkpoint the log still has: one before the cut or
      // the change.
      const std::uint64_t still = c.outcome == InputSummary::kCutBackResumed ? 3000 : 4980;
      EXPECT_GT(r.offset, 0u) << c.what;
      EXPECT_LE(r.offset, still) << c.what;
      EXPECT_EQ(0u, r.offset % kLine) << c.what;
      EXPECT_EQ(r.offset / kLine, r.lines) << c.what;
      // The lines in doubt reach the cut or the change: exactly to a
      // plain log's cut, which is found by offset.
      EXPECT_GE(r.lines + r.inDoubt, still / kLine) << c.what;
      if (c.kind == kPlain) {
        EXPECT_EQ((still - r.offset) / kLine, r.inDoubt) << c.what;
      }
    } else {
      EXPECT_EQ(c.offset, r.offset) << c.what;
      EXPECT_EQ(c.lines, r.lines) << c.what;
      EXPECT_EQ(c.inDoubt, r.inDoubt) << c.what;
    }
    // Told as read on from the line after those before where it goes on.
    EXPECT_EQ(r.lines, r.readEnds) << c.what;
    EXPECT_EQ(r.lines + 1, r.resumedAt) << c.what;
    EXPECT_EQ(c.verified ? 6000 : kNone, r.verifiedAt) << c.what;
    // A log opened again leaves the bytes the first opening read.
    EXPECT_EQ(c.outcome == InputSummary::kCutBackResumed || c.outcome == InputSummary::kChangedAtCheckpoint ||
                  c.outcome == InputSummary::kChangedOther,
              r.bytesLeft > 0)
        << c.what;
  }
}

// A log cut inside its first bytes and grown again goes on after the whole
// lines it shares with what was read: those were counted.
TEST(ResumptionTest, ALogCutInsideItsStartGoesOnAfterTheSharedLines) {
  TempDir dir;
  const InputLedger::Record cut = ReadThrough(dir, "access.log", Lines(1, 100), true);
  dir.Write("access.log", Lines(1, 3) + Other(10));
  auto input = std::make_unique<LogInput>(dir.Path("access.log"));
  const std::string prefix = input->Prefix();
  const Resumption r = ResumeAfterSharedStart(std::move(input), cut, prefix);
  EXPECT_EQ(InputSummary::kChangedOther, r.outcome);
  EXPECT_TRUE(r.repositioned);
  EXPECT_EQ(60u, r.input->Offset());
  EXPECT_EQ(3u, r.lines);
  InputSummary summary;
  r.Tell(summary);
  EXPECT_EQ(InputSummary::kChangedOther, summary.outcome);
  EXPECT_EQ(cut.lastName, summary.readAs);
  EXPECT_EQ(4u, summary.resumedAt);
}

}  // namespace
