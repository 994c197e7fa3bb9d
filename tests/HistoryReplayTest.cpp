// The history of the failures replayed: a log of four days, read by two
// runs (the first three days, then the fourth), gives the lists and each
// pair's first and last day that a count of the log itself gives, with
// the log grown in place or rotated between the runs, and at 1 and 4
// threads.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

// A day of the log: its date as the log writes it and as the JSON does,
// and its number from 1970-01-01.
struct Day {
  const char* logged;
  const char* date;
  std::int64_t number;
};
// Gaps between them, so that a pair can rise and another go quiet.
const Day kDays[] = {{"24/Nov/2026", "2026-11-24", 20416},
                     {"30/Nov/2026", "2026-11-30", 20422},
                     {"03/Dec/2026", "2026-12-03", 20425},
                     {"09/Dec/2026", "2026-12-09", 20431}};

struct Hit {
  int day;  // of kDays
  int status;
  std::string url;
};

using Key = std::pair<int, std::string>;

// A pair's days, counted from the hits themselves.
struct Counted {
  std::int64_t first = 0, last = 0;
  std::uint64_t hits = 0;
  std::map<std::int64_t, std::uint64_t> byDay;
};

// Hits over the four days: some pairs on every day, some only early
// (gone quiet), some only late (new, rising), and requests that do not fail.
std::vector<Hit> Hits() {
  std::vector<Hit> hits;
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const int statuses[] = {404, 500, 503, 410, 200, 301};
  for (int day = 0; day < 4; ++day) {
    for (int i = 0; i < 120; ++i) {
      const int status = statuses[next(6)];
      const int offsets[] = {0, 4, 6, 8};
      const int url = static_cast<int>(next(4)) + offsets[day];
      hits.push_back({day, status, "/u" + std::to_string(url)});
    }
  }
  return hits;
}

std::string LineOf(const Hit& h, int second) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
  return "10.0.0.1 - - [" + std::string(kDays[h.day].logged) + ":" + time + " +0000] \"GET " + h.url + " HTTP/1.1\" " +
         std::to_string(h.status) + " 5\n";
}

std::string LogOf(const std::vector<Hit>& hits, int fromDay, int toDay) {
  std::string log;
  int second = 0;
  for (const Hit& h : hits) {
    if (h.day >= fromDay && h.day <= toDay) log += LineOf(h, second++);
  }
  return log;
}

std::map<Key, Counted> Count(const std::vector<Hit>& hits, int toDay) {
  std::map<Key, Counted> pairs;
  for (const Hit& h : hits) {
    if (h.day > toDay || h.status < 400) continue;
    Counted& c = pairs[{h.status, h.url}];
    const std::int64_t d = kDays[h.day].number;
    if (c.hits == 0 || d < c.first) c.first = d;
    if (c.hits == 0 || d > c.last) c.last = d;
    ++c.hits;
    ++c.byDay[d];
  }
  return pairs;
}

std::uint64_t Between(const Counted& c, std::int64_t from, std::int64_t to) {
  std::uint64_t sum = 0;
  for (const auto& [day, n] : c.byDay) sum += day >= from && day <= to ? n : 0;
  return sum;
}

// The three lists as the log itself gives them, up to `toDay`, the new
// ones being those first seen on `newFrom` or later.
std::map<std::string, std::set<Key>> ExpectedLists(const std::vector<Hit>& hits, int toDay, int newFrom) {
  const std::int64_t now = kDays[toDay].number;
  std::map<std::string, std::set<Key>> lists = {{"new", {}}, {"rising", {}}, {"quiet", {}}};
  for (const auto& [key, c] : Count(hits, toDay)) {
    const std::uint64_t week = Between(c, now - 6, now), before = Between(c, now - 13, now - 7);
    if (c.first >= kDays[newFrom].number) lists["new"].insert(key);
    if (week >= 5 && week >= 2 * before) lists["rising"].insert(key);
    if (week == 0 && before >= 5) lists["quiet"].insert(key);
  }
  return lists;
}

std::string Text(simdjson::dom::element e) { return std::string(std::string_view(e)); }

enum class Between_ { kGrown, kRotated };

