// Servers' states merged into one report (--merge): every table, and the
// history of the failures, adds up per key as one run over all their logs
// counts it, each server is taken once, tables some states lack are told,
// and a state that cannot be read is named. A run's counts written to standard output (--state -) merge
// like a state.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/state/RunTotals.h"
#include "app/state/ServerMarks.h"
#include "app/state/StateFile.h"
#include "app/state/VhostList.h"
#include "app/tally/TableMerge.h"
#include "containers/TableStream.h"
#include "host/Serialize.h"
#include "host/String.h"
#include "tests/ProgramRunner.h"
#include "tests/ReportProbe.h"
#include "tests/TempDir.h"

namespace {

std::string Line(const std::string& host, int status, const std::string& url, int minute) {
  char time[64];
  std::snprintf(time, sizeof time, "[22/Dec/2026:10:%02d:00 +0000]", minute % 60);
  return host + " 10.0.0.1 - - " + time + " \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"https://elsewhere.example/p\" \"agent\"\n";
}

// A server's log: some URLs fail on every server, some on one; its
// counts differ from the others' so that a sum is told from a copy.
std::string ServerLog(int server) {
  std::string log;
  for (int i = 0; i < 40 + 7 * server; ++i) {
    log += Line("www.example", 404, "/gone/" + std::to_string(i % (5 + server)), i);
    log += Line("api.example", 500 + (i % 4), "/api/v" + std::to_string(i % 3), i);
    if (i % (server + 2) == 0) log += Line("www.example", 301, "/moved/" + std::to_string(server), i);
  }
  log += Line("www.example", 403, "/only/on/" + std::to_string(server), 1);
  return log;
}

using Tables = std::map<std::string, HitsByKey>;

// Each table of a state file, by its name, key by key.
Tables TablesOf(const std::string& bytes) {
  Tables tables;
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s")) {
    std::int32_t version = 0;
    if (e.kind == StateFile::kInstance) tables[e.name] = ReadHitsTally(e.payload, e.name, version);
  }
  return tables;
}

RunTotals TotalsOf(const std::string& bytes) {
  return RunTotals::FromEntries(StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s"), "s");
}

// The "tables" part of a JSON report, each table's rows in the order the
// page shows them.
std::string JsonTables(const std::string& json) {
  const std::size_t from = json.find("\"tables\"");
  return json.substr(from, json.find("\"merge\"") - from);
}

// A report without when its tables began: the time their first state
// began them, which a log's pieces counted later have of their own.
std::string WithoutStarts(std::string text) {
  for (const auto& [from, to] : {std::make_pair(std::string("\"since\": {"), std::string("}, ")),
                                 std::make_pair(std::string("<p class=\"tw-since\">"), std::string("</p>\n"))}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      const std::size_t end = text.find(to, at);
      if (end == std::string::npos) break;
      text.erase(at, end + to.size() - at);
    }
  }
  return text;
}

// A report without the time it was made.
std::string WithoutMaking(std::string text) {
  for (const auto& [from, to] : {std::make_pair(std::string("\"generated\": \""), std::string("\"")),
                                 std::make_pair(std::string("<p class=\"tw-generated\">"), std::string("</p>"))}) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.erase(at, text.find(to, at + from.size()) + to.size() - at);
  }
  return text;
}

// `state`'s table `name` with its pairs and then `key` again, with `hits`
// of its own, as no plug-in writes it.
void WithAKeyTwice(const std::string& state, const std::string& name, const std::string& key, int hits) {
  std::vector<StateFile::Entry> entries;
  ASSERT_TRUE(StateFile::Load(state, entries));
  for (StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInstance || e.name != name) continue;
    std::int32_t version = 0;
    const HitsByKey hits0 = ReadHitsTally(e.payload, name, version);
    ASSERT_EQ(1u, hits0.count(key));
    Serialize out;
    out.Write(0, &version, 4);
    table_stream::WriteWord(out, 1);
    table_stream::WriteWord(out, 0);
    table_stream::WriteWord(out, static_cast<std::int32_t>(hits0.size() + 1));
    for (const auto& [k, n] : hits0) {
      String(k.data(), static_cast<int>(k.size())).SaveState(out);
      table_stream::WriteWord(out, static_cast<std::int32_t>(n));
    }
    String(key.data(), static_cast<int>(key.size())).SaveState(out);
    table_stream::WriteWord(out, hits);
    e.payload = out.TakeBytes();
  }
  StateFile::Store(state, entries);
}

class MergeTest : public ::testing::Test {
 protected:
  // The options every table kind needs: referrers, a filter, a status
  // table and a table per host.
  std::vector<std::string> TableOptions() {
    return {"--plugin",   TARNWELL_MODULE_PATH, "--referrers", "-f",    "/api/*", "--status", "5xx",
            "--by-vhost", "--format",           "vhost",       "--top", "all",    "-q"};
  }

