// The page around the plug-in's tables: the classes of the error hits,
// the failures first, the tables in the order asked for and the contents
// that link to them. End to end: the real program and module.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

std::string Line(int status, const std::string& url) {
  return "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"-\" \"agent\"\n";
}

class PageTest : public ::testing::Test {
 protected:
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "--top", "all", "-o", dir.Path("report.html")});
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }
  // A run of a.log that keeps its counts in the state "state".
  ProgramResult RunOnState(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--plugin", TARNWELL_MODULE_PATH, "--state", dir.Path("state"), "-o", dir.Path("report.html")});
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }
  std::string Page() { return dir.Read("report.html"); }

  // The summary table whose first heading is `heading`: its rows' first
  // cells and the cells after them.
  std::map<std::string, std::vector<std::string>> SummaryRows(const std::string& heading) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& table : html_probe::Elements(Page(), "table")) {
      if (table.find("<th>" + heading + "</th>") == std::string::npos) continue;
      for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
        std::vector<std::string> texts;
        for (std::size_t i = 1; i < cells.size(); ++i) texts.push_back(html_probe::TextOf(cells[i]));
        rows[html_probe::TextOf(cells[0])] = texts;
      }
    }
    return rows;
  }

  TempDir dir;
};

// Every class of error hit, with its plain name and share, each status
// with its reason phrase, and the failures at the top of the summary.
TEST_F(PageTest, ErrorHitsAreToldByClassWithReasonPhrases) {
  std::string log;
  const std::vector<std::pair<int, int>> statuses = {{206, 1}, {301, 2}, {304, 3}, {403, 1}, {404, 4},
                                                     {500, 1}, {503, 2}, {200, 5}, {299, 1}};
  for (const auto& [status, times] : statuses) {
    for (int i = 0; i < times; ++i) log += Line(status, "/s" + std::to_string(status));
  }
  dir.Write("a.log", log);
  const ProgramResult r = Run({});
  ASSERT_EQ(0, r.status) << r.err;
  typedef std::map<std::string, std::vector<std::string>> Rows;
  EXPECT_EQ((Rows{{"5xx server errors", {"3", "20.0%"}},
                  {"4xx client errors", {"5", "33.3%"}},
                  {"3xx redirects and not modified", {"5", "33.3%"}},
                  {"2xx other successes (206 partial content, ...)", {"2", "13.3%"}}}),
            SummaryRows("Class"));
  const Rows statusRows = SummaryRows("Status");
  for (const char* s : {"206 Partial Content", "301 Moved Permanently", "304 Not Modified", "403 Forbidden",
                        "404 Not Found", "500 Internal Server Error", "503 Service Unavailable", "299"}) {
    EXPECT_EQ(1u, statusRows.count(s)) << s;
  }
  const std::string page = Page();
  // The failures come first in the summary.
  const std::size_t failures = page.find("<dt>Failures (4xx, 5xx)</dt><dd>8 (5 4xx, 3 5xx)</dd>");
  ASSERT_NE(std::string::npos, failures);
  EXPECT_LT(failures, page.find("<dt>Inputs</dt>"));
  // Each row of the table carries its class, which the style colours and
  // labels; the cells hold what they held.
  for (const auto& [cls, url] : std::vector<std::pair<std::string, std::string>>{
           {"tw-c2", "/s206"}, {"tw-c3", "/s304"}, {"tw-c4", "/s404"}, {"tw-c5", "/s503"}}) {
    const std::size_t row = page.find("<tr class=\"" + cls + "\"><td class=\"tw-num\">");
    ASSERT_NE(std::string::npos, row) << cls;
    const std::size_t link = page.find("'" + url + "'");
    ASSERT_NE(std::string::npos, link) << url;
    EXPECT_EQ(page.rfind("<tr class=\"" + cls + "\">", link), page.rfind("<tr", link))
        << url << " is in a " << cls << " row";
  }
  EXPECT_NE(std::string::npos, page.find("tr.tw-c4 > td:first-child::after { content: \"4xx\""));
}

