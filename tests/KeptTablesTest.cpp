// The tables a state keeps, end to end: every run counts each of them,
// whatever options it names, until one is removed with --remove-table; the
// records they count (a window, a crawler choice) are the state's; and a
// run that finds nothing new leaves page and state as they were.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

const char kCrawler[] = "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
const char kPerson[] = "curl/7.88.1";

// One line of the log the tests grow, and what the tables need to know of it.
struct Request {
  std::string host;
  int day;  // of December 2026
  int status;
  std::string url;
  bool crawler;
};

// The `n`-th request of the log: statuses, URLs, hosts, days and agents
// mixed so that every table of the tests has records of its own and some
// that it leaves out.
Request NthRequest(int n) {
  static const int kStatuses[] = {200, 404, 500, 301, 404, 503, 410, 200, 502};
  static const char* const kUrls[] = {"/img/a.png", "/api/x", "/page", "/img/b.gif", "/old"};
  static const char* const kHosts[] = {"a.example", "b.example"};
  return Request{kHosts[n % 2], 21 + (n / 7) % 2, kStatuses[n % 9], kUrls[n % 5], n % 3 == 0};
}

std::string LogLine(const Request& r, int n) {
  char time[40];
  std::snprintf(time, sizeof time, "[%02d/Dec/2026:10:%02d:%02d +0000]", r.day, n / 60 % 60, n % 60);
  return r.host + " 10.0.0.1 - - " + time + " \"GET " + r.url + " HTTP/1.1\" " + std::to_string(r.status) +
         " 12 \"https://ref.example/\" \"" + (r.crawler ? kCrawler : kPerson) + "\"\n";
}

// The fields of a CSV record whose quoted fields hold no line end.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += c;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

typedef std::map<std::string, long> Hits;  // a table's hits by caption

class KeptTablesTest : public ::testing::Test {
 protected:
  // No state and no log: the next case's first run starts them.
  void StartOver() {
    for (const char* name : {"state", "state.bak", "a.log"}) std::remove(dir.Path(name).c_str());
    written_ = 0;
  }

  // Adds the next `count` requests to the log.
  void Grow(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i, ++written_) lines += LogLine(NthRequest(written_), written_);
    dir.Append("a.log", lines);
  }

  // The hits of the log's requests so far that `counted` takes.
  long Expected(const std::function<bool(const Request&)>& counted) const {
    long hits = 0;
    for (int i = 0; i < written_; ++i) hits += NthRequest(i).status > 200 && counted(NthRequest(i));
    return hits;
  }

  ProgramResult Run(std::vector<std::string> args, const std::string& state = "state") {
    args.insert(args.begin(), {"--plugin", TARNWELL_MODULE_PATH, "--top", "all", "--state", dir.Path(state), "-o",
                               dir.Path("report.html"), "--csv", dir.Path("rows.csv")});
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  // Each table of the last run's CSV, by caption, with its hits, in the
  // page's order.
  std::vector<std::pair<std::string, long>> Tables() {
    std::vector<std::pair<std::string, long>> tables;
    std::istringstream csv(dir.Read("rows.csv"));
    std::string line;
    std::getline(csv, line);
    while (std::getline(csv, line)) {
      const std::vector<std::string> fields = CsvFields(line);
      if (fields.size() < 4) continue;
      const std::string& caption = fields[0];
      if (tables.empty() || tables.back().first != caption) tables.emplace_back(caption, 0);
      tables.back().second += std::stol(fields[3]);
    }
    return tables;
  }

  std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (const auto& table : Tables()) captions.push_back(table.first);
    return captions;
  }

  Hits TableHits() {
    Hits hits;
    for (const auto& [caption, n] : Tables()) hits[caption] = n;
    return hits;
  }

  bool StateHolds(const std::string& name, const std::string& state = "state") {
    const std::string bytes = dir.Read(state);
    for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), state)) {
      if (e.kind == StateFile::kInstance && e.name == name) return true;
    }
    return false;
  }

  TempDir dir;
  int written_ = 0;
};

bool Failure(const Request& r) { return r.status >= 400 && r.status <= 599; }