  ProgramResult Count(const std::string& state, const std::vector<std::string>& logs,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> args = TableOptions();
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& a : {std::string("-s"), dir.Path(state), std::string("-o"), dir.Path(state + ".html")})
      args.push_back(a);
    for (const std::string& log : logs) args.push_back(dir.Path(log));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  ProgramResult Merge(const std::vector<std::string>& states, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "--merge", "--top", "all", "-q", "-o", dir.Path("merged.html"),
        "--json",   dir.Path("merged.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& state : states) args.push_back(dir.Path(state));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  void WriteServerLogs() {
    for (int s = 1; s <= 3; ++s) dir.Write("s" + std::to_string(s) + ".log", ServerLog(s));
  }

  TempDir dir;
};

TEST_F(MergeTest, ThreeServersMergedCountAsOneRunOverTheirLogsTogether) {
  WriteServerLogs();
  for (int s = 1; s <= 3; ++s) {
    const std::string n = std::to_string(s);
    ASSERT_EQ(0, Count("s" + n + ".state", {"s" + n + ".log"}, {"--host-name", "web" + n}).status);
  }
  ASSERT_EQ(0, Count("together.state", {"s1.log", "s2.log", "s3.log"}).status);
  const ProgramResult merged = Merge({"s1.state", "s2.state", "s3.state"}, {"-s", dir.Path("merged.state")});
  ASSERT_EQ(0, merged.status) << merged.err;

  const Tables together = TablesOf(dir.Read("together.state"));
  EXPECT_EQ(together, TablesOf(dir.Read("merged.state")));
  // Every kind of table is among them, each with its keys.
  EXPECT_GE(together.size(), 7u);
  for (const auto& [name, hits] : together) EXPECT_FALSE(hits.empty()) << name;
  const RunTotals one = TotalsOf(dir.Read("together.state")), all = TotalsOf(dir.Read("merged.state"));
  EXPECT_EQ(one.lines, all.lines);
  EXPECT_EQ(one.records, all.records);
  EXPECT_EQ(one.statusHits, all.statusHits);
  EXPECT_EQ(one.days.days(), all.days.days());
  EXPECT_EQ(one.first, all.first);
  EXPECT_EQ(one.last, all.last);
  // The page names each server.
  const std::string page = dir.Read("merged.html");
  EXPECT_NE(std::string::npos, page.find("Period of the servers' counts")) << "a merge is no run";
  for (const char* server : {"<td>web1</td>", "<td>web2</td>", "<td>web3</td>"})
    EXPECT_NE(std::string::npos, page.find(server)) << server;
}

// A request of a day of December 2026.
std::string DayLine(int day, int status, const std::string& url) {
  char time[64];
  std::snprintf(time, sizeof time, "[%02d/Dec/2026:10:00:00 +0000]", day);
  return "www.example 10.0.0.1 - - " + std::string(time) + " \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"-\" \"agent\"\n";
}

// A server's log over days of December, ending on a day of its own (the
// third server's, the 16th, is the last of all): a pair failing on every
// server from a day of its own, one that went quiet, one that rises over
// two servers, one new on the last day, and one first seen on that day
// on one server but days before on another, which is no new failure.
std::string HistoryLog(int server) {
  std::string log;
  for (int day = 1; day <= 13 + server; ++day) {
    log += DayLine(day, 200, "/ok");
    if (day >= server) log += DayLine(day, 404, "/common");
    if (server < 3 && day >= 3 && day <= 7) log += DayLine(day, 500, "/quiet") + DayLine(day, 500, "/quiet");
    if ((server == 2 && day >= 12) || (server == 3 && day >= 15))
      log += DayLine(day, 404, "/rising") + DayLine(day, 404, "/rising");
  }
  if (server == 1) log += DayLine(10, 410, "/seen-before");
  if (server == 3) log += DayLine(16, 410, "/seen-before") + DayLine(16, 503, "/fresh");
  return log;
}

// The "history" part of a JSON report.
std::string JsonHistory(const std::string& json) {
  const std::size_t from = json.find("\"history\"");
  return json.substr(from, json.find("\"merge\"") - from);
}

// The history's lists on a page, their rows as they are shown.
std::string PageHistoryTables(const std::string& page) {
  std::string tables;
  for (std::size_t at = page.find("tw-history\">"); at != std::string::npos; at = page.find("tw-history\">", at + 1))
    tables += page.substr(at, page.find("</table>", at) - at);
  return tables;
}

// The history's rows of a CSV report.
std::string CsvHistory(const std::string& csv) {
  std::string rows;
  for (std::size_t at = 0, end; at < csv.size(); at = end + 1) {
    end = std::min(csv.find('\n', at), csv.size());
    const std::string line = csv.substr(at, end - at);
    if (line.find(",\"history-") != std::string::npos) rows += line + "\n";
  }
  return rows;
}

// Servers' histories merged are the history of one run over all their
// logs: each pair's first and last seen, its days, the three lists (the
// new ones, for a merge, are those first seen on the last day of all the
// logs, as for a first run), in the JSON, the CSV and on the page; also
// with a state given twice, a merged state merged again, alone or with one
// of its servers, and a server that keeps no history, which is named.
TEST_F(MergeTest, HistoriesMergeToTheHistoryOfOneRunOverAllTheLogs) {
  for (int s = 1; s <= 4; ++s) dir.Write("h" + std::to_string(s) + ".log", HistoryLog(s));
  for (int s = 1; s <= 3; ++s) {
    const std::string n = std::to_string(s);
    ASSERT_EQ(0, Count("h" + n + ".state", {"h" + n + ".log"}, {"--history", "--host-name", "web" + n}).status);
  }
  ASSERT_EQ(0, Count("bare.state", {"h4.log"}, {"--host-name", "web4"}).status);
  ASSERT_EQ(0, Count("one.state", {"h1.log", "h2.log", "h3.log"},
                     {"--history", "--json", dir.Path("one.json"), "--csv", dir.Path("one.csv")})
                   .status);
  const std::string one = JsonHistory(dir.Read("one.json")), oneCsv = CsvHistory(dir.Read("one.csv"));
  const std::string onePage = PageHistoryTables(dir.Read("one.state.html"));
  // Each list has its pairs, and leaves the others out.
  for (const char* list : {"\"new\": {\"count\": 1,", "\"rising\": {\"count\": 1,", "\"quiet\": {\"count\": 1,"})
    EXPECT_NE(std::string::npos, one.find(list)) << list << one;
  EXPECT_NE(std::string::npos, one.find("\"url\": \"/fresh\", \"first_seen\": \"2026-12-16\"")) << one;
  ASSERT_EQ(0, Merge({"h1.state", "h2.state", "h3.state"}, {"-s", dir.Path("merged.state")}).status);

  const std::string lacking =
      "The history of the failures (What changed) is that of web1, web2, web3 only: the "
      "states of web4 hold none";
  const struct {
    std::vector<std::string> states;
    std::string note;  // on the page; empty for none
  } cases[] = {
      {{"h1.state", "h2.state", "h3.state"}, ""},
      {{"h3.state", "h1.state", "h3.state", "h2.state"}, "is given more than once"},
      {{"merged.state"}, ""},
      {{"h2.state", "merged.state"}, "is left out"},
      {{"h1.state", "bare.state", "h2.state", "h3.state"}, lacking},
  };
  for (const auto& c : cases) {
    const std::string given = ::testing::PrintToString(c.states);
    const ProgramResult merged = Merge(c.states, {"-s", dir.Path("again.state"), "--csv", dir.Path("merged.csv")});
    ASSERT_EQ(0, merged.status) << given << merged.err;
    EXPECT_EQ(one, JsonHistory(dir.Read("merged.json"))) << given;
    EXPECT_EQ(oneCsv, CsvHistory(dir.Read("merged.csv"))) << given;
    const std::string page = dir.Read("merged.html");
    EXPECT_EQ(onePage, PageHistoryTables(page)) << given;
    EXPECT_NE(std::string::npos, page.find("the last day of the merged servers&#39; logs")) << given;
    EXPECT_TRUE(c.note.empty() || page.find(c.note) != std::string::npos) << given;
    EXPECT_EQ(c.note == lacking, page.find(lacking) != std::string::npos) << given;
    // The merged state keeps the history, and merges again to it.
    ASSERT_EQ(0, Merge({"again.state"}).status) << given;
    EXPECT_EQ(one, JsonHistory(dir.Read("merged.json"))) << given;
  }
  // A state whose history does not read back is refused by its name.
  const std::string bytes = dir.Read("h1.state");
  std::vector<StateFile::Entry> entries =
      StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s");
  for (StateFile::Entry& e : entries) {
    if (e.name == "0History") e.payload.pop_back();
  }
  const std::vector<unsigned char> damaged = StateFile::Encode(entries);
  dir.Write("damaged.state", std::string(damaged.begin(), damaged.end()));
  const ProgramResult refused = Merge({"damaged.state", "h2.state"});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("state file " + dir.Path("damaged.state") +
                                                ": the history of the failures cannot be merged"))
      << refused.err;
  EXPECT_EQ(1, Merge({"damaged.state", "h2.state"}, {"--skip-damaged"}).status);
  EXPECT_NE(std::string::npos, dir.Read("merged.html").find("Not merged: state file " + dir.Path("damaged.state")));
  // A merge alerts and sums up what changed; --no-history leaves it out.
  const ProgramResult alerted = Merge({"merged.state"}, {"--alert", "new-5xx", "--summary", dir.Path("summary.txt")});
  EXPECT_EQ(3, alerted.status) << alerted.err;
  EXPECT_NE(std::string::npos, dir.Read("summary.txt").find("\n  503 /fresh: 1 hit")) << dir.Read("summary.txt");
  const ProgramResult none = Merge({"bare.state"}, {"--alert", "new"});
  EXPECT_EQ(0, none.status);
  EXPECT_NE(std::string::npos, none.err.find("--alert: no state merged holds a history of the failures")) << none.err;
  // Yesterday's summary is replaced, never left to be mailed as today's.
  const ProgramResult unsummed = Merge({"bare.state"}, {"--summary", dir.Path("summary.txt")});
  EXPECT_EQ(0, unsummed.status) << unsummed.err;
  EXPECT_EQ(std::string::npos, dir.Read("summary.txt").find("/fresh")) << dir.Read("summary.txt");
  EXPECT_NE(std::string::npos, dir.Read("summary.txt").find("no state merged holds a history of the failures"));
  ASSERT_EQ(0, Merge({"merged.state"}, {"--no-history"}).status);
  EXPECT_NE(std::string::npos, dir.Read("merged.json").find("\"history\": null"));
  EXPECT_NE(std::string::npos,
            dir.Read("merged.html").find("The history of the failures of web1+web2+web3 is left out"));
}

