#include "app/input/InputLedger.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/HostError.h"
#include "host/LittleEndian.h"
#include "tests/TempDir.h"

namespace {

// How a log's first bytes are like a record's, by content alone (a
// record of no known file, the input of none): one starting with the other
// is the log grown or shorter now; the same whole lines and then others,
// the log cut inside its first bytes and grown again; nothing else.
TEST(InputLedgerTest, KnowsALogByItsFirstBytes) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, "line 1\nline 2\n", 14, 2, "access.log");
  ledger.Expect({});
  const struct {
    const char* prefix;
    InputLedger::Likeness how;
  } cases[] = {
      {"line 1\nline 2\nline 3\n", InputLedger::kStartsAlike},  // it grew
      {"line 1\n", InputLedger::kStartsAlike},                  // shorter now
      {"line 1\nline x\n", InputLedger::kSharesLines},
      {"line 1\nline 2x\n", InputLedger::kSharesLines},
      {"other 1\n", InputLedger::kUnlike},
      {"linx 1\n", InputLedger::kUnlike},
      {"", InputLedger::kUnlike},
  };
  for (const auto& c : cases) {
    InputLedger::Likeness how = InputLedger::kUnlike;
    const std::size_t id = ledger.Identify(0, "access.log", c.prefix, FileId(), GzipMark(), &how);
    EXPECT_EQ(c.how == InputLedger::kUnlike ? InputLedger::kNew : 0u, id) << c.prefix;
    if (id == 0) {
      EXPECT_EQ(c.how, how) << c.prefix;
    }
  }
  EXPECT_EQ(14u, ledger.records()[0].offset);
}

TEST(InputLedgerTest, UpdatesKeepTheLongestPrefixAndTheFurthestOffset) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, "ab", 2, 1, "a.log");
  ledger.Update(0, "abcd", 4, 2, "a.log.1");
  ASSERT_EQ(1u, ledger.records().size());
  EXPECT_EQ("abcd", ledger.records()[0].prefix);
  EXPECT_EQ(4u, ledger.records()[0].offset);
  ledger.Update(0, "abcd", 3, 1, "a.log.1.gz");
  EXPECT_EQ(4u, ledger.records()[0].offset);
  EXPECT_EQ("a.log.1.gz", ledger.records()[0].lastName);
  EXPECT_EQ(InputLedger::kNew, ledger.Update(InputLedger::kNew, "", 0, 0, "empty"));
  EXPECT_EQ(1u, ledger.records().size());
}

TEST(InputLedgerTest, RoundTripsThroughStateEntries) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, std::string("x\0y\n", 4), 4, 1, "one");
  ledger.Update(InputLedger::kNew, "second log\n", 11, 1, "two");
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
  ledger.Update(InputLedger::kNew, "a\nb\n", 4, 2, "a.log", FileId(), tail, gzip);
  ledger.Update(InputLedger::kNew, "other\n", 6, 1, "b.log");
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

// Checkpoints are kept in order, and one out of order or past what was
// read makes the state refused.
TEST(InputLedgerTest, CheckpointsRoundTripAndDamagedOnesAreRefused) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, "a\nb\n", 400, 40, "a.log");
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
  ASSERT_EQ(2u, back.records()[0].checkpoints.size());
  EXPECT_EQ(300u, back.records()[0].checkpoints[1].offset);
  EXPECT_EQ(9u, back.records()[0].checkpoints[1].mark.crc);
  for (const std::uint64_t bad : {std::uint64_t(50), std::uint64_t(500)}) {  // out of order; past what was read
    std::vector<StateFile::Entry> damaged = entries;
    for (StateFile::Entry& e : damaged) {
      if (e.kind == StateFile::kInputCheckpoints) little_endian::Store64(e.payload.data() + 20, bad);
    }
    EXPECT_THROW(back.Load(damaged, "state"), HostError) << bad;
  }
  // A cut back drops the checkpoints past its new end.
  ledger.Reposition(0, "a\nb\n", 200, 20, "a.log", FileId(), TailMark());
  EXPECT_EQ(1u, ledger.records()[0].checkpoints.size());
}

// The records a log has shown are kept, and a state from before they were
// kept takes every log it holds as one whose format is known.
TEST(InputLedgerTest, RecordsShownRoundTripAndOlderStatesCountTheirLines) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, "a\nb\n", 4, 2, "a.log");
  ledger.AddRecords(0, 2);
  ledger.Update(InputLedger::kNew, "junk\n", 5, 1, "j.log");
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  InputLedger back;
  back.Load(entries, "state");
  EXPECT_EQ(2u, back.records()[0].records);
  EXPECT_EQ(0u, back.records()[1].records);

  std::vector<StateFile::Entry> older;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputRecords) older.push_back(e);
  }
  back.Load(older, "state");
  EXPECT_EQ(2u, back.records()[0].records);
  EXPECT_EQ(1u, back.records()[1].records);

  std::vector<StateFile::Entry> bad = entries;
  for (StateFile::Entry& e : bad) {
    if (e.kind == StateFile::kInputRecords) e.payload.pop_back();
  }
  EXPECT_THROW(back.Load(bad, "state"), HostError);
}