class HistoryReplayTest : public ::testing::TestWithParam<std::tuple<Between_, int>> {
 protected:
  simdjson::dom::element Run(const std::vector<std::string>& logs) {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "-q", "--history",
                                     "-s",       dir.Path("state"),    "-o", dir.Path("r.html"),
                                     "--json",   dir.Path("r.json"),   "-j", std::to_string(std::get<1>(GetParam()))};
    for (const std::string& log : logs) args.push_back(dir.Path(log));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    simdjson::dom::element doc;
    EXPECT_EQ(simdjson::SUCCESS, parsers.emplace_back().load(dir.Path("r.json")).get(doc)) << dir.Read("r.json");
    return doc["history"];
  }

  // The lists and every pair's days in `history` are those of the log up
  // to `toDay`.
  void ExpectCounted(simdjson::dom::element history, const std::vector<Hit>& hits, int toDay, int newFrom) {
    EXPECT_EQ(kDays[toDay].date, Text(history["now"]));
    for (const auto& [name, expected] : ExpectedLists(hits, toDay, newFrom)) {
      std::set<Key> listed;
      for (simdjson::dom::element row : history[name]["rows"].get_array()) {
        listed.insert({static_cast<int>(int64_t(row["status"])), Text(row["url"])});
      }
      EXPECT_EQ(expected, listed) << name << " up to " << kDays[toDay].date;
      EXPECT_EQ(expected.size(), uint64_t(history[name]["count"])) << name;
    }
    std::map<Key, Counted> counted = Count(hits, toDay);
    std::size_t entries = 0;
    for (simdjson::dom::element e : history["entries"].get_array()) {
      ++entries;
      const Key key{static_cast<int>(int64_t(e["status"])), Text(e["url"])};
      ASSERT_EQ(1u, counted.count(key)) << key.second;
      const Counted& c = counted[key];
      std::map<std::string, Day> byDate;
      for (const Day& d : kDays) byDate[d.date] = d;
      EXPECT_EQ(c.first, byDate[Text(e["first_seen"])].number) << key.second;
      EXPECT_EQ(c.last, byDate[Text(e["last_seen"])].number) << key.second;
      EXPECT_EQ(c.hits, uint64_t(e["hits"])) << key.second;
    }
    EXPECT_EQ(counted.size(), entries);
  }

  TempDir dir;
  std::deque<simdjson::dom::parser> parsers;  // each keeps its document, where it is
};

TEST_P(HistoryReplayTest, ThreeDaysThenTheFourthGiveWhatTheLogCounts) {
  const std::vector<Hit> hits = Hits();
  // Each list has pairs, and leaves others out, after each run.
  for (const auto& [toDay, newFrom] : {std::pair<int, int>{2, 2}, {3, 3}}) {
    for (const auto& [name, pairs] : ExpectedLists(hits, toDay, newFrom)) {
      EXPECT_LT(0u, pairs.size()) << name << " up to " << kDays[toDay].date;
      EXPECT_GT(Count(hits, toDay).size(), pairs.size()) << name << " up to " << kDays[toDay].date;
    }
  }
  dir.Write("access.log", LogOf(hits, 0, 2));
  // A first run: the new failures are those of its last day.
  ExpectCounted(Run({"access.log"}), hits, 2, 2);
  std::vector<std::string> logs = {"access.log"};
  if (std::get<0>(GetParam()) == Between_::kRotated) {
    ASSERT_EQ(0, std::rename(dir.Path("access.log").c_str(), dir.Path("access.log.1").c_str()));
    dir.Write("access.log", LogOf(hits, 3, 3));
    logs.push_back("access.log.1");
  } else {
    dir.Append("access.log", LogOf(hits, 3, 3));
  }
  // The second: those first seen since the first run's last record.
  ExpectCounted(Run(logs), hits, 3, 3);
  // The same logs again: nothing is counted twice, and nothing is new.
  const simdjson::dom::element again = Run(logs);
  EXPECT_EQ(0u, uint64_t(again["new"]["count"]));
  EXPECT_EQ("previous_run", Text(again["new_since"]));
}

INSTANTIATE_TEST_SUITE_P(GrownOrRotatedAtOneAndFourThreads, HistoryReplayTest,
                         ::testing::Combine(::testing::Values(Between_::kGrown, Between_::kRotated),
                                            ::testing::Values(1, 4)));

}  // namespace