// A merge drops the pairs not seen for --history-days, as a run does, and
// only those: a server's longer history stays whole under a merge's as long.
TEST_F(MergeTest, AMergesHistoryDaysBoundItsHistoryAsARunsDo) {
  dir.Write("k.log", "www.example 10.0.0.1 - - [01/Jan/2025:10:00:00 +0000] \"GET /old HTTP/1.1\" 404 5 \"-\" \"a\"\n" +
                         DayLine(22, 404, "/new"));
  ASSERT_EQ(0, Count("k.state", {"k.log"}, {"--history", "--history-days", "1000", "--host-name", "k"}).status);
  const struct {
    std::vector<std::string> options;
    const char* kept;
  } cases[] = {
      {{}, "\"pairs\": 1, \"dropped\": 1,"},
      {{"--history-days", "1000"}, "\"pairs\": 2, \"dropped\": 0,"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-s", dir.Path("merged.state")});
    ASSERT_EQ(0, Merge({"k.state"}, options).status);
    EXPECT_NE(std::string::npos, dir.Read("merged.json").find(c.kept)) << c.kept;
    ASSERT_EQ(0, Merge({"merged.state"}, c.options).status);
    EXPECT_NE(std::string::npos, dir.Read("merged.json").find(c.kept)) << "merged again: " << c.kept;
  }
}

TEST_F(MergeTest, AStateGivenTwiceOrTwoDaysCopiesOfItCountOnce) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}).status);
  dir.Write("yesterday.state", dir.Read("s1.state"));
  dir.Write("s1.log", ServerLog(1) + ServerLog(1));  // the next day's lines
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  ASSERT_EQ(0, Merge({"s1.state", "s2.state"}, {"-s", dir.Path("once.state")}).status);
  const std::string once = dir.Read("merged.json");

  for (const std::vector<std::string>& given :
       std::vector<std::vector<std::string>>{{"s1.state", "s1.state", "s2.state"},
                                             {"yesterday.state", "s1.state", "s2.state"},
                                             {"s1.state", "s2.state", "yesterday.state", "s2.state"},
                                             {"once.state", "s1.state", "yesterday.state"},
                                             {"s2.state", "once.state"}}) {
    const ProgramResult merged = Merge(given, {"-s", dir.Path("again.state")});
    ASSERT_EQ(0, merged.status) << given[0] << ": " << merged.err;
    EXPECT_EQ(JsonTables(once), JsonTables(dir.Read("merged.json"))) << given[0] << ", " << given[1];
    EXPECT_EQ(TablesOf(dir.Read("once.state")), TablesOf(dir.Read("again.state")));
    const std::string page = dir.Read("merged.html");
    EXPECT_TRUE(page.find("is left out") != std::string::npos ||
                page.find("is given more than once: its counts are taken once") != std::string::npos)
        << given[0];
  }
}

