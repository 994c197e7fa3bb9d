// State files whose checksum is right while one of their entries is not:
// an input record, the totals, the responses above 200 by status or by day, a
// table's start or an instance's state, damaged as a fault of the disk, a
// tool or a hand would leave it. Each is refused before any record is
// counted, with a message that says what is wrong, and the run leaves the
// state, the page and every other output as they were.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "host/LittleEndian.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

typedef std::vector<StateFile::Entry> Entries;

// `lines` records of a Combined log, errors among them, from line `from` on.
std::string Log(int lines, int from = 0) {
  std::string log;
  for (int i = from; i < from + lines; ++i) {
    log += "10.1.2.3 - - [22/Dec/2026:10:00:" + std::to_string(10 + i % 50) + " +0000] \"GET /p" +
           std::to_string(i % 7) + " HTTP/1.1\" " +
           (i % 3 == 0   ? "200"
            : i % 3 == 1 ? "404"
                         : "500") +
           " 10 \"https://r.example/\" \"agent\"\n";
  }
  return log;
}

StateFile::Entry& Find(Entries& entries, std::uint8_t kind, const std::string& name) {
  for (StateFile::Entry& e : entries) {
    if (e.kind == kind && e.name == name) return e;
  }
  throw std::runtime_error("the good state has no entry " + name + " of kind " + std::to_string(kind));
}

void Set32(std::vector<unsigned char>& payload, std::size_t at, std::uint32_t v) {
  little_endian::Store32(payload.data() + at, v);
}
void Set64(std::vector<unsigned char>& payload, std::size_t at, std::uint64_t v) {
  little_endian::Store64(payload.data() + at, v);
}
std::vector<unsigned char> Words64(const std::vector<std::uint64_t>& words) {
  std::vector<unsigned char> out;
  for (const std::uint64_t w : words) little_endian::Append64(out, w);
  return out;
}

// The input record of the state's only log, and its entries of the other kinds.
StateFile::Entry& Input(Entries& e) { return Find(e, StateFile::kInputFile, "1"); }
std::vector<unsigned char>& Of(Entries& e, std::uint8_t kind) { return Find(e, kind, "1").payload; }
std::vector<unsigned char>& Totals(Entries& e) { return Find(e, StateFile::kTotals, "totals").payload; }
std::vector<unsigned char>& Statuses(Entries& e) { return Find(e, StateFile::kStatuses, "statuses").payload; }

// Where the fields of an instance's stream lie: the version record, the
// default flag and value, the pair count, then the first pair's text length,
// text and hits; each record a tag byte and a 4-byte size before its bytes.
const std::size_t kStreamVersion = 5, kPairCount = 32, kFirstTextLength = 41, kFirstText = 50;
std::vector<unsigned char>& Stream(Entries& e, const std::string& name = "0Tarnwell") {
  return Find(e, StateFile::kInstance, name).payload;
}

struct DamagedCase {
  const char* name;  // of the test
  std::function<void(Entries&)> damage;
  std::string said;  // in the message that refuses the file
};

