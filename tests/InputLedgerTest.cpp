#include "app/input/InputLedger.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/HostError.h"
#include "host/LittleEndian.h"

namespace {

TEST(InputLedgerTest, KnowsALogByItsFirstBytes) {
  InputLedger ledger;
  EXPECT_EQ(nullptr, ledger.Find("line 1\n"));
  ledger.Update("line 1\nline 2\n", 14, 2, "access.log");
  ASSERT_NE(nullptr, ledger.Find("line 1\nline 2\nline 3\n"));  // it grew
  EXPECT_EQ(14u, ledger.Find("line 1\nline 2\nline 3\n")->offset);
  ASSERT_NE(nullptr, ledger.Find("line 1\n"));                   // shorter now
  EXPECT_EQ(nullptr, ledger.Find("other 1\n"));
  EXPECT_EQ(nullptr, ledger.Find(""));
}

TEST(InputLedgerTest, UpdatesKeepTheLongestPrefixAndTheFurthestOffset) {
  InputLedger ledger;
  ledger.Update("ab", 2, 1, "a.log");
  ledger.Update("abcd", 4, 2, "a.log.1");
  ASSERT_EQ(1u, ledger.records().size());
  EXPECT_EQ("abcd", ledger.records()[0].prefix);
  EXPECT_EQ(4u, ledger.records()[0].offset);
  ledger.Update("abcd", 3, 1, "a.log.1.gz");
  EXPECT_EQ(4u, ledger.records()[0].offset);
  EXPECT_EQ("a.log.1.gz", ledger.records()[0].lastName);
  ledger.Update("", 0, 0, "empty");
  EXPECT_EQ(1u, ledger.records().size());
}

TEST(InputLedgerTest, RoundTripsThroughStateEntries) {
  InputLedger ledger;
  ledger.Update(std::string("x\0y\n", 4), 4, 1, "one");
  ledger.Update("second log\n", 11, 1, "two");
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  InputLedger back;
  back.Load(entries, "state");
  ASSERT_EQ(2u, back.records().size());
  EXPECT_EQ(std::string("x\0y\n", 4), back.records()[0].prefix);
  EXPECT_EQ("two", back.records()[1].lastName);

  entries[0].payload.resize(3);
  EXPECT_THROW(back.Load(entries, "state"), HostError);
}

TEST(InputLedgerTest, MarksRoundTripAndADamagedMarkIsRefused) {
  TailMark tail;
  tail.length = 4;
  tail.crc = 0x12345678;
  tail.lastLine = 2;
  GzipMark gzip;
  gzip.size = 1000;
  gzip.trailer = 0x0102030405060708ull;
  gzip.headCrc = 99;
  InputLedger ledger;
  ledger.Update("a\nb\n", 4, 2, "a.log", tail, gzip);
  ledger.Update("other\n", 6, 1, "b.log");
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  EXPECT_EQ(1, std::count_if(entries.begin(), entries.end(),
                             [](const StateFile::Entry& e) { return e.kind == StateFile::kInputMarks; }))
      << "no marks entry for a log without marks";
  InputLedger back;
  back.Load(entries, "state");
  EXPECT_TRUE(back.records()[0].tail == tail);
  EXPECT_TRUE(back.records()[0].gzip == gzip);
  EXPECT_EQ(&back.records()[0], back.FindFinished(gzip));
  gzip.trailer ^= 1;
  EXPECT_EQ(nullptr, back.FindFinished(gzip));

  // A mark longer than what was read, or of no log, is damage.
  for (const auto& damage : {std::make_pair(std::size_t(1), std::string("a\nb\n")),
                             std::make_pair(std::size_t(0), std::string("no such log"))}) {
    std::vector<StateFile::Entry> bad = entries;
    bad[1].payload[0] = static_cast<unsigned char>(damage.first == 1 ? 200 : 4);
    bad[1].name = damage.second;
    EXPECT_THROW(back.Load(bad, "state"), HostError) << damage.second;
  }
}

// A log that starts with the same whole lines as one read before and then
// differs is that log cut and grown again; sharing no whole line, or one
// starting with the other, is not.
TEST(InputLedgerTest, ALogSharingItsFirstLinesIsFoundByThem) {
  InputLedger ledger;
  ledger.Update("a\nb\nc\n", 6, 3, "s.log");
  const struct {
    const char* prefix;
    bool found;
  } cases[] = {
      {"a\nb\nx\n", true}, {"a\nbx\n", true}, {"x\n", false}, {"ax\n", false},
      {"a\nb\nc\nd\n", false}, {"a\nb\n", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.found, ledger.FindSharingLines(c.prefix) != nullptr) << c.prefix;
  }
}

// Checkpoints are kept in order, and one out of order or past what was
// read makes the state refused.
TEST(InputLedgerTest, CheckpointsRoundTripAndDamagedOnesAreRefused) {
  InputLedger ledger;
  ledger.Update("a\nb\n", 400, 40, "a.log");
  std::vector<Checkpoint> points(2);
  points[0].offset = 100;
  points[0].mark.length = 100;
  points[0].mark.crc = 7;
  points[1].offset = 300;
  points[1].mark.length = 300;
  points[1].mark.crc = 9;
  ledger.SetCheckpoints(0, points);
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  InputLedger back;
  back.Load(entries, "state");
  ASSERT_EQ(2u, back.Find("a\nb\n")->checkpoints.size());
  EXPECT_EQ(300u, back.Find("a\nb\n")->checkpoints[1].offset);
  EXPECT_EQ(9u, back.Find("a\nb\n")->checkpoints[1].mark.crc);
  for (const std::uint64_t bad : {std::uint64_t(50), std::uint64_t(500)}) {  // out of order; past what was read
    std::vector<StateFile::Entry> damaged = entries;
    for (StateFile::Entry& e : damaged) {
      if (e.kind == StateFile::kInputCheckpoints) little_endian::Store64(e.payload.data() + 20, bad);
    }
    EXPECT_THROW(back.Load(damaged, "state"), HostError) << bad;
  }
  // A cut back drops the checkpoints past its new end.
  ledger.Reposition(0, "a\nb\n", 200, 20, "a.log", FileId(), TailMark());
  EXPECT_EQ(1u, ledger.Find("a\nb\n")->checkpoints.size());
}

// The records a log has shown are kept, and a state from before they were
// kept takes every log it holds as one whose format is known.
TEST(InputLedgerTest, RecordsShownRoundTripAndOlderStatesCountTheirLines) {
  InputLedger ledger;
  ledger.Update("a\nb\n", 4, 2, "a.log");
  ledger.AddRecords(0, 2);
  ledger.Update("junk\n", 5, 1, "j.log");
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  InputLedger back;
  back.Load(entries, "state");
  EXPECT_EQ(2u, back.Find("a\nb\n")->records);
  EXPECT_EQ(0u, back.Find("junk\n")->records);

  std::vector<StateFile::Entry> older;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputRecords) older.push_back(e);
  }
  back.Load(older, "state");
  EXPECT_EQ(2u, back.Find("a\nb\n")->records);
  EXPECT_EQ(1u, back.Find("junk\n")->records);

  std::vector<StateFile::Entry> bad = entries;
  for (StateFile::Entry& e : bad) {
    if (e.kind == StateFile::kInputRecords) e.payload.pop_back();
  }
  EXPECT_THROW(back.Load(bad, "state"), HostError);
}

}  // namespace