TEST_F(MergeTest, ATableSomeStatesLackIsNamedWithTheServersThatHaveIt) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}, {"--host-name", "web1", "-f", "/gone/*"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  ASSERT_EQ(0, Merge({"s1.state", "s2.state"}, {"-s", dir.Path("merged.state")}).status);
  const std::string page = dir.Read("merged.html");
  EXPECT_NE(std::string::npos, page.find("The table &quot;URLs matching /gone/*&quot; is in the states of web1 only"))
      << page.substr(0, 4000);
  const Tables one = TablesOf(dir.Read("s1.state")), merged = TablesOf(dir.Read("merged.state"));
  EXPECT_EQ(one.at("0Tarnwell/gone/*"), merged.at("0Tarnwell/gone/*"));
  EXPECT_NE(one.at("0Tarnwell"), merged.at("0Tarnwell"));
}

TEST_F(MergeTest, ADamagedOrForeignStateIsRefusedByNameAndTheOthersMergedOnlyWhenAsked) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}, {"--host-name", "web1"}).status);
  std::string damaged = dir.Read("s1.state");
  damaged[damaged.size() / 2] ^= 0x20;
  dir.Write("damaged.state", damaged);
  dir.Write("foreign.state", "not a state\n");
  for (const char* bad : {"damaged.state", "foreign.state", "missing.state"}) {
    const ProgramResult refused = Merge({"s1.state", bad});
    EXPECT_EQ(1, refused.status) << bad;
    EXPECT_NE(std::string::npos, refused.err.find(dir.Path(bad))) << refused.err;
    EXPECT_FALSE(dir.Exists("merged.html")) << bad;
    const ProgramResult skipped = Merge({"s1.state", bad}, {"--skip-damaged"});
    EXPECT_EQ(1, skipped.status) << bad;
    EXPECT_NE(std::string::npos, skipped.err.find(dir.Path(bad))) << skipped.err;
    EXPECT_NE(std::string::npos, dir.Read("merged.html").find("Not merged: state file " + dir.Path(bad)));
    std::remove(dir.Path("merged.html").c_str());
  }
  EXPECT_EQ(damaged, dir.Read("damaged.state"));
}

TEST_F(MergeTest, ByServerNamesTheServersEachFailingUrlFailsOnWithTheirHits) {
  dir.Write("a.log", Line("h", 404, "/x", 1) + Line("h", 404, "/x", 2) + Line("h", 500, "/y", 3));
  dir.Write("b.log", Line("h", 404, "/x", 1) + Line("h", 302, "/z", 2));
  ASSERT_EQ(0, Count("a.state", {"a.log"}, {"--host-name", "alpha"}).status);
  ASSERT_EQ(0, Count("b.state", {"b.log"}, {"--host-name", "beta"}).status);
  ASSERT_EQ(0, Merge({"a.state", "b.state"}, {"--by-server"}).status);
  const std::string page = dir.Read("merged.html");
  const std::string table = page.substr(page.find("Failing URLs by server"));
  EXPECT_NE(std::string::npos, table.find("<tr><td>404</td><td>/x</td><td>3</td><td>alpha 2, beta 1</td></tr>"));
  EXPECT_NE(std::string::npos, table.find("<tr><td>500</td><td>/y</td><td>1</td><td>alpha 1</td></tr>"));
  EXPECT_EQ(std::string::npos, table.substr(0, table.find("</table>")).find("/z")) << "a redirect is no failure";
}