namespace {

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Request(const char* day, int status, const std::string& url) {
  return "10.0.0.1 - - [" + std::string(day) + ":10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " +
         std::to_string(status) + " 5\n";
}

// A run's exit status under --alert: its own (3) once everything is
// written when a list has a pair of what it names, 0 when none has, a
// failure's 1 before it, 2 for a usage error.
TEST(HistoryAlertTest, AnAlertEndsTheRunWithItsOwnStatusOnceEverythingIsWritten) {
  const struct {
    std::vector<std::string> options;
    bool missingInput;
    int status;
    bool told;  // the match is told, whatever the status
  } cases[] = {
      {{"--alert", "new-5xx"}, false, 3, true},
      {{"--alert", "new-4xx,rising-5xx"}, false, 0, false},  // the new pair is a 5xx, with one hit
      {{"--alert", "rising"}, false, 3, true},               // the 404's five hits of the last week
      {{"--alert", "rising-5xx,new"}, false, 3, true},
      {{"--alert", "new-5xx"}, true, 1, true},  // the input left out wins
      // A file that cannot be written wins too, and the match is still told.
      {{"--alert", "new-5xx", "--csv", "/nonexistent-folder/r.csv"}, false, 1, true},
      {{}, false, 0, false},
      {{"--alert", "new-6xx"}, false, 2, false},
      {{"--alert", "new", "--no-history"}, false, 2, false},
      {{"--summary", "-", "--no-state"}, false, 2, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string log;
    for (int i = 0; i < 5; ++i) log += Request("20/Dec/2026", 404, "/old");
    log += Request("22/Dec/2026", 500, "/broken");
    dir.Write("a.log", log);
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH, "-q", "-s", dir.Path("state"), "-o", dir.Path("r.html"),
        "--json",   dir.Path("r.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.Path("a.log"));
    if (c.missingInput) args.push_back(dir.Path("missing.log"));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    const std::string given = ::testing::PrintToString(c.options);
    EXPECT_EQ(c.status, r.status) << given << r.err;
    if (c.status == 2) continue;
    EXPECT_TRUE(dir.Exists("state") && dir.Exists("r.html") && dir.Exists("r.json")) << given;
    // A match is told also where the failure's status stands.
    EXPECT_EQ(c.told ? 1 : 0, Occurrences(r.err, "tarnwell: alert: ")) << given << r.err;
  }
}

// The summary of what changed: each list with its count by class and its
// URLs, the same on standard output as in a file, and again after a run
// that found nothing new, whose new failures are none.
TEST(HistoryAlertTest, TheSummaryTellsEachListWithItsCountsAndUrls) {
  TempDir dir;
  std::string log;
  for (int i = 0; i < 5; ++i) log += Request("10/Dec/2026", 503, "/was-down");
  for (int i = 0; i < 6; ++i) log += Request("22/Dec/2026", 404, "/new-broken.html");
  dir.Write("a.log", log);
  const auto run = [&dir](const std::string& summary) {
    return RunProgram(TARNWELL_BIN,
                      {"--plugin", TARNWELL_MODULE_PATH, "-q", "-s", dir.Path("state"), "-o", dir.Path("r.html"),
                       "--summary", summary, dir.Path("a.log")},
                      dir.path());
  };
  const ProgramResult first = run("-");
  ASSERT_EQ(0, first.status) << first.err;
  const std::string expected =
      "tarnwell: what changed up to 2026-12-22, the day of the last record of all runs\n"
      "New failures: 1 (1 4xx, 0 5xx), first seen on 2026-12-22\n"
      "  404 /new-broken.html: 6 hits, 6 in 7 days, first seen 2026-12-22, last seen 2026-12-22\n"
      "Rising: 1 (1 4xx, 0 5xx), at least 5 hits in the last 7 days and twice those of the 7 before\n"
      "  404 /new-broken.html: 6 hits, 6 in 7 days, first seen 2026-12-22, last seen 2026-12-22\n"
      "Gone quiet: 1 (0 4xx, 1 5xx), no hit in the last 7 days, at least 5 in the 7 before\n"
      "  503 /was-down: 5 hits, 0 in 7 days, first seen 2026-12-10, last seen 2026-12-10\n";
  EXPECT_EQ(expected, first.out);
  const ProgramResult again = run(dir.Path("changes.txt"));
  ASSERT_EQ(0, again.status) << again.err;
  std::string unchanged = expected;
  unchanged.replace(unchanged.find("New failures"), unchanged.find("Rising") - unchanged.find("New failures"),
                    "New failures: 0 (0 4xx, 0 5xx), first seen since the last record of the run before\n");
  EXPECT_EQ(unchanged, dir.Read("changes.txt"));
  // The CSV has the lists as rows of its columns.
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN,
                          {"--plugin", TARNWELL_MODULE_PATH, "-q", "-s", dir.Path("state"), "-o", dir.Path("r.html"),
                           "--csv", dir.Path("r.csv"), dir.Path("a.log")},
                          dir.path())
                   .status);
  const std::string csv = dir.Read("r.csv");
  EXPECT_NE(std::string::npos,
            csv.find("\"Rising\",\"404\",\"/new-broken.html\",\"6\",\"\",\"\",\"history-rising\"\r\n"))
      << csv;
  EXPECT_NE(std::string::npos, csv.find("\"Gone quiet\",\"503\",\"/was-down\",\"5\",\"\",\"\",\"history-quiet\"\r\n"))
      << csv;
  EXPECT_EQ(std::string::npos, csv.find("\"New failures\"")) << csv;
}

}  // namespace