const DamagedCase kCases[] = {
    // The input records: their own entry, then the entries of the other
    // kinds that belong to one.
    {"InputWithoutAName", [](Entries& e) { Input(e).name.clear(); }, "its input entry \"\" has no name"},
    {"InputShorterThanItsCounts", [](Entries& e) { Input(e).payload.resize(15); },
     "its input entry \"1\" is shorter than its counts"},
    {"InputShorterThanItsFile", [](Entries& e) { Input(e).payload.resize(31); },
     "its input entry \"1\" is shorter than its file's numbers"},
    {"InputFirstBytesPastItsEnd", [](Entries& e) { Set32(Input(e).payload, 32, 1u << 30); },
     "its input entry \"1\" holds first bytes that run past its end"},
    {"InputWithEmptyFirstBytes",
     [](Entries& e) {
       std::vector<unsigned char>& p = Input(e).payload;
       const std::uint32_t n = little_endian::Load32(p, 32);
       p.erase(p.begin() + 36, p.begin() + 36 + n);
       Set32(p, 32, 0);
     },
     "its input entry \"1\" holds no first bytes"},
    {"TwoInputsOfOneName",
     [](Entries& e) {
       e.push_back({StateFile::kInput, "1", Words64({10, 1})});
     },
     "its input position entry \"1\" has the name of another input"},
    // An earlier format's input is named by the log's first bytes, which
    // the message shows only as printable text, cut short.
    {"InputNamedByBytesThatWouldReachTheTerminal",
     [](Entries& e) {
       e.push_back({StateFile::kInput, "\x1b]0;owned\x07\x1b[2J\"\\" + std::string(200, 'a'), Words64({10})});
     },
     "its input position entry \"\\x1b]0;owned\\x07\\x1b[2J\"\\" + std::string(48, 'a') + "...\" is shorter"},
    {"EntryOfTheSameKindAndNameTwice", [](Entries& e) { e.push_back(Input(e)); }, "appears twice"},
    {"MarksOfNoInput", [](Entries& e) { Find(e, StateFile::kInputMarks, "1").name = "2"; },
     "its input marks entry \"2\" belongs to no input"},
    {"MarksOfAnotherSize", [](Entries& e) { Of(e, StateFile::kInputMarks).push_back(0); },
     "its input marks entry \"1\" is not 32 bytes"},
    {"MarkLongerThanAMark", [](Entries& e) { Set32(Of(e, StateFile::kInputMarks), 0, 4097); },
     "its input marks entry \"1\" holds a mark longer than what was read"},
    {"MarkLongerThanWhatWasRead",
     [](Entries& e) {
       Set64(Input(e).payload, 0, 4000);
       Find(e, StateFile::kInputCheckpoints, "1").payload.clear();
       Set32(Of(e, StateFile::kInputMarks), 0, 4001);
     },
     "its input marks entry \"1\" holds a mark longer than what was read"},
    {"RecordsShownOfAnotherSize", [](Entries& e) { Of(e, StateFile::kInputRecords).resize(4); },
     "its records shown entry \"1\" is not 8 bytes"},
    {"RecordsShownOfNoInput", [](Entries& e) { Find(e, StateFile::kInputRecords, "1").name = "9"; },
     "its records shown entry \"9\" belongs to no input"},
    {"CheckpointsNotWhole", [](Entries& e) { Of(e, StateFile::kInputCheckpoints).resize(19); },
     "its input checkpoints entry \"1\" does not hold whole checkpoints"},
    {"MoreThan32Checkpoints",
     [](Entries& e) {
       std::vector<unsigned char>& p = Of(e, StateFile::kInputCheckpoints);
       p.clear();
       for (std::uint64_t offset = 1; offset <= 33; ++offset) {
         little_endian::Append64(p, offset * 10);
         for (int i = 0; i < 3; ++i) little_endian::Append32(p, 0);
       }
     },
     "its input checkpoints entry \"1\" holds more than 32 checkpoints"},
    {"CheckpointsOutOfOrder",
     [](Entries& e) {
       std::vector<unsigned char>& p = Of(e, StateFile::kInputCheckpoints);
       Set64(p, 20, little_endian::Load64(p, 0));
     },
     "its input checkpoints entry \"1\" holds checkpoints out of order"},
    {"CheckpointPastWhatWasRead",
     [](Entries& e) {
       std::vector<unsigned char>& p = Of(e, StateFile::kInputCheckpoints);
       Set64(p, p.size() - 20, little_endian::Load64(Input(e).payload, 0) + 1);
     },
     "its input checkpoints entry \"1\" holds a checkpoint past what was read"},
    {"CheckpointMarkLongerThanItsOffset",
     [](Entries& e) {
       std::vector<unsigned char>& p = Of(e, StateFile::kInputCheckpoints);
       Set32(p, 8, static_cast<std::uint32_t>(little_endian::Load64(p, 0) + 1));
     },
     "its input checkpoints entry \"1\" holds a mark longer than what it marks"},
    {"CheckpointsOfNoInput", [](Entries& e) { Find(e, StateFile::kInputCheckpoints, "1").name = "x"; },
     "its input checkpoints entry \"x\" belongs to no input"},
    {"FormatTextPastItsEnd", [](Entries& e) { Set32(Of(e, StateFile::kInputFormat), 0, 1000); },
     "its input format entry \"1\" holds a text that runs past its end"},
    {"FormatWithBytesAfterItsTexts", [](Entries& e) { Of(e, StateFile::kInputFormat).push_back('x'); },
     "its input format entry \"1\" holds bytes after its two texts"},
    {"FormatOfNoInput", [](Entries& e) { Find(e, StateFile::kInputFormat, "1").name = "0"; },
     "its input format entry \"0\" belongs to no input"},
    // The totals of all runs, and the responses above 200 by status and by day.
    {"TotalsOfAnotherSize", [](Entries& e) { Totals(e).resize(56); }, "damaged totals"},
    {"TotalsPastTheirNinthField", [](Entries& e) { Totals(e).resize(80); }, "damaged totals"},
    {"TotalsWithAPeriodFlagNeitherZeroNorOne", [](Entries& e) { Set64(Totals(e), 40, 2); }, "damaged totals"},
    // Numbers that this run's would take past the largest a state holds.
    {"TotalLinesThatThisRunWouldWrapAround", [](Entries& e) { Set64(Totals(e), 16, ~std::uint64_t(0) - 5); },
     "holds totals whose lines this run's would take past 18446744073709551615"},
    {"ErrorHitsThatThisRunWouldWrapAround",
     [](Entries& e) {
       std::vector<unsigned char>& p = Statuses(e);
       const std::uint64_t others = little_endian::Load64(p, 48);
       Set64(p, 16, ~std::uint64_t(0));
       Set64(p, 32, ~std::uint64_t(0) - others);
     },
     "holds totals whose responses above 200 this run's would take past 18446744073709551615"},
    {"StatusesNotWholeNumbers", [](Entries& e) { Statuses(e).push_back(0); }, "damaged responses above 200 by status"},
    {"StatusesWithoutTheirHeader", [](Entries& e) { Statuses(e).resize(16); }, "damaged responses above 200 by status"},
    {"StatusWithoutItsHits", [](Entries& e) { Statuses(e).resize(Statuses(e).size() - 8); },
     "damaged responses above 200 by status"},
    {"StatusesUnderAnotherName", [](Entries& e) { Find(e, StateFile::kStatuses, "statuses").name = "status"; },
     "damaged responses above 200 by status"},
    {"StatusAbove999",
     [](Entries& e) {
       std::vector<unsigned char>& p = Statuses(e);
       Set64(p, 24, 1000);
     },
     "damaged responses above 200 by status"},
    {"StatusHitsThatDoNotAddUp",
     [](Entries& e) {
       std::vector<unsigned char>& p = Statuses(e);
       Set64(p, 32, little_endian::Load64(p, 32) + 1);
     },
     "do not add up"},
    {"StatusHitsThatAddUpOnlyByOverflowing",
     [](Entries& e) {
       // The first status's hits made so large that the sum wraps around to
       // the total while the second's are one more each.
       std::vector<unsigned char>& p = Statuses(e);
       Set64(p, 32, little_endian::Load64(p, 32) - 1);
       Set64(p, 48, little_endian::Load64(p, 48) + 1);
       Set64(p, 32, little_endian::Load64(p, 32) + (std::uint64_t(1) << 63));
       Set64(p, 48, little_endian::Load64(p, 48) + (std::uint64_t(1) << 63));
     },
     "damaged responses above 200 by status"},
    {"AStatusTwice",
     [](Entries& e) {
       // 404 with its hits in two parts, the second part under 404 too:
       // the hits add up, and a reader that keeps the last would lose the first.
       std::vector<unsigned char>& p = Statuses(e);
       const std::uint64_t total = little_endian::Load64(p, 16), hits404 = little_endian::Load64(p, 32);
       p = Words64({little_endian::Load64(p, 0), little_endian::Load64(p, 8), total, 404, hits404 - 1, 404,
                    total - hits404 + 1});
     },
     "damaged responses above 200 by status"},
    {"DaysNotWhole", [](Entries& e) { Find(e, StateFile::kDays, "days").payload.push_back(0); },
     "damaged figures by day"},
    {"DaysOutOfOrder",
     [](Entries& e) {
       std::vector<unsigned char>& p = Find(e, StateFile::kDays, "days").payload;
       const std::vector<unsigned char> day(p.begin() + 16, p.begin() + 64);
       p.insert(p.end(), day.begin(), day.end());
     },
     "damaged figures by day"},
    {"TableStartWithAFlagNeitherZeroNorOne",
     [](Entries& e) {
       std::vector<unsigned char>& p = Find(e, StateFile::kTableStarts, "tables").payload;
       p[4 + little_endian::Load32(p, 0) + 16] = 2;
     },
     "damaged list of tables"},
    {"HostsCutInsideALength",
     [](Entries& e) {
       e.push_back({StateFile::kVhosts, "vhosts", {1, 0}});
     },
     "damaged list of hosts"},
    {"HostsWithAnEmptyName",
     [](Entries& e) {
       e.push_back({StateFile::kVhosts, "vhosts", {0, 0, 0, 0}});
     },
     "damaged list of hosts"},
    {"HostsInPartCutInsideALength",
     [](Entries& e) {
       e.push_back({StateFile::kVhosts, "partial", {1, 0}});
     },
     "damaged list of hosts"},
    {"PageRecordUnderAnotherName", [](Entries& e) { Find(e, StateFile::kPage, "page").name = "pages"; },
     "damaged page record"},
    // The instances' states, which the plug-in reads.
    {"InstanceStateCutShort", [](Entries& e) { Stream(e).resize(Stream(e).size() - 3); }, "cannot be read"},
    {"InstanceStateWithBytesAfterIt",
     [](Entries& e) {
       Stream(e).insert(Stream(e).end(), {1, 4, 0, 0, 0, 1, 0, 0, 0});
     },
     "bytes more than it reads back"},
    {"InstanceStateOfAnotherVersion", [](Entries& e) { Set32(Stream(e), kStreamVersion, 99); },
     "bytes more than it reads back"},
    {"InstanceStateWithMorePairsThanItHolds",
     [](Entries& e) { Set32(Stream(e), kPairCount, little_endian::Load32(Stream(e), kPairCount) + 1); },
     "cannot be read"},
    {"InstanceStateWithANegativePairCount", [](Entries& e) { Set32(Stream(e), kPairCount, 0xffffffffu); },
     "bytes more than it reads back"},
    {"InstanceStateWithAKeyPastItsEnd", [](Entries& e) { Set32(Stream(e), kFirstTextLength, 1u << 20); },
     "cannot be read"},
    {"InstanceStateWithAWrongTag", [](Entries& e) { Stream(e)[kFirstText - 5] = 1; }, "cannot be read"},
    {"InstanceStateWithNegativeHits",
     [](Entries& e) {
       std::vector<unsigned char>& p = Stream(e);
       Set32(p, kFirstText + little_endian::Load32(p, kFirstTextLength) + 5, 0xffffffffu);
     },
     "the state of 0Tarnwell holds a negative count"},
    {"StatusTableStateCutShort",
     [](Entries& e) {
       std::vector<unsigned char>& p = Stream(e, "0Tarnwell[status 400-499]");
       p.resize(p.size() - 1);
     },
     "the state of 0Tarnwell[status 400-499] cannot be read"},
    {"ReferrerTableStateCutShort",
     [](Entries& e) {
       std::vector<unsigned char>& p = Stream(e, "0TarnwellReferrers");
       p.resize(p.size() - 1);
     },
     "the state of 0TarnwellReferrers cannot be read"},
};