// A merge on any number of threads writes the same state, CSV, JSON and
// page. A key that a state's table holds twice (no plug-in writes one; a
// tool may) counts with its last count, as the plug-in reading that state
// keeps it, never with the sum of both: in the merged tables and in each
// server's hits.
TEST_F(MergeTest, AMergeIsTheSameOnAnyThreadsAndAKeyAStateHoldsTwiceCountsItsLastCount) {
  WriteServerLogs();
  for (int s = 1; s <= 3; ++s) {
    const std::string n = std::to_string(s);
    ASSERT_EQ(0, Count("s" + n + ".state", {"s" + n + ".log"}, {"--host-name", "web" + n}).status);
  }
  const std::string key = "404\t/gone/1";
  const std::uint64_t others =
      TablesOf(dir.Read("s1.state")).at("0Tarnwell").at(key) + TablesOf(dir.Read("s3.state")).at("0Tarnwell").at(key);
  WithAKeyTwice(dir.Path("s2.state"), "0Tarnwell", key, 900);
  std::string first[4];
  for (const char* threads : {"1", "2", "7"}) {
    const ProgramResult merged =
        Merge({"s1.state", "s2.state", "s3.state"},
              {"-j", threads, "--by-server", "-s", dir.Path("merged.state"), "--csv", dir.Path("merged.csv")});
    ASSERT_EQ(0, merged.status) << merged.err;
    const std::string made[4] = {dir.Read("merged.state"), dir.Read("merged.csv"),
                                 WithoutMaking(dir.Read("merged.json")), WithoutMaking(dir.Read("merged.html"))};
    for (int i = 0; i < 4; ++i) {
      if (first[i].empty()) first[i] = made[i];
      EXPECT_EQ(first[i], made[i]) << "output " << i << " on " << threads << " threads";
    }
    EXPECT_EQ(900 + others, TablesOf(made[0]).at("0Tarnwell").at(key)) << threads << " threads";
    EXPECT_NE(std::string::npos,
              made[3].find("<td>/gone/1</td><td>" + std::to_string(900 + others) + "</td><td>web2 900,"))
        << threads << " threads";
  }
}

// The counts of pieces of a log, each counted on its own and written to
// standard output, merge to exactly what one merge of the whole log's
// counts shows, and to the tables of one run over it.
TEST_F(MergeTest, PiecesOfALogCountedApartMergeToTheWholeLogsCounts) {
  std::string whole;
  for (int s = 1; s <= 3; ++s) whole += ServerLog(s);
  dir.Write("whole.log", whole);
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (int p = 0; p < 4; ++p) {
    const std::size_t end = p == 3 ? whole.size() : whole.find('\n', whole.size() * (p + 1) / 4) + 1;
    dir.Write("piece" + std::to_string(p) + ".log", whole.substr(at, end - at));
    at = end;
  }
  const auto countToStandardOutput = [this](const std::string& log, const std::string& name) {
    std::vector<std::string> args = TableOptions();
    for (const std::string& a :
         {std::string("-s"), std::string("-"), std::string("--host-name"), name, std::string("-")})
      args.push_back(a);
    const ProgramResult counted = RunProgram(TARNWELL_BIN, args, dir.path(), dir.Path(log));
    EXPECT_EQ(0, counted.status) << counted.err;
    dir.Write(name + ".state", counted.out);
    return name + ".state";
  };
  for (int p = 0; p < 4; ++p)
    pieces.push_back(countToStandardOutput("piece" + std::to_string(p) + ".log", "p" + std::to_string(p)));
  ASSERT_EQ(0, Merge({countToStandardOutput("whole.log", "whole")}, {"-s", dir.Path("one.state")}).status);
  const std::string onePage = dir.Read("merged.html"), oneJson = dir.Read("merged.json");
  ASSERT_EQ(0, Merge(pieces, {"-s", dir.Path("many.state")}).status);
  const std::string manyPage = dir.Read("merged.html");
  EXPECT_EQ(WithoutStarts(JsonTables(oneJson)), WithoutStarts(JsonTables(dir.Read("merged.json"))));
  EXPECT_EQ(WithoutStarts(onePage.substr(onePage.find("<section"))),
            WithoutStarts(manyPage.substr(manyPage.find("<section"))));
  EXPECT_EQ(TablesOf(dir.Read("one.state")), TablesOf(dir.Read("many.state")));
  ASSERT_EQ(0, Count("run.state", {"whole.log"}).status);
  EXPECT_EQ(TablesOf(dir.Read("run.state")), TablesOf(dir.Read("many.state")));
}