namespace {

// The history is asked for once: a state that holds it keeps it in every
// later run, which counts its records once; --no-history leaves one run's
// records out of it, and the state keeps it as it was.
TEST(HistoryKeptTest, AStateThatHoldsAHistoryKeepsItInEveryRunNamedOrNot) {
  TempDir dir;
  const auto run = [&dir](std::vector<std::string> options) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH, "-q", "-s", dir.Path("state"), "-o", dir.Path("r.html"),
        "--json",   dir.Path("r.json")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.Path("a.log"));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    return dir.Read("r.json");
  };
  const auto pairs = [](const std::string& json) {
    const std::size_t at = json.find("\"pairs\": ");
    return at == std::string::npos ? std::string("none") : json.substr(at + 9, json.find(',', at) - at - 9);
  };
  dir.Write("a.log", "10.0.0.1 - - [20/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 404 5\n");
  EXPECT_EQ("none", pairs(run({})));  // not asked for: no history
  dir.Append("a.log", "10.0.0.1 - - [21/Dec/2026:10:00:00 +0000] \"GET /b HTTP/1.1\" 404 5\n");
  EXPECT_EQ("1", pairs(run({"--history"})));  // from then on: the records read before are not read again
  dir.Append("a.log", "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /c HTTP/1.1\" 500 5\n");
  EXPECT_EQ("2", pairs(run({})));
  dir.Append("a.log", "10.0.0.1 - - [23/Dec/2026:10:00:00 +0000] \"GET /d HTTP/1.1\" 500 5\n");
  EXPECT_EQ("none", pairs(run({"--no-history"})));
  dir.Append("a.log", "10.0.0.1 - - [24/Dec/2026:10:00:00 +0000] \"GET /e HTTP/1.1\" 500 5\n");
  EXPECT_EQ("3", pairs(run({})));  // /d's run left it out
}

}  // namespace

namespace {

// "Now" is the day of the last record of all runs, whatever its status:
// the same with one thread as with four, where the history has a thread
// of its own.
TEST(HistoryNowTest, NowIsTheLastRecordsDayAtAnyThreadCount) {
  for (const char* threads : {"1", "4"}) {
    TempDir dir;
    std::string log;
    for (int i = 0; i < 3000; ++i) log += "10.0.0.1 - - [20/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 404 5\n";
    for (int i = 0; i < 3000; ++i) log += "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /ok HTTP/1.1\" 200 5\n";
    dir.Write("a.log", log);
    const ProgramResult r =
        RunProgram(TARNWELL_BIN,
                   {"--plugin", TARNWELL_MODULE_PATH, "-q", "--history", "-j", threads, "-s", dir.Path("state"), "-o",
                    dir.Path("r.html"), "--json", dir.Path("r.json"), dir.Path("a.log")},
                   dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, dir.Read("r.json").find("\"history\": {\"now\": \"2026-12-22\"")) << "-j " << threads;
  }
}

}  // namespace