// With the table of all requests left out, the page shows the tables
// asked for, in the order asked, and nothing else; the contents link to
// each in that order.
TEST_F(PageTest, AskedForTablesComeInTheirOrderAndTheAllTableCanBeLeftOut) {
  std::string log;
  for (int status : {404, 404, 500, 301, 304, 206, 403}) log += Line(status, "/p" + std::to_string(status));
  log += Line(404, "/api/x") + Line(302, "/api/y");
  dir.Write("a.log", log);
  ASSERT_EQ(0, Run({"--no-all-table", "--status", "4xx,5xx", "-f", "/api/*"}).status);
  std::string page = Page();
  EXPECT_EQ(std::string::npos, page.find("All requests"));
  std::vector<std::string> tables = html_probe::InstanceTables(page);
  ASSERT_EQ(2u, tables.size());
  EXPECT_NE(std::string::npos, tables[0].find("<caption>Status 4xx,5xx</caption>"));
  EXPECT_NE(std::string::npos, tables[1].find("<caption>URLs matching /api/*</caption>"));
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    const std::string status = html_probe::TextOf(cells[1]).substr(0, 3);
    EXPECT_TRUE(status[0] == '4' || status[0] == '5') << status;
  }
  const std::size_t first = page.find("Status 4xx,5xx</a>: 5 hits in 4 rows");
  const std::size_t second = page.find("URLs matching /api/*</a>: 2 hits in 2 rows");
  ASSERT_NE(std::string::npos, first) << page.substr(0, 6000);
  ASSERT_NE(std::string::npos, second);
  EXPECT_LT(first, second);
  // The other order gives the other page.
  ASSERT_EQ(0, Run({"-f", "/api/*", "--status", "4xx,5xx"}).status);
  tables = html_probe::InstanceTables(Page());
  ASSERT_EQ(4u, tables.size());
  EXPECT_NE(std::string::npos, tables[0].find("<caption>Failures (4xx, 5xx)</caption>"));
  EXPECT_NE(std::string::npos, tables[1].find("<caption>All requests</caption>"));
  EXPECT_NE(std::string::npos, tables[2].find("<caption>URLs matching /api/*</caption>"));
  EXPECT_NE(std::string::npos, tables[3].find("<caption>Status 4xx,5xx</caption>"));
  // Leaving out the only table leaves nothing to show.
  const ProgramResult none = Run({"--no-all-table"});
  EXPECT_EQ(2, none.status);
  EXPECT_NE(std::string::npos, none.err.find("--no-all-table leaves no table to show")) << none.err;
}

// The default page opens on the failures: the first table holds every
// 4xx and 5xx of all runs and nothing else, the contents name it first,
// and the table of every status above 200 follows, run after run on a
// state; --no-all-table leaves both out.
TEST_F(PageTest, TheDefaultPageOpensOnTheFailures) {
  std::string log;
  for (int status : {301, 301, 301, 304, 206, 404, 404, 500, 403}) log += Line(status, "/p" + std::to_string(status));
  dir.Write("a.log", log);
  ASSERT_EQ(0, RunOnState({}).status);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first run" : "run on the state it made");
    const std::string page = Page();
    const std::vector<std::string> tables = html_probe::InstanceTables(page);
    ASSERT_EQ(2u, tables.size());
    EXPECT_NE(std::string::npos, tables[0].find("<caption>Failures (4xx, 5xx)</caption>"));
    EXPECT_NE(std::string::npos, tables[1].find("<caption>All requests</caption>"));
    std::map<std::string, int> failures;
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
      if (cells.size() >= 3) failures[html_probe::TextOf(cells[1])] = std::stoi(html_probe::TextOf(cells[2]));
    }
    const int more = round;  // the second run reads one more 502
    std::map<std::string, int> want{{"404 -  /p404", 2}, {"500 -  /p500", 1}, {"403 -  /p403", 1}};
    if (more) want["502 -  /late"] = 1;
    EXPECT_EQ(want, failures);
    const std::size_t first = page.find("Failures (4xx, 5xx)</a>"), all = page.find("All requests</a>");
    ASSERT_NE(std::string::npos, first);
    EXPECT_LT(first, all) << "the contents name the failures first";
    if (round == 0) {
      dir.Append("a.log", Line(502, "/late"));
      ASSERT_EQ(0, RunOnState({}).status);
    }
  }
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN,
                          {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html"),
                           "--no-all-table", "-f", "/p4*", dir.Path("a.log")},
                          dir.path())
                   .status);
  const std::vector<std::string> only = html_probe::InstanceTables(Page());
  ASSERT_EQ(1u, only.size());
  EXPECT_NE(std::string::npos, only[0].find("<caption>URLs matching /p4*</caption>"));
}