TEST_F(MergeTest, ARunRefusesAMergedStateAndStandardOutputTakesOneOfStateAndPage) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}, {"--host-name", "web1"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  ASSERT_EQ(0, Merge({"s1.state", "s2.state"}, {"-s", dir.Path("merged.state")}).status);
  const std::string before = dir.Read("merged.state");
  const ProgramResult run = Count("merged.state", {"s3.log"});
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("merged counts of 2 servers")) << run.err;
  EXPECT_EQ(before, dir.Read("merged.state"));
  // Counts without read points, of one server: its state merged alone, or
  // a run's written to standard output. A run over the same log would
  // count its lines twice.
  ASSERT_EQ(0, Merge({"s1.state"}, {"-s", dir.Path("one.state")}).status);
  std::vector<std::string> piece = TableOptions();
  for (const std::string& a : {std::string("-s"), std::string("-"), dir.Path("s1.log")}) piece.push_back(a);
  const ProgramResult counted = RunProgram(TARNWELL_BIN, piece, dir.path());
  ASSERT_EQ(0, counted.status) << counted.err;
  dir.Write("piece.state", counted.out);
  for (const char* countsOnly : {"one.state", "piece.state"}) {
    const std::string bytes = dir.Read(countsOnly);
    const ProgramResult again = Count(countsOnly, {"s1.log"});
    EXPECT_EQ(1, again.status) << countsOnly;
    EXPECT_NE(std::string::npos, again.err.find("holds counts without the logs' read points")) << again.err;
    EXPECT_EQ(bytes, dir.Read(countsOnly)) << countsOnly;
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-s", "-", "-o", "-", dir.Path("s1.log")},
                                             {"-s", "-", "--summary", "-", dir.Path("s1.log")},
                                             {"-s", "-", "--follow", "5", dir.Path("s1.log")},
                                             {"--merge", "--follow", "5", dir.Path("s1.state")},
                                             {"--by-server", dir.Path("s1.log")}}) {
    EXPECT_EQ(2, RunProgram(TARNWELL_BIN, args, dir.path()).status) << args[0] << " " << args[2];
  }
}

// The page says up to when each server counted, and flags a state written
// more than a day before the newest.
TEST_F(MergeTest, AStateOlderThanTheNewestByMoreThanADayIsFlagged) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}, {"--host-name", "web1"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  const std::string bytes = dir.Read("s1.state");
  for (const std::int64_t back : {std::int64_t(86400) - 60, std::int64_t(86400) + 60}) {
    std::vector<StateFile::Entry> entries =
        StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s");
    for (StateFile::Entry& e : entries) {
      if (e.kind != StateFile::kServer) continue;
      std::vector<ServerMark> marks = ServerMark::FromEntries({e}, "s");
      marks[0].writtenAt -= back;
      e = marks[0].ToEntry();
    }
    const std::vector<unsigned char> aged = StateFile::Encode(entries);
    dir.Write("aged.state", std::string(aged.begin(), aged.end()));
    ASSERT_EQ(0, Merge({"aged.state", "s2.state"}).status);
    const std::string page = dir.Read("merged.html");
    const std::string web1 = page.substr(page.find("<tr><td>web1</td>"));
    EXPECT_EQ(back > 86400, web1.find("older than the newest state by more than a day") < web1.find("</tr>")) << back;
    EXPECT_EQ(std::string::npos, page.substr(page.find("<tr><td>web2</td>")).find("older than the newest"));
    // Up to when each counted: its latest request.
    EXPECT_NE(std::string::npos, web1.substr(0, web1.find("</tr>")).find("2026-12-22 10:"));
  }
}

// A state of the format before servers were named merges under its path,
// and its next run names it by this machine's host name.
TEST_F(MergeTest, AStateOfTheFormatBeforeMarksIsItsOwnServerUntilItsNextRun) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  const std::string bytes = dir.Read("s1.state");
  std::vector<StateFile::Entry> older;
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s"))
    if (e.kind != StateFile::kServer) older.push_back(e);
  const std::vector<unsigned char> v5 = StateFile::Encode(older, 5);
  dir.Write("old.state", std::string(v5.begin(), v5.end()));
  ASSERT_EQ(0, Merge({"old.state", "s2.state"}, {"-s", dir.Path("merged.state")}).status);
  const std::string page = dir.Read("merged.html");
  EXPECT_NE(std::string::npos, page.find("<tr><td>" + dir.Path("old.state") + "</td>")) << page.substr(0, 3000);
  EXPECT_NE(std::string::npos, page.find("not known (an older state format)"));
  EXPECT_EQ(TablesOf(bytes).at("0Tarnwell"), TablesOf(dir.Read("old.state")).at("0Tarnwell"));
  dir.Write("s1.log", ServerLog(1) + ServerLog(2));
  ASSERT_EQ(0, Count("old.state", {"s1.log"}).status);
  ASSERT_EQ(0, Merge({"old.state"}).status);
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof host - 1));
  EXPECT_NE(std::string::npos, dir.Read("merged.html").find("<tr><td>" + std::string(host) + "</td>"));
}

TEST_F(MergeTest, AMergedStateThatWouldReplaceAStateMergedIsRefused) {
  WriteServerLogs();
  ASSERT_EQ(0, Count("s1.state", {"s1.log"}, {"--host-name", "web1"}).status);
  ASSERT_EQ(0, Count("s2.state", {"s2.log"}, {"--host-name", "web2"}).status);
  dir.Write("old.state.bak", dir.Read("s2.state"));
  ASSERT_EQ(0, symlink("s1.state", dir.Path("link.state").c_str()));
  const std::string before = dir.Read("s1.state");
  for (const std::pair<const char*, const char*>& given :
       {std::make_pair("s1.state", "s1.state"), std::make_pair("link.state", "s1.state"),
        std::make_pair("old.state", "old.state.bak")}) {
    const ProgramResult refused = Merge({"s2.state", given.second}, {"-s", dir.Path(given.first)});
    EXPECT_EQ(2, refused.status) << given.first;
    EXPECT_NE(std::string::npos, refused.err.find("is the same file as the input")) << refused.err;
  }
  EXPECT_EQ(before, dir.Read("s1.state"));
  EXPECT_EQ(dir.Read("s2.state"), dir.Read("old.state.bak"));
  EXPECT_FALSE(dir.Exists("merged.html"));
}