namespace {

// With the referrer table on the page, a new 4xx row links to the rows of
// its pair in that table: the link's target is an id that the table gives
// the row that names the pair. A new 5xx (the table holds 4xx only) and a
// page without the table have no such link.
TEST(HistoryReferrersTest, ANewClientErrorLinksToItsReferrerRows) {
  for (const bool referrers : {true, false}) {
    TempDir dir;
    std::string log = Request("21/Dec/2026", 404, "/old");
    log +=
        "10.0.0.2 - - [22/Dec/2026:10:00:00 +0000] \"GET /new-broken.html HTTP/1.1\" 404 5 "
        "\"https://www.example.com/blog/\" \"Mozilla/5.0\"\n";
    log += Request("22/Dec/2026", 500, "/down");
    dir.Write("a.log", log);
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "-q", "--history",
                                     "-s",       dir.Path("state"),    "-o", dir.Path("r.html")};
    if (referrers) args.push_back("--referrers");
    args.push_back(dir.Path("a.log"));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    ASSERT_EQ(0, r.status) << r.err;
    const std::string page = dir.Read("r.html");
    const std::size_t list = page.find("id=\"history-new\""), rising = page.find("id=\"history-rising\"");
    ASSERT_NE(std::string::npos, list);
    const std::string fresh = page.substr(list, rising - list);
    ASSERT_NE(std::string::npos, fresh.find("/new-broken.html")) << fresh;
    ASSERT_NE(std::string::npos, fresh.find("/down")) << fresh;
    EXPECT_EQ(std::string::npos, fresh.find("/old<")) << "first seen the day before the last";
    const std::string link = "class=\"tw-refs\" href=\"#";
    EXPECT_EQ(referrers ? 1 : 0, Occurrences(fresh, link)) << fresh;
    if (!referrers) continue;
    const std::size_t at = fresh.find(link) + link.size();
    const std::string id = fresh.substr(at, fresh.find('"', at) - at);
    EXPECT_LT(fresh.find("/new-broken.html"), at) << "the link is on the 404's row";
    // The target is in the referrer table, on the row that names the pair.
    const std::size_t target = page.find("<span id=\"" + id + "\"></span>");
    ASSERT_NE(std::string::npos, target) << id;
    EXPECT_GT(target, page.find("Referrers of broken links"));
    EXPECT_EQ(target, page.find("id=\"" + id + "\"") - 6) << "one element has the id";
    const std::string row = page.substr(target, page.find("</tr>", target) - target);
    EXPECT_NE(std::string::npos, row.find("404 -  ")) << row;
    EXPECT_NE(std::string::npos, row.find("/new-broken.html")) << row;
  }
}

}  // namespace

namespace {

// A run of the program on `dir`'s state with `options` over `logs`, its
// JSON and page written beside them; the JSON's history, as text.
struct BeginRun {
  ProgramResult result;
  std::string history;  // the JSON's "history" member, up to its entries
  std::string page;
};

BeginRun RunOn(const TempDir& dir, std::vector<std::string> options, const std::vector<std::string>& logs) {
  std::vector<std::string> args = {
      "--plugin", TARNWELL_MODULE_PATH, "-q", "-s", dir.Path("state"), "-o", dir.Path("r.html"),
      "--json",   dir.Path("r.json")};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& log : logs) args.push_back(dir.Path(log));
  BeginRun run;
  run.result = RunProgram(TARNWELL_BIN, args, dir.path());
  const std::string json = dir.Read("r.json");
  const std::size_t at = json.find("\"history\": ");
  run.history = at == std::string::npos ? std::string() : json.substr(at, json.find("\"entries\"", at) - at);
  run.page = dir.Read("r.html");
  return run;
}