// Each table says since when it counts: a table asked for later counts
// from the run that first made it, and an empty one says so; a state from
// before the starts were kept gives its tables "or before".
TEST_F(PageTest, EachTableSaysSinceWhenItCounts) {
  dir.Write("a.log", Line(500, "/down") + Line(404, "/gone"));
  ASSERT_EQ(0, RunOnState({}).status);
  EXPECT_NE(std::string::npos, Page().find(", run 1 on this state</p>"));
  dir.Append("a.log", Line(404, "/gone"));
  ASSERT_EQ(0, RunOnState({"--status", "5xx"}).status);
  const std::string page = Page();
  const std::vector<std::string> sections = html_probe::Elements(page, "section");
  ASSERT_EQ(3u, sections.size());  // the failures, all requests, status 5xx
  EXPECT_NE(std::string::npos, sections[0].find(", run 1 on this state</p>")) << sections[0];
  EXPECT_NE(std::string::npos, sections[1].find(", run 1 on this state</p>")) << sections[1];
  // The 500 of the first run is not in it: it says it began with run 2.
  EXPECT_NE(std::string::npos, sections[2].find("No hits recorded."));
  EXPECT_NE(std::string::npos, sections[2].find("<p class=\"tw-since\">Counts since ")) << sections[2];
  EXPECT_NE(std::string::npos, sections[2].find(", run 2 on this state</p>")) << sections[2];
  // A state without the starts: its tables began then or before.
  const std::string state = dir.Read("state");
  std::vector<StateFile::Entry> entries =
      StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "s");
  std::vector<StateFile::Entry> older;
  for (const StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kTableStarts && e.kind != StateFile::kInputFormat) older.push_back(e);
  }
  const std::vector<unsigned char> bytes = StateFile::Encode(older, 3);
  dir.Write("state", std::string(bytes.begin(), bytes.end()));
  dir.Append("a.log", Line(503, "/busy"));
  ASSERT_EQ(0, RunOnState({"--status", "5xx"}).status);
  EXPECT_NE(std::string::npos, Page().find("Counts since run 3 on this state ("));
  EXPECT_NE(std::string::npos, Page().find(") or before: the state did not yet keep when each table began"));
}

// The table of this run sees this run's failures only and is never kept:
// a daily job's page shows the day's failures beside all runs.
TEST_F(PageTest, TheTableOfThisRunHoldsThisRunsRequestsOnly) {
  const auto run = [this]() {
    return RunProgram(TARNWELL_BIN,
                      {"--plugin", TARNWELL_MODULE_PATH, "--this-run", "--top", "all", "--state", dir.Path("state"),
                       "-o", dir.Path("report.html"), dir.Path("a.log")},
                      dir.path());
  };
  dir.Write("a.log", Line(404, "/yesterday") + Line(500, "/yesterday"));
  ASSERT_EQ(0, run().status);
  dir.Append("a.log", Line(404, "/today") + Line(404, "/today") + Line(301, "/moved-today"));
  const ProgramResult r = run();
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::string> tables = html_probe::InstanceTables(Page());
  ASSERT_EQ(3u, tables.size());  // the failures, all requests, this run's failures
  EXPECT_NE(std::string::npos, tables[2].find("<caption>Failures (4xx, 5xx) of this run</caption>"));
  const auto rows = [](const std::string& table) {
    std::map<std::string, int> out;
    for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
      if (cells.size() >= 3) out[html_probe::TextOf(cells[1])] = std::stoi(html_probe::TextOf(cells[2]));
    }
    return out;
  };
  EXPECT_EQ((std::map<std::string, int>{{"404 -  /today", 2}}), rows(tables[2]));
  EXPECT_EQ(4u, rows(tables[1]).size());
  EXPECT_EQ(3u, rows(tables[0]).size());
  EXPECT_NE(std::string::npos, Page().find("This run&#39;s failures only: not kept in the state"));
  const std::string state = dir.Read("state");
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "state")) {
    EXPECT_EQ(std::string::npos, e.name.find("this run")) << "kept: " << e.name;
  }
}