// With --by-server the CSV has a record for each failing URL and server
// it fails on, that server's hits, under the table id "by-server"; a merge
// without it has none.
TEST_F(MergeTest, ByServerRowsAreInTheCsvUnderATableIdOfTheirOwn) {
  dir.Write("a.log", Line("h", 404, "/x", 1) + Line("h", 404, "/x", 2) + Line("h", 500, "/y", 3));
  dir.Write("b.log", Line("h", 404, "/x", 1) + Line("h", 302, "/z", 2));
  ASSERT_EQ(0, Count("a.state", {"a.log"}, {"--host-name", "alpha"}).status);
  ASSERT_EQ(0, Count("b.state", {"b.log"}, {"--host-name", "=beta"}).status);
  for (const bool byServer : {true, false}) {
    std::vector<std::string> options = {"--csv", dir.Path("merged.csv")};
    if (byServer) options.push_back("--by-server");
    ASSERT_EQ(0, Merge({"a.state", "b.state"}, options).status);
    std::vector<std::vector<std::string>> rows;
    for (const std::vector<std::string>& record : report_probe::ReadCsv(dir.Read("merged.csv"))) {
      ASSERT_EQ(7u, record.size());
      if (record[6] == "by-server") rows.push_back(record);
    }
    const std::vector<std::vector<std::string>> expected = {{"alpha", "404", "/x", "2", "", "", "by-server"},
                                                            {"%3Dbeta", "404", "/x", "1", "", "", "by-server"},
                                                            {"alpha", "500", "/y", "1", "", "", "by-server"}};
    EXPECT_EQ(byServer ? expected : std::vector<std::vector<std::string>>{}, rows) << dir.Read("merged.csv");
  }
}

// A host that has a table of its own in one state and is among the other
// hosts of another (whose first --max-vhosts hosts were others) has part
// of its hits in "Other hosts", where no host's are told apart: the page
// says so of it, under its table too, and so does the merge of that merge.
TEST_F(MergeTest, AHostAmongTheOtherHostsOfAStateIsToldToLackTheHitsCountedThere) {
  const auto log = [](const std::vector<std::string>& hosts) {
    std::string text;
    for (std::size_t i = 0; i < hosts.size(); ++i) text += Line(hosts[i], 404, "/x", static_cast<int>(i));
    return text;
  };
  dir.Write("a.log", log({"one.example", "two.example", "three.example", "two.example"}));
  dir.Write("b.log", log({"one.example", "three.example", "two.example", "four.example"}));
  dir.Write("c.log", log({"one.example", "five.example"}));
  ASSERT_EQ(0, Count("a.state", {"a.log"}, {"--host-name", "alpha", "--max-vhosts", "2"}).status);
  ASSERT_EQ(0, Count("b.state", {"b.log"}, {"--host-name", "beta", "--max-vhosts", "2"}).status);
  ASSERT_EQ(0, Count("c.state", {"c.log"}, {"--host-name", "gamma", "--max-vhosts", "2"}).status);
  const auto lacks = [](const std::string& host, const std::string& servers) {
    return "The table &quot;Host " + host + "&quot; may lack some of its hits: those counted in the states of " +
           servers + " are in &quot;Other hosts&quot;, where no host&#39;s hits are told apart";
  };
  ASSERT_EQ(0, Merge({"a.state", "b.state", "c.state"}, {"-s", dir.Path("abc.state")}).status);
  // Its list of hosts has every host with a table of its own, as a build
  // that knows no hosts in part reads it; those in part are a list apart.
  const std::string bytes = dir.Read("abc.state");
  const std::vector<StateFile::Entry> entries =
      StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s");
  EXPECT_EQ((std::vector<std::string>{"one.example", "two.example", "three.example", "five.example"}),
            VhostListFromEntries(entries, "s"));
  EXPECT_EQ((std::vector<std::string>{"two.example", "three.example", "five.example"}),
            PartialVhostsFromEntries(entries, "s"));
  // Each host in part, with the servers that have other hosts and no
  // table of its own; those of the merged state are its servers'.
  const std::vector<std::pair<std::string, std::string>> split = {
      {"two.example", "beta"}, {"three.example", "alpha"}, {"five.example", "alpha, beta"}};
  for (const std::vector<std::string>& states :
       std::vector<std::vector<std::string>>{{"a.state", "b.state", "c.state"}, {"abc.state"}}) {
    ASSERT_EQ(0, Merge(states).status);
    const std::string page = dir.Read("merged.html");
    for (const auto& [host, servers] : split) {
      const std::string note = lacks(host, states.size() > 1 ? servers : "alpha+beta+gamma");
      EXPECT_NE(std::string::npos, page.find("<p class=\"tw-note-left\">" + note)) << states[0] << page.substr(0, 5000);
      // Under the host's table too.
      const std::size_t table = page.find("<caption>Host " + host + "</caption>");
      ASSERT_NE(std::string::npos, table) << host;
      const std::string part = page.substr(table, page.find("</section>", table) - table);
      EXPECT_NE(std::string::npos, part.find("may lack some of its hits")) << states[0] << part;
    }
    EXPECT_EQ(std::string::npos, page.find("Host one.example&quot; may lack")) << "a host whole in every state";
    EXPECT_NE(std::string::npos, dir.Read("merged.json").find("may lack some of its hits"));
  }
}