// The history's first run over a state of earlier runs that had none of
// it tells nothing as new (it never saw those runs), and says why, on the
// page, in the summary and in the JSON, whatever turned it on; the next
// run's new failures are those since it. A first run on a fresh state
// tells the last day's.
TEST(HistoryBeginsTest, OverEarlierRunsItTellsNothingNewUntilTheNextRun) {
  const struct {
    std::vector<std::string> before;  // the options of a run without history first; empty: none
    std::vector<std::string> options;
    const char* newSince;
    int newOnes;
  } cases[] = {
      {{}, {"--history"}, "last_day", 1},
      {{"--no-history"}, {"--history"}, "history_began", 0},
      {{"--no-history"}, {"--summary", "-"}, "history_began", 0},
      {{"--no-history"}, {"--alert", "new"}, "history_began", 0},
  };
  const std::string began = "the history begins with this run: new failures are told from the next run";
  for (const auto& c : cases) {
    const std::string given = ::testing::PrintToString(c.options) + ::testing::PrintToString(c.before);
    TempDir dir;
    dir.Write("a-18.log", Request("18/Dec/2026", 404, "/old") + Request("18/Dec/2026", 500, "/down"));
    dir.Write("a-20.log", Request("20/Dec/2026", 404, "/old") + Request("20/Dec/2026", 500, "/down") +
                              Request("20/Dec/2026", 404, "/today"));
    std::vector<std::string> logs = {"a-18.log"};
    if (!c.before.empty()) {
      ASSERT_EQ(0, RunOn(dir, c.before, logs).result.status) << given;
      logs.clear();
    }
    logs.push_back("a-20.log");
    const BeginRun first = RunOn(dir, c.options, logs);
    ASSERT_EQ(0, first.result.status) << given << first.result.err;
    EXPECT_NE(std::string::npos, first.history.find("\"new_since\": \"" + std::string(c.newSince) + "\""))
        << given << first.history;
    EXPECT_NE(std::string::npos, first.history.find("\"new\": {\"count\": " + std::to_string(c.newOnes) + ","))
        << given << first.history;
    const bool begins = c.newOnes == 0;
    EXPECT_EQ(begins ? 1 : 0, Occurrences(first.page, began)) << given;
    if (c.options[0] == "--summary") {
      EXPECT_EQ(1, Occurrences(first.result.out, "New failures: 0 (0 4xx, 0 5xx), " + began + "\n"))
          << first.result.out;
    }
    // The next run: new are those first seen since this one.
    dir.Write("a-21.log", Request("21/Dec/2026", 404, "/old") + Request("21/Dec/2026", 503, "/fresh"));
    const BeginRun next = RunOn(dir, {}, {"a-21.log"});
    ASSERT_EQ(0, next.result.status) << given << next.result.err;
    EXPECT_NE(std::string::npos, next.history.find("\"new_since\": \"previous_run\"")) << given << next.history;
    EXPECT_NE(std::string::npos, next.history.find("\"new\": {\"count\": 1,")) << given << next.history;
    EXPECT_NE(std::string::npos, next.history.find("\"/fresh\"")) << given;
    EXPECT_EQ(0, Occurrences(next.page, began)) << given;
  }
}

// --reprocess on a state that holds a history keeps it, counted again from
// the logs like every table: the same pairs as a fresh --history run over
// them; and the run after it keeps it too.
TEST(HistoryBeginsTest, ReprocessKeepsTheHistoryTheStateHolds) {
  TempDir dir;
  dir.Write("a.log", Request("18/Dec/2026", 404, "/old") + Request("19/Dec/2026", 500, "/down") +
                         Request("20/Dec/2026", 404, "/today"));
  ASSERT_EQ(0, RunOn(dir, {"--history"}, {"a.log"}).result.status);
  const BeginRun reprocessed = RunOn(dir, {"--reprocess"}, {"a.log"});
  ASSERT_EQ(0, reprocessed.result.status) << reprocessed.result.err;
  TempDir fresh;
  fresh.Write("a.log", dir.Read("a.log"));
  const BeginRun expected = RunOn(fresh, {"--history"}, {"a.log"});
  ASSERT_EQ(0, expected.result.status);
  ASSERT_NE(std::string::npos, expected.history.find("\"pairs\": 3,")) << expected.history;
  EXPECT_EQ(expected.history, reprocessed.history);
  dir.Append("a.log", Request("21/Dec/2026", 503, "/fresh"));
  const BeginRun next = RunOn(dir, {}, {"a.log"});
  EXPECT_NE(std::string::npos, next.history.find("\"pairs\": 4,")) << next.history;
}

}  // namespace