// Which record an input of a run is, by its file and its first bytes,
// beside the run's other inputs. The log read before was "a.log", file 7,
// starting with two lines; the input is file 9 unless a case says.
TEST(InputLedgerTest, AnInputIsTheLogOfItsFileOrOfAFileThatIsGone) {
  const std::string log = "line 1\nline 2\n";
  const std::string grown = log + "line 3\n";
  const FileId seven{1, 7}, nine{1, 9}, eleven{1, 11};
  TempDir dir;
  dir.Write("a.log", log);
  const FileId there = FileId::AtPath(dir.Path("a.log"));
  struct Case {
    const char* what;
    FileId recorded;                         // the record's file
    bool atItsName;                          // its last name is a file that is there (with id `there`)
    std::vector<InputLedger::Probe> others;  // the run's other inputs
    std::string prefix;                      // of the input
    FileId file;                             // of the input
    bool isTheLog;
    const char* name = "a.log.1";  // of the input
  };
  InputLedger::Probe cutToOther;  // the log's file, cut and written again
  cutToOther.file = seven;
  cutToOther.hasPrefix = true;
  cutToOther.prefix = "other 1\n";
  InputLedger::Probe stillTheLog = cutToOther;
  stillTheLog.name = "a.log.2";  // renamed by a rotation
  stillTheLog.prefix = grown;
  // The log's freed file, given to another log that begins with its first
  // line alone.
  InputLedger::Probe givenToOther = cutToOther;
  givenToOther.name = "b.log.1.gz";
  givenToOther.prefix = "line 1\n";
  InputLedger::Probe rival;  // another file that starts as the log does
  rival.name = "a.log.2.gz";
  rival.file = eleven;
  rival.hasPrefix = true;
  rival.prefix = grown + "more\n";
  const Case cases[] = {
      {"its own file, grown", seven, false, {}, grown, seven, true},
      {"its own file, cut to other lines", seven, false, {}, "other 1\n", seven, false},
      {"another file, the log's gone", seven, false, {}, grown, nine, true},
      {"another file, the log still at its name", FileId(), true, {}, grown, nine, false},
      {"another file, the log's file an input that still starts so", seven, false, {stillTheLog}, grown, nine, false},
      {"another file, the log's file an input written anew", seven, false, {cutToOther}, grown, nine, true},
      {"another file, the log's file an input of another name that starts so in less than a kilobyte",
       seven,
       false,
       {givenToOther},
       grown,
       nine,
       true},
      {"another file, as like it as another input", seven, false, {rival}, grown, nine, false},
      {"a state without files: by its bytes", FileId(), false, {}, grown, nine, true},
      {"standard input: by its bytes", seven, false, {}, grown, FileId(), true},
      {"another file of another name, less than a kilobyte alike", seven, false, {}, grown, nine, false, "b.log"},
      {"its freed file given to another log, less than a kilobyte alike",
       seven,
       false,
       {},
       grown,
       seven,
       false,
       "b.log"},
  };
  for (const Case& c : cases) {
    InputLedger ledger;
    const FileId recorded = c.atItsName ? there : c.recorded;
    ledger.Update(InputLedger::kNew, log, log.size(), 2, c.atItsName ? dir.Path("a.log") : dir.Path("gone/a.log"),
                  recorded);
    std::vector<InputLedger::Probe> probes = c.others;
    InputLedger::Probe self;
    self.file = c.file;
    self.hasPrefix = true;
    self.prefix = c.prefix;
    probes.push_back(self);
    ledger.Expect(probes);
    const std::size_t id = ledger.Identify(probes.size() - 1, c.name, c.prefix, c.file, GzipMark());
    EXPECT_EQ(c.isTheLog, id == 0) << c.what;
  }
}