// The requests read outside --since/--until of each state's runs add up
// in a merge, as one run over all the logs tells them, on the page, in
// the JSON and in the metrics, and again when the merge is merged again.
TEST_F(MergeTest, TheRequestsReadOutsideAWindowAddUpInAMerge) {
  const auto log = [](int inside, int outside) {
    std::string text;
    for (int i = 0; i < outside; ++i) {
      std::string early = Line("h", 404, "/early", i);
      text += early.replace(early.find("[22/"), 3, "[21");
    }
    for (int i = 0; i < inside; ++i) text += Line("h", 404, "/x", i);
    return text;
  };
  dir.Write("a.log", log(3, 4));
  dir.Write("b.log", log(2, 5));
  const std::vector<std::string> window = {"--since", "2026-12-22"};
  std::vector<std::string> a = window, b = window;
  a.insert(a.end(), {"--host-name", "alpha"});
  b.insert(b.end(), {"--host-name", "beta"});
  ASSERT_EQ(0, Count("a.state", {"a.log"}, a).status);
  dir.Write("a.log", log(3, 4) + log(1, 6));  // a second run reads on
  ASSERT_EQ(0, Count("a.state", {"a.log"}, a).status);
  ASSERT_EQ(0, Count("b.state", {"b.log"}, b).status);
  std::vector<std::string> one = window;
  one.insert(one.end(), {"--json", dir.Path("one.json")});
  dir.Write("all.log", dir.Read("a.log") + dir.Read("b.log"));
  ASSERT_EQ(0, Count("one.state", {"all.log"}, one).status);
  ASSERT_NE(std::string::npos, dir.Read("one.json").find("\"requests_outside_window\": 15,")) << "the case";
  ASSERT_EQ(0, Merge({"a.state", "b.state"}, {"-s", dir.Path("ab.state")}).status);
  for (const std::vector<std::string>& states :
       std::vector<std::vector<std::string>>{{"a.state", "b.state"}, {"ab.state"}}) {
    ASSERT_EQ(0, Merge(states, {"--metrics", dir.Path("merged.prom")}).status);
    EXPECT_NE(std::string::npos, dir.Read("merged.json").find("\"requests_outside_window\": 15,")) << states[0];
    EXPECT_NE(std::string::npos, dir.Read("merged.html").find("Requests outside --since/--until</dt><dd>15<"))
        << states[0];
    EXPECT_NE(std::string::npos, dir.Read("merged.prom").find("\ntarnwell_run_requests_outside_window 15\n"))
        << states[0];
  }
  // A state that read none outside keeps the totals' eight fields, which
  // every build of its format reads.
  ASSERT_EQ(0, Count("plain.state", {"b.log"}).status);
  const std::string bytes = dir.Read("plain.state");
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), "s")) {
    EXPECT_TRUE(e.kind != StateFile::kTotals || e.payload.size() == 64u) << e.payload.size();
  }
}

// A merged state keeps no server's hits of its own: given to a merge with
// --by-server, its hits are its servers' together, and the page says so.
TEST_F(MergeTest, AMergedStateGivenWithByServerIsToldAsItsServersTogether) {
  dir.Write("a.log", Line("h", 404, "/x", 1) + Line("h", 404, "/x", 2));
  dir.Write("b.log", Line("h", 404, "/x", 1));
  dir.Write("c.log", Line("h", 404, "/x", 3));
  ASSERT_EQ(0, Count("a.state", {"a.log"}, {"--host-name", "alpha"}).status);
  ASSERT_EQ(0, Count("b.state", {"b.log"}, {"--host-name", "beta"}).status);
  ASSERT_EQ(0, Count("c.state", {"c.log"}, {"--host-name", "gamma"}).status);
  ASSERT_EQ(0, Merge({"a.state", "b.state"}, {"-s", dir.Path("ab.state")}).status);
  const std::string together =
      "In &quot;Failing URLs by server&quot;, alpha+beta is the hits of those servers "
      "together: the merged state " +
      dir.Path("ab.state") + " keeps no server&#39;s hits apart";
  ASSERT_EQ(0, Merge({"ab.state", "c.state"}, {"--by-server"}).status);
  const std::string page = dir.Read("merged.html");
  EXPECT_NE(std::string::npos, page.find("<td>404</td><td>/x</td><td>4</td><td>alpha+beta 3, gamma 1</td>"));
  EXPECT_NE(std::string::npos, page.find(together)) << page.substr(0, 5000);
  ASSERT_EQ(0, Merge({"a.state", "b.state", "c.state"}, {"--by-server"}).status);
  EXPECT_EQ(std::string::npos, dir.Read("merged.html").find("is the hits of those servers together"));
  ASSERT_EQ(0, Merge({"ab.state", "c.state"}).status);
  EXPECT_EQ(std::string::npos, dir.Read("merged.html").find("is the hits of those servers together"))
      << "no table by server";
}

}  // namespace