// A case by its name, in gtest's messages.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedEntryTest : public ::testing::TestWithParam<DamagedCase> {
 protected:
  ProgramResult Run(const std::vector<std::string>& outputs) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "--referrers", "--status", "4xx", "-j", "2", "--state", dir.Path("state"),
        "-o",       dir.Path("report.html")};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  TempDir dir;
};

TEST_P(DamagedEntryTest, IsRefusedWithWhatIsWrongAndNothingWritten) {
  const DamagedCase& c = GetParam();
  dir.Write("a.log", Log(30));
  const ProgramResult first = Run({});
  ASSERT_EQ(0, first.status) << first.err;
  const std::string bytes = dir.Read("state");
  Entries entries = StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "state");
  c.damage(entries);
  const std::vector<unsigned char> damaged = StateFile::Encode(entries);
  const std::string state(damaged.begin(), damaged.end());
  ASSERT_NE(bytes, state);
  dir.Write("state", state);
  const std::string page = dir.Read("report.html");
  dir.Append("a.log", Log(20, 30));  // new lines, which the run must not count

  const ProgramResult result =
      Run({"--json", dir.Path("r.json"), "--csv", dir.Path("r.csv"), "--metrics", dir.Path("r.prom")});
  EXPECT_EQ(1, result.status) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("state file " + dir.Path("state"))) << result.err;
  EXPECT_NE(std::string::npos, result.err.find(c.said)) << result.err;
  EXPECT_NE(std::string::npos, result.err.find("left unchanged")) << result.err;
  for (const char c : result.err)
    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != '\x7f')) << "a control byte in the message";
  EXPECT_EQ(std::string::npos, result.out.find("report written")) << result.out;
  EXPECT_TRUE(state == dir.Read("state")) << "the state file was changed";
  EXPECT_TRUE(page == dir.Read("report.html")) << "the page was changed";
  for (const char* output : {"r.json", "r.csv", "r.prom", "state.bak"}) EXPECT_FALSE(dir.Exists(output)) << output;
}

INSTANTIATE_TEST_SUITE_P(Entries, DamagedEntryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace
