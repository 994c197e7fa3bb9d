// The report for programs: --json read back with a real JSON parser and
// --csv with an RFC 4180 reader, both against the page's own rows, on a
// log of URLs that try every way to break out of a field.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/ReportProbe.h"
#include "tests/TempDir.h"

namespace {

using report_probe::PercentDecoded;
using report_probe::ReadCsv;

struct Row {
  std::string status, url;
  std::uint64_t hits;
  bool operator==(const Row& o) const { return status == o.status && url == o.url && hits == o.hits; }
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.status << " " << r.url << " " << r.hits; }

std::string Line(int status, const std::string& request) {
  return "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"" + request + "\" " + std::to_string(status) +
         " 5 \"-\" \"agent\"\n";
}

TEST(ReportDataTest, JsonAndCsvHoldThePagesRowsAndSurviveHostileUrls) {
  TempDir dir;
  const std::vector<std::string> hostile = {
      "GET /q?a=\\\"quoted\\\",comma HTTP/1.1",  // a quote as the server escapes it, and a comma
      "GET /back\\\\slash HTTP/1.1",             // an escaped backslash
      "GET /raw\xff\xfe\xc3(bytes HTTP/1.1",     // bytes that are not UTF-8
      "GET /raw\\xff\\xfe\\xc3(bytes HTTP/1.1",  // the same as text, as nginx logs them
      "GET /raw%FF%FE%C3(bytes HTTP/1.1",        // the same as a URL writes them
      "GET /raw%25FF%FE%C3(bytes HTTP/1.1",      // and once more encoded
      "GET /caf\xc3\xa9 HTTP/1.1",               // UTF-8 that is
      "=HYPERLINK(\\\"http://evil\\\")",         // junk that a spreadsheet would run
      "GET /tab\tin HTTP/1.1",                   // a raw tab
      "GET /<script>&amp; HTTP/1.1",             // markup, and a reference as text
  };
  std::string log;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    for (std::size_t n = 0; n <= i; ++n) log += Line(i % 2 ? 404 : 500, hostile[i]);
  }
  dir.Write("a.log", log);
  const ProgramResult r =
      RunProgram(TARNWELL_BIN,
                 {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "--top", "all", "-o", dir.Path("report.html"),
                  "--json", dir.Path("r.json"), "--csv", dir.Path("r.csv"), "--status", "5xx", dir.Path("a.log")},
                 dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  // The page's rows, table by table.
  std::vector<std::vector<Row>> page;
  for (const std::string& table : html_probe::InstanceTables(dir.Read("report.html"))) {
    page.emplace_back();
    for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
      if (cells.size() < 3) continue;
      const html_probe::Anchor a = html_probe::ReadAnchor(cells[1]);
      page.back().push_back(
          {a.before.substr(0, a.before.find(' ')), a.text, std::stoull(html_probe::TextOf(cells[2]))});
    }
  }
  ASSERT_EQ(3u, page.size()) << "the failures, all requests, the status table";
  // The JSON, read by simdjson, which refuses anything that is not JSON and UTF-8.
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc)) << dir.Read("r.json");
  EXPECT_EQ(3, int64_t(doc["schema"]));
  EXPECT_EQ(uint64_t(hostile.size() * (hostile.size() + 1) / 2), uint64_t(doc["run"]["hits_above_200"]));
  EXPECT_TRUE(doc["all_runs"].is_null());
  std::vector<std::vector<Row>> json;
  for (simdjson::dom::element table : doc["tables"].get_array()) {
    json.emplace_back();
    for (simdjson::dom::element e : table["entries"].get_array()) {
      json.back().push_back(
          {std::to_string(int64_t(e["status"])), std::string(std::string_view(e["url"])), uint64_t(e["hits"])});
    }
  }
  ASSERT_EQ(page.size(), json.size());
  // The same rows in the same order; each URL decodes to the bytes the
  // page shows, and no two rows have the same URL.
  for (std::size_t t = 0; t < page.size(); ++t) {
    ASSERT_EQ(page[t].size(), json[t].size()) << t;
    std::set<std::string> urls;
    for (std::size_t i = 0; i < page[t].size(); ++i) {
      Row decoded = json[t][i];
      decoded.url = PercentDecoded(decoded.url);
      EXPECT_EQ(page[t][i], decoded) << t << "/" << i << ": " << json[t][i].url;
      EXPECT_TRUE(urls.insert(json[t][i].url).second) << json[t][i].url;
    }
  }
  EXPECT_EQ("Failures (4xx, 5xx)", std::string(std::string_view(doc["tables"].at(0)["caption"])));
  EXPECT_EQ("All requests", std::string(std::string_view(doc["tables"].at(1)["caption"])));
  // The CSV: the same rows, a formula made text.
  bool quoted = false;
  const std::vector<std::vector<std::string>> csv = ReadCsv(dir.Read("r.csv"), &quoted);
  EXPECT_TRUE(quoted) << "every field, the header's and the hits too";
  std::size_t rows = 1;
  for (const auto& table : json) rows += table.size();
  ASSERT_EQ(rows, csv.size());
  EXPECT_EQ((std::vector<std::string>{"table", "status", "url", "hits", "referrer", "referrer_kind", "table_id"}),
            csv[0]);
  std::size_t at = 1;
  for (std::size_t t = 0; t < page.size(); ++t) {
    for (const Row& row : json[t]) {
      const std::vector<std::string>& record = csv[at++];
      ASSERT_EQ(7u, record.size());
      EXPECT_EQ((std::vector<std::string>{"", ""}), std::vector<std::string>(record.begin() + 4, record.begin() + 6))
          << "no referrer in an error table";
      EXPECT_EQ(std::string(std::string_view(doc["tables"].at(t)["id"])), record[6]);
      EXPECT_EQ(row.status, record[1]);
      // The same bytes; a first byte that a spreadsheet takes for a formula is encoded too.
      EXPECT_EQ(PercentDecoded(row.url), PercentDecoded(record[2]));
      EXPECT_EQ(std::string::npos, std::string("=+-@\t\r").find(record[2].at(0))) << record[2];
      EXPECT_EQ(std::to_string(row.hits), record[3]);
    }
  }
}

// Names that come from a log or the file system are bytes as well: a
// host's name in its table's caption and an input's name decode to their
// bytes in the JSON and the CSV, so a raw byte and its text as nginx logs
// it name two tables.
TEST(ReportDataTest, HostsAndInputsNamesDecodeToTheirBytes) {
  TempDir dir;
  const std::string input = "a%ff\xfe.log";
  dir.Write(input, "h\xff.example " + Line(404, "GET /a HTTP/1.1") + "h\\xff.example " + Line(404, "GET /b HTTP/1.1"));
  const ProgramResult r =
      RunProgram(TARNWELL_BIN,
                 {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "--by-vhost", "--no-all-table", "-o",
                  dir.Path("report.html"), "--json", dir.Path("r.json"), "--csv", dir.Path("r.csv"), dir.Path(input)},
                 dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc)) << dir.Read("r.json");
  EXPECT_EQ(dir.Path(input), PercentDecoded(std::string(std::string_view(doc["inputs"].at(0)["name"]))));
  std::multiset<std::string> json, csv;
  for (simdjson::dom::element table : doc["tables"].get_array()) {
    json.insert(PercentDecoded(std::string(std::string_view(table["caption"]))));
  }
  const std::multiset<std::string> hosts = {"Host h\xff.example", "Host h\\xff.example"};
  EXPECT_EQ(hosts, json);
  const std::vector<std::vector<std::string>> records = ReadCsv(dir.Read("r.csv"));
  for (std::size_t i = 1; i < records.size(); ++i) csv.insert(PercentDecoded(records[i].at(0)));
  EXPECT_EQ(hosts, csv);
}

// The files are replaced whole and checked like the page's path: never
// standard output, a folder, or another file of the run.
TEST(ReportDataTest, TheirPathsAreCheckedBeforeAnythingIsRead) {
  TempDir dir;
  dir.Write("a.log", Line(404, "GET /x HTTP/1.1"));
  const struct {
    std::vector<std::string> args;
    const char* told;
  } cases[] = {
      {{"--json", "-"}, "the JSON file - is standard output"},
      {{"--csv", dir.path()}, "is a folder"},
      {{"--json", dir.Path("a.log")}, "is the same file as the input"},
      {{"--json", dir.Path("same"), "--csv", dir.Path("same")}, "is the same file as the JSON file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir.Path("a.log"));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(2, r.status) << c.args[1] << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.told)) << r.err;
    EXPECT_EQ(Line(404, "GET /x HTTP/1.1"), dir.Read("a.log"));
  }
}

// Error hits per day and class, by the day as logged in each record's own
// zone, exact over three days and two zones, accumulating over runs; the
// page draws them, each bar with its numbers as text.
TEST(ReportDataTest, ErrorHitsByDayFollowTheLoggedDayAndAccumulate) {
  TempDir dir;
  const auto at = [](const std::string& time, int status) {
    return "10.0.0.1 - - [" + time + "] \"GET /d HTTP/1.1\" " + std::to_string(status) + " 5 \"-\" \"a\"\n";
  };
  // 06:30 UTC on the 22nd, logged on the 21st; 23:10 UTC on the 21st, logged on the 22nd.
  dir.Write("a.log", at("21/Dec/2026:23:30:00 -0700", 404) + at("22/Dec/2026:00:10:00 +0100", 500) +
                         at("22/Dec/2026:12:00:00 +0000", 301) + at("23/Dec/2026:08:00:00 -0700", 404) +
                         at("23/Dec/2026:08:00:01 -0700", 404) + at("23/Dec/2026:08:00:02 -0700", 200));
  const std::vector<std::string> args = {
      "--plugin", TARNWELL_MODULE_PATH,    "-q",     "--state",          dir.Path("state"),
      "-o",       dir.Path("report.html"), "--json", dir.Path("r.json"), dir.Path("a.log")};
  const auto days = [&dir]() {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    EXPECT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc));
    std::map<std::string, std::vector<std::uint64_t>> out;
    for (simdjson::dom::element d : doc["all_runs"]["days"].get_array()) {
      out[std::string(std::string_view(d["date"]))] = {uint64_t(d["2xx"]), uint64_t(d["3xx"]), uint64_t(d["4xx"]),
                                                       uint64_t(d["5xx"])};
    }
    return out;
  };
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, args, dir.path()).status);
  typedef std::map<std::string, std::vector<std::uint64_t>> Days;  // 2xx, 3xx, 4xx, 5xx
  EXPECT_EQ((Days{{"2026-12-21", {0, 0, 1, 0}}, {"2026-12-22", {0, 1, 0, 1}}, {"2026-12-23", {0, 0, 2, 0}}}), days());
  dir.Append("a.log", at("23/Dec/2026:09:00:00 -0700", 503));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, args, dir.path()).status);
  EXPECT_EQ((Days{{"2026-12-21", {0, 0, 1, 0}}, {"2026-12-22", {0, 1, 0, 1}}, {"2026-12-23", {0, 0, 2, 1}}}), days());
  const std::string page = dir.Read("report.html");
  EXPECT_NE(std::string::npos, page.find("<svg viewBox="));
  EXPECT_NE(std::string::npos, page.find("<title>2026-12-23: 1 5xx, 2 4xx</title>"));
  EXPECT_NE(std::string::npos, page.find("<title>2026-12-21: 0 5xx, 1 4xx</title>"));
  EXPECT_EQ(std::string::npos, page.find("<script"));
  // A state from before the days were kept counts them from its next run, and says so.
  const std::string state = dir.Read("state");
  std::vector<StateFile::Entry> older;
  for (const StateFile::Entry& e : StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "s")) {
    if (e.kind != StateFile::kDays && e.kind != StateFile::kTableStarts && e.kind != StateFile::kInputFormat) {
      older.push_back(e);
    }
  }
  const std::vector<unsigned char> bytes = StateFile::Encode(older, 3);
  dir.Write("state", std::string(bytes.begin(), bytes.end()));
  dir.Append("a.log", at("24/Dec/2026:09:00:00 +0000", 404));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, args, dir.path()).status);
  EXPECT_EQ((Days{{"2026-12-24", {0, 0, 1, 0}}}), days());
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("Responses above 200 by day are counted since "));
  EXPECT_NE(std::string::npos,
            dir.Read("report.html").find(", run 3 on this state (the runs before it did not count them)"));
}

// all_runs.inputs counts the logs the state knows, each once, however
// many runs read it: four runs over three files know three.
TEST(ReportDataTest, AllRunsCountEachInputOnce) {
  TempDir dir;
  const auto run = [&dir](const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,    "-q",     "--state",         dir.Path("state"),
        "-o",       dir.Path("report.html"), "--json", dir.Path("r.json")};
    for (const std::string& in : inputs) args.push_back(dir.Path(in));
    EXPECT_EQ(0, RunProgram(TARNWELL_BIN, args, dir.path()).status);
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    EXPECT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc));
    return std::make_pair(uint64_t(doc["run"]["inputs"]), uint64_t(doc["all_runs"]["inputs"]));
  };
  dir.Write("a.log", Line(404, "GET /a HTTP/1.1"));
  dir.Write("b.log", Line(404, "GET /b HTTP/1.1"));
  dir.Write("c.log", Line(500, "GET /c HTTP/1.1"));
  EXPECT_EQ(std::make_pair(uint64_t(2), uint64_t(2)), run({"a.log", "b.log"}));
  dir.Append("a.log", Line(410, "GET /a2 HTTP/1.1"));
  EXPECT_EQ(std::make_pair(uint64_t(1), uint64_t(2)), run({"a.log"}));
  EXPECT_EQ(std::make_pair(uint64_t(1), uint64_t(3)), run({"c.log"}));
  dir.Append("b.log", Line(404, "GET /b2 HTTP/1.1"));
  EXPECT_EQ(std::make_pair(uint64_t(3), uint64_t(3)), run({"a.log", "b.log", "c.log"}));
}

}  // namespace