// A file that shares only some first lines with what it held is that log
// cut inside its first bytes and grown again only under its name (or one
// that rotation gives it), beyond its directives, and where no copy of the
// log is an input too:
// otherwise a new log that the file system gave the freed file, or one cut
// in place beside its copy.
TEST(InputLedgerTest, AFileSharingLinesWithWhatItHeldIsThatLogOnlyUnderItsName) {
  const FileId seven{1, 7};
  const std::string w3c = "#Version: 1.0\n#Fields: date time cs-uri-stem sc-status\n";
  InputLedger::Probe copy;
  copy.name = "a.log.1";
  copy.file = FileId{1, 11};
  copy.hasPrefix = true;
  copy.prefix = "line 1\nline 2\nline 3\n";
  const struct {
    const char* what;
    std::string known, name, prefix;
    bool withCopy;
    bool isTheLog;
  } cases[] = {
      {"cut inside its start", "line 1\nline 2\n", "a.log", "line 1\nother\n", false, true},
      {"under another name", "line 1\nline 2\n", "b.log", "line 1\nother\n", false, false},
      {"rotated", "line 1\nline 2\n", "/old/a.log.1", "line 1\nother\n", false, true},
      {"of the same name in another folder", "line 1\nline 2\n", "/other/a.log", "line 1\nother\n", false, false},
      {"beside a copy of the log", "line 1\nline 2\n", "a.log", "line 1\nother\n", true, false},
      {"only directives shared", w3c + "2026-12-22 10:00:00 /a 404\n", "a.log", w3c + "2026-12-23 10:00:00 /b 404\n",
       false, false},
  };
  for (const auto& c : cases) {
    InputLedger ledger;
    ledger.Update(InputLedger::kNew, c.known, c.known.size(), 2, "a.log", seven);
    std::vector<InputLedger::Probe> probes(1);
    if (c.withCopy) probes.push_back(copy);
    ledger.Expect(probes);
    EXPECT_EQ(c.isTheLog, ledger.Identify(0, c.name, c.prefix, seven, GzipMark()) == 0) << c.what;
  }
}

// What W3C logs all begin with never makes two of them one log; and a log
// another input of the run has taken is no other input's.
TEST(InputLedgerTest, DirectivesAndALogTakenThisRunTellNothing) {
  const std::string head = "#Version: 1.0\n#Fields: date time cs-uri-stem sc-status\n";
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, head + "2026-12-22 10:00:00 /a 404\n", 100, 3, "/gone/a.log", FileId{1, 7});
  ledger.Update(InputLedger::kNew, "10.0.0.1 probe\n", 20, 1, "/gone/b.log", FileId{1, 8});
  ledger.Expect({});
  EXPECT_EQ(InputLedger::kNew,
            ledger.Identify(0, "a.log.1", head + "2026-12-23 10:00:00 /b 404\n", FileId{1, 9}, GzipMark()));
  EXPECT_EQ(0u, ledger.Identify(0, "a.log.1", head + "2026-12-22 10:00:00 /a 404\nmore\n", FileId{1, 9}, GzipMark()));
  EXPECT_EQ(1u, ledger.Identify(0, "b.log.1", "10.0.0.1 probe\nmore\n", FileId{1, 9}, GzipMark()));
  ledger.Take(1, 0);
  EXPECT_EQ(InputLedger::kNew, ledger.Identify(1, "b.log.2.gz", "10.0.0.1 probe\nmore\n", FileId{1, 10}, GzipMark()));
}

// Records of the same first bytes are stored apart, and a state written
// before files were kept, whose records are named by their first bytes,
// still loads.
TEST(InputLedgerTest, RecordsOfTheSameBytesRoundTripAndOlderStatesLoad) {
  InputLedger ledger;
  ledger.Update(InputLedger::kNew, "same\n", 5, 1, "a.log", FileId{3, 1});
  ledger.Update(InputLedger::kNew, "same\n", 5, 1, "b.log", FileId{3, 2});
  std::vector<StateFile::Entry> entries;
  ledger.AppendEntries(entries);
  InputLedger back;
  back.Load(entries, "state");
  ASSERT_EQ(2u, back.records().size());
  EXPECT_TRUE(back.records()[1].file == (FileId{3, 2}));
  EXPECT_EQ("b.log", back.records()[1].lastName);

  std::vector<StateFile::Entry> older;
  StateFile::Entry input{StateFile::kInput, "old\n", {}};
  little_endian::Append64(input.payload, 4);
  little_endian::Append64(input.payload, 1);
  input.payload.push_back('o');
  older.push_back(input);
  StateFile::Entry shown{StateFile::kInputRecords, "old\n", {}};
  little_endian::Append64(shown.payload, 1);
  older.push_back(shown);
  back.Load(older, "state");
  ASSERT_EQ(1u, back.records().size());
  EXPECT_EQ("old\n", back.records()[0].prefix);
  EXPECT_FALSE(back.records()[0].file.Known());
  std::vector<StateFile::Entry> rewritten;
  back.AppendEntries(rewritten);
  EXPECT_EQ(StateFile::kInputFile, rewritten[0].kind);

  // Two records under one name, or a companion of none, is damage.
  std::vector<StateFile::Entry> twice = entries;
  twice[0].name = "2";
  EXPECT_THROW(back.Load(twice, "state"), HostError);
}

}  // namespace