// A table that one run does not name is counted all the same: it holds
// every line of the log, though the run between left its option out.
TEST_F(KeptTablesTest, ATableIsCountedInTheRunsThatDoNotNameIt) {
  const struct {
    std::vector<std::string> option;
    std::string caption;
    std::string keptCaption;  // in a run that does not name it
    std::function<bool(const Request&)> counted;
  } cases[] = {
      {{"--status", "4xx,5xx"}, "Status 4xx,5xx", "Status 400-599", Failure},
      {{"-f", "/img/*"},
       "URLs matching /img/*",
       "URLs matching /img/*",
       [](const Request& r) { return r.url.compare(0, 5, "/img/") == 0; }},
      {{"--by-vhost"}, "Host b.example", "Host b.example", [](const Request& r) { return r.host == "b.example"; }},
      {{"--referrers"},
       "Referrers of broken links (4xx)",
       "Referrers of broken links (4xx)",
       [](const Request& r) { return r.status >= 400 && r.status <= 499; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    StartOver();
    Grow(40);
    ProgramResult r = Run(c.option);
    ASSERT_EQ(0, r.status) << r.err;
    Grow(60);
    ASSERT_EQ(0, (r = Run({})).status) << r.err;
    EXPECT_EQ(Expected(c.counted), TableHits()[c.keptCaption]) << "shown by the run that does not name it";
    Grow(120);
    ASSERT_EQ(0, (r = Run(c.option)).status) << r.err;
    EXPECT_EQ(Expected(c.counted), TableHits()[c.caption]);
    EXPECT_EQ(Expected([](const Request&) { return true; }), TableHits()["All requests"]);
  }
}

// --no-all-table leaves the table of all requests off the page, and it
// still counts every run.
TEST_F(KeptTablesTest, TheTableOfAllRequestsLeftOffThePageStillCounts) {
  Grow(30);
  ProgramResult r = Run({});
  ASSERT_EQ(0, r.status) << r.err;
  Grow(50);
  ASSERT_EQ(0, (r = Run({"--no-all-table", "--status", "5xx"})).status) << r.err;
  const Hits shown = TableHits();
  EXPECT_EQ(0u, shown.count("All requests"));
  EXPECT_EQ(1u, shown.count("Status 5xx"));
  // The state's own tables are enough to show.
  ASSERT_EQ(0, (r = Run({"--no-all-table"})).status) << r.err;
  EXPECT_EQ(std::vector<std::string>{"Status 500-599"}, Captions());
  Grow(20);
  ASSERT_EQ(0, (r = Run({})).status) << r.err;
  EXPECT_EQ(Expected([](const Request&) { return true; }), TableHits()["All requests"]);
  // A new state with no table to show is refused.
  r = Run({"--no-all-table"}, "new.state");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("leaves no table to show")) << r.err;
  EXPECT_FALSE(dir.Exists("new.state"));
}

// A window, or a crawler choice, is the state's: its tables count those
// records in every run, and a run that asks for other records on it is
// refused before it reads anything.
TEST_F(KeptTablesTest, TheRecordsAStatesTablesCountAreTheStates) {
  const struct {
    std::vector<std::string> first;
    std::string caption;
    std::function<bool(const Request&)> counted;
    std::vector<std::string> other;
  } cases[] = {
      {{"--since", "2026-12-22"},
       "All requests (since 2026-12-22 00:00:00 UTC)",
       [](const Request& q) { return q.day >= 22; },
       {"--since", "2026-12-21"}},
      {{"--crawlers", "drop"},
       "All requests (crawlers dropped)",
       [](const Request& q) { return !q.crawler; },
       {"--crawlers", "only"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    StartOver();
    Grow(40);
    ProgramResult r = Run(c.first);
    ASSERT_EQ(0, r.status) << r.err;
    Grow(60);
    ASSERT_EQ(0, (r = Run({})).status) << r.err;
    // The failures' table beside it, of the same records.
    const std::string failures = "Failures (4xx, 5xx)" + c.caption.substr(std::string("All requests").size());
    const auto failed = [&c](const Request& q) { return c.counted(q) && Failure(q); };
    EXPECT_EQ((Hits{{c.caption, Expected(c.counted)}, {failures, Expected(failed)}}), TableHits());
    const std::string state = dir.Read("state");
    Grow(10);
    r = Run(c.other);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.caption.substr(c.caption.find('(') + 1, 8))) << r.err;
    EXPECT_TRUE(state == dir.Read("state")) << "the state is as it was";
    ASSERT_EQ(0, (r = Run(c.first)).status) << r.err;
    EXPECT_EQ((Hits{{c.caption, Expected(c.counted)}, {failures, Expected(failed)}}), TableHits());
  }

  // A state of every record takes no window: its lines would be marked read
  // and never counted in its tables.
  std::remove(dir.Path("state").c_str());
  ASSERT_EQ(0, Run({}).status);
  const std::string state = dir.Read("state");
  Grow(5);
  const ProgramResult windowed = Run({"--until", "2026-12-21"});
  EXPECT_EQ(2, windowed.status);
  EXPECT_NE(std::string::npos, windowed.err.find("--no-state")) << windowed.err;
  EXPECT_TRUE(state == dir.Read("state")) << "the state is as it was";
}

// --remove-table takes a table and its counts out of the state, and says
// so; a run after it no longer counts or shows it, and a name that is no
// table of the state is a usage error that lists those it has.
TEST_F(KeptTablesTest, RemoveTableTakesATableOutOfTheState) {
  Grow(30);
  ProgramResult r = Run({"-f", "/img/*", "--status", "4xx,5xx"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(StateHolds("0Tarnwell/img/*"));
  const long imgHits = TableHits()["URLs matching /img/*"];
  ASSERT_GT(imgHits, 0);

  r = Run({"--remove-table", "No such table"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("\"URLs matching /img/*\"")) << r.err;

  Grow(10);
  ASSERT_EQ(0, (r = Run({"--remove-table", "URLs matching /img/*", "--remove-table", "Status 4xx,5xx"})).status)
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("removed the table \"URLs matching /img/*\"")) << r.err;
  // With the hits its plug-in counted in it: the log grew after that run,
  // but this one read nothing into the table it removed.
  EXPECT_NE(std::string::npos, r.err.find(", with its " + std::to_string(imgHits) + " hit")) << r.err;
  EXPECT_FALSE(StateHolds("0Tarnwell/img/*"));
  EXPECT_FALSE(StateHolds("0Tarnwell[status 400-599]"));
  EXPECT_EQ((Hits{{"All requests", Expected([](const Request&) { return true; })},
                  {"Failures (4xx, 5xx)", Expected(Failure)}}),
            TableHits());

  // Asked for again, it starts anew and says since when.
  ASSERT_EQ(0, (r = Run({"-f", "/img/*"})).status) << r.err;
  EXPECT_EQ(0, TableHits()["URLs matching /img/*"]);
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("run 3 on this state"));
}

// A state that runs before this rule left with tables of two selections
// (a window asked for once on a daily job's state) loads, and a run on it
// is refused until the tables of one of them are removed.
TEST_F(KeptTablesTest, AnOldStateWithTablesOfTwoWindowsIsRefusedUntilOneIsRemoved) {
  Grow(30);
  ASSERT_EQ(0, Run({}).status);
  ASSERT_EQ(0, Run({"--since", "2026-12-22"}, "windowed.state").status);
  // The windowed state's tables, put into the daily one, as runs before did.
  const auto entries = [this](const std::string& name) {
    const std::string bytes = dir.Read(name);
    return StateFile::Decode(std::vector<unsigned char>(bytes.begin(), bytes.end()), name);
  };
  std::vector<StateFile::Entry> mixed = entries("state");
  for (const StateFile::Entry& e : entries("windowed.state")) {
    if (e.kind == StateFile::kInstance) mixed.push_back(e);
  }
  const std::vector<unsigned char> bytes = StateFile::Encode(mixed);
  dir.Write("state", std::string(bytes.begin(), bytes.end()));

  Grow(10);
  ProgramResult r = Run({});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("--remove-table")) << r.err;
  ASSERT_EQ(0, (r = Run({"--remove-table", "All requests (since 2026-12-22 00:00:00 UTC)", "--remove-table",
                         "Failures (4xx, 5xx) (since 2026-12-22 00:00:00 UTC)"}))
                   .status)
      << r.err;
  EXPECT_EQ((Hits{{"All requests", Expected([](const Request&) { return true; })},
                  {"Failures (4xx, 5xx)", Expected(Failure)}}),
            TableHits());
}

// Running the daily job again by hand, with nothing new, leaves the day's
// page as it was, its table of this run's failures too.
TEST_F(KeptTablesTest, ARunWithNothingNewLeavesTheThisRunTableAsItWas) {
  Grow(30);
  ProgramResult r = Run({"--this-run"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_EQ(Expected(Failure), TableHits()["Failures (4xx, 5xx) of this run"]);
  const std::string page = dir.Read("report.html"), state = dir.Read("state");
  ASSERT_EQ(0, (r = Run({"--this-run"})).status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("nothing new")) << r.out;
  EXPECT_EQ(page, dir.Read("report.html"));
  EXPECT_TRUE(state == dir.Read("state")) << "the state is as it was";
}

}  // namespace