// --since and --until count the records of their window, both ends in
// it; the window is in every table's name, so a table of another window
// starts empty; a bad time is a usage error.
TEST_F(PageTest, SinceAndUntilCountTheirWindowExactlyAndApart) {
  const auto at = [](const std::string& time, const std::string& url) {
    return "10.0.0.1 - - [" + time + "] \"GET " + url + " HTTP/1.1\" 404 5 \"-\" \"a\"\n";
  };
  dir.Write("a.log", at("19/May/2026:23:59:59 +0000", "/before") + at("20/May/2026:00:00:00 +0000", "/first") +
                         at("21/May/2026:23:59:59 +0000", "/last") + at("22/May/2026:00:00:00 +0000", "/after") +
                         at("22/May/2026:01:59:59 +0200", "/last-elsewhere"));
  const auto urls = [this]() {
    std::vector<std::string> out;
    const std::vector<std::string> tables = html_probe::InstanceTables(Page());
    for (const auto& cells : html_probe::BodyRows("<table>" + tables.at(0) + "</table>")) {
      if (cells.size() >= 3) out.push_back(html_probe::ReadAnchor(cells[1]).text);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(0, Run({"--since", "2026-05-20", "--until", "2026-05-21"}).status);
  EXPECT_EQ((std::vector<std::string>{"/first", "/last", "/last-elsewhere"}), urls());
  EXPECT_NE(std::string::npos, Page().find("<dt>Requests outside --since/--until</dt><dd>2</dd>"));
  EXPECT_NE(std::string::npos,
            Page().find("All requests (since 2026-05-20 00:00:00 UTC until 2026-05-21 23:59:59 UTC)"));
  ASSERT_EQ(0, Run({"--since", "2026-05-20T02:00+02:00", "--until", "2026-05-22T01:59:59+02:00"}).status);
  EXPECT_EQ((std::vector<std::string>{"/first", "/last", "/last-elsewhere"}), urls()) << "zones, and no seconds";
  ASSERT_EQ(0, Run({"--until", "2026-05-21T23:59"}).status);
  EXPECT_EQ((std::vector<std::string>{"/before", "/first"}), urls()) << "a time is an instant, not its minute";
  ASSERT_EQ(0, Run({"--since", "2026-05-21T23:59:59Z"}).status);
  EXPECT_EQ((std::vector<std::string>{"/after", "/last", "/last-elsewhere"}), urls());
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--since", "yesterday"},
                                              {"--until", "2026-13-01"},
                                              {"--since", "2026-05-22", "--until", "2026-05-20"}}) {
    const ProgramResult r = Run(bad);
    EXPECT_EQ(2, r.status) << bad[1] << ": " << r.err;
  }
  // With a state: a window's tables are apart from those without one.
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN,
                          {"--plugin", TARNWELL_MODULE_PATH, "-q", "--state", dir.Path("state"), "--since",
                           "2026-05-22", "-o", dir.Path("report.html"), dir.Path("a.log")},
                          dir.path())
                   .status);
  const std::string state = dir.Read("state");
  bool windowed = false;
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "s")) {
    if (e.kind == StateFile::kInstance) {
      EXPECT_NE(std::string::npos, e.name.find("[since 2026-05-22 00:00:00 UTC]")) << e.name;
      windowed = true;
    }
  }
  EXPECT_TRUE(windowed);
}

}  // namespace
