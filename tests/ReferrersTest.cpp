// The referrer plug-in, in its own module, loaded by the host beside the
// error plug-in (--referrers): its rows and their order, over runs and
// through the state, with hostile referrers made safe.

#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/state/StateFile.h"
#include "containers/Table.h"
#include "containers/TableStream.h"
#include "host/Serialize.h"
#include "host/String.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/ReportProbe.h"
#include "tests/TempDir.h"

namespace {

std::string Line(int status, const std::string& url, const std::string& referrer, const std::string& vhost = "") {
  return (vhost.empty() ? "" : vhost + " ") + "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url +
         " HTTP/1.1\" " + std::to_string(status) + " 5 \"" + referrer + "\" \"agent\"\n";
}

class ReferrersTest : public ::testing::Test {
 protected:
  ProgramResult Run(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "--referrers", "--top", "all", "--state", dir.Path("state"),
        "-o",       dir.Path("report.html")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Path("a.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  // The referrer table's rows: broken URL (empty after a URL's first
  // row, whose URL such a row names again, muted), referrer, hits.
  std::vector<std::vector<std::string>> TableRows() {
    for (const std::string& table : html_probe::InstanceTables(dir.Read("report.html"))) {
      if (table.find("<caption>Referrers of broken links (4xx)") == std::string::npos) continue;
      std::vector<std::vector<std::string>> rows;
      std::string url;  // of the URL's first row
      for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
        if (cells.size() < 4) continue;
        std::string shown = html_probe::TextOf(cells[1]);
        if (cells[1].find("<span class='tw-continued'>") == 0) {
          EXPECT_EQ(url, shown) << "a row that goes on names its URL";
          shown.clear();
        } else {
          EXPECT_FALSE(shown.empty()) << "a row that goes on names its URL";
          url = shown;
        }
        rows.push_back({shown, html_probe::TextOf(cells[2]), html_probe::TextOf(cells[3])});
      }
      return rows;
    }
    ADD_FAILURE() << "no referrer table";
    return {};
  }

  // The referrer table's rows in the JSON and the CSV, their URLs and
  // referrers decoded to their bytes: (URL, referrer, kind, hits), each
  // row once.
  typedef std::multiset<std::tuple<std::string, std::string, std::string, std::string>> Entries;
  Entries JsonEntries(const std::string& caption = "Referrers of broken links (4xx)") {
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    Entries entries;
    EXPECT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc));
    for (simdjson::dom::element table : doc["tables"].get_array()) {
      if (std::string_view(table["caption"]) != caption) continue;
      for (simdjson::dom::element e : table["entries"].get_array()) {
        std::string_view referrer, kind;  // none in an error table
        if (e["referrer"].get(referrer) != simdjson::SUCCESS || e["referrer_kind"].get(kind) != simdjson::SUCCESS) {
          referrer = kind = std::string_view();
        }
        entries.insert({report_probe::PercentDecoded(std::string(std::string_view(e["url"]))),
                        report_probe::PercentDecoded(std::string(referrer)), std::string(kind),
                        std::to_string(uint64_t(e["hits"]))});
      }
    }
    return entries;
  }
  Entries CsvEntries() {
    Entries entries;
    for (const auto& r : report_probe::ReadCsv(dir.Read("r.csv"))) {
      if (r.size() != 7 || r[0] != "Referrers of broken links (4xx)") continue;
      entries.insert({report_probe::PercentDecoded(r[2]), report_probe::PercentDecoded(r[4]), r[5], r[3]});
    }
    return entries;
  }

  TempDir dir;
};

typedef std::vector<std::vector<std::string>> Rows;

// Each broken URL, most hits first, with its referrers: the site's own
// first (by --site or by the record's virtual host), then the others,
// then no referrer; redirects, successes and 5xx are not there.
TEST_F(ReferrersTest, BrokenUrlsListTheirReferrersTheSitesOwnFirst) {
  std::string log;
  for (int i = 0; i < 3; ++i) log += Line(404, "/gone", "https://other.example/links");
  log += Line(404, "/gone", "https://www.example.com/blog/post") + Line(404, "/gone", "-");
  log += Line(404, "/missing.png", "http://WWW.EXAMPLE.COM:8080/page") + Line(410, "/old", "-");
  log += Line(500, "/down", "https://other.example/") + Line(301, "/moved", "https://other.example/");
  dir.Write("a.log", log);
  ASSERT_EQ(0, Run({"--site", "https://www.example.com", "--csv", dir.Path("rows.csv")}).status);
  // For programs, each row has its URL and its referrer with its kind.
  const std::string csv = dir.Read("rows.csv");
  const std::string referrerRows = csv.substr(csv.find("\"Referrers of broken links (4xx)\""));
  EXPECT_EQ(
      "\"Referrers of broken links "
      "(4xx)\",\"404\",\"/gone\",\"1\",\"https://www.example.com/blog/post\",\"site\",\"referrers\"\r\n"
      "\"Referrers of broken links "
      "(4xx)\",\"404\",\"/gone\",\"3\",\"https://other.example/links\",\"other\",\"referrers\"\r\n"
      "\"Referrers of broken links (4xx)\",\"404\",\"/gone\",\"1\",\"\",\"none\",\"referrers\"\r\n"
      "\"Referrers of broken links "
      "(4xx)\",\"404\",\"/missing.png\",\"1\",\"http://WWW.EXAMPLE.COM:8080/page\",\"other\",\"referrers\"\r\n"
      "\"Referrers of broken links (4xx)\",\"410\",\"/old\",\"1\",\"\",\"none\",\"referrers\"\r\n",
      referrerRows);
  EXPECT_NE(std::string::npos, csv.find("\"All requests\",\"404\",\"/gone\",\"5\",\"\",\"\",\"all\"\r\n")) << csv;
  const Rows first = {{"404 -  /gone", "https://www.example.com/blog/post (this site's own link)", "1"},
                      {"", "https://other.example/links", "3"},
                      {"", "no referrer", "1"},
                      {"404 -  /missing.png", "http://WWW.EXAMPLE.COM:8080/page", "1"},
                      {"410 -  /old", "no referrer", "1"}};
  EXPECT_EQ(first, TableRows());
  // A second run adds to them, through the state.
  dir.Append("a.log", Line(410, "/old", "https://other.example/x") + Line(410, "/old", "https://other.example/x"));
  ASSERT_EQ(0, Run({"--site", "https://www.example.com"}).status);
  const Rows second = {{"404 -  /gone", "https://www.example.com/blog/post (this site's own link)", "1"},
                       {"", "https://other.example/links", "3"},
                       {"", "no referrer", "1"},
                       {"410 -  /old", "https://other.example/x", "2"},
                       {"", "no referrer", "1"},
                       {"404 -  /missing.png", "http://WWW.EXAMPLE.COM:8080/page", "1"}};
  EXPECT_EQ(second, TableRows());
  // The error table is there as before, and the state holds both plug-ins' tallies.
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("<caption>All requests</caption>"));
  EXPECT_NE(std::string::npos, dir.Read("state").find("0TarnwellReferrers"));
}

// --site names the site, repeated for its other names: a referrer is the
// site's own on any of them, with or without "www.", letter case aside,
// on the site's port (a scheme's own port is none); another port, or a
// name that only begins or ends like the site's, is another site.
TEST_F(ReferrersTest, TheSitesOwnReferrersAreOnAnyOfItsNamesAndItsPort) {
  const struct {
    std::string referrer;
    const char* kind;
  } cases[] = {
      {"https://example.com/a", "site"},         {"https://WWW.Example.com/a", "site"},
      {"http://example.com/a", "site"},          {"https://example.com:443/a", "site"},
      {"https://example.com:8443/a", "other"},   {"https://shop.example.net/cart", "site"},
      {"https://www.shop.example.net/", "site"}, {"https://example.com.evil.example/", "other"},
      {"https://notexample.com/", "other"},      {"https://wwwexample.com/", "other"},
      {"http://example.org:8080/", "site"},      {"http://example.org/", "other"},
  };
  std::string log;
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    log += Line(404, "/gone" + std::to_string(i), cases[i].referrer);
  }
  dir.Write("a.log", log);
  ASSERT_EQ(0, Run({"--site", "https://www.example.com", "--site", "https://shop.example.net", "--site",
                    "http://example.org:8080", "--json", dir.Path("r.json")})
                   .status);
  const Entries entries = JsonEntries();
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].referrer);
    EXPECT_EQ(1u, entries.count({"/gone" + std::to_string(i), cases[i].referrer, cases[i].kind, "1"}));
  }
  // The first opens the links.
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("<base href=\"https://www.example.com/\">"));
}

// A URL's referrers past the first ten are summed up in one row; a
// referrer on the record's own virtual host is the site's own.
TEST_F(ReferrersTest, ManyReferrersAreCutToTheFirstTenAndARow) {
  std::string log;
  for (int r = 0; r < 13; ++r) {
    for (int n = 0; n <= r; ++n) log += Line(404, "/x", "https://r" + std::to_string(r) + ".example/", "site.example");
  }
  log += Line(404, "/x", "https://site.example/home", "site.example");
  dir.Write("a.log", log);
  ASSERT_EQ(0, Run({}).status);
  const Rows rows = TableRows();
  ASSERT_EQ(11u, rows.size()) << "ten referrers and one row for the rest";
  EXPECT_EQ("https://site.example/home (this site's own link)", rows[0][1]);
  EXPECT_EQ("https://r12.example/", rows[1][1]);
  EXPECT_EQ("13", rows[1][2]);
  EXPECT_EQ((std::vector<std::string>{"", "4 more referrers", "10"}), rows[10]) << "r0 to r3: 1 + 2 + 3 + 4 hits";
  ASSERT_EQ(0, Run({"--json", dir.Path("r.json")}).status);
  EXPECT_NE(std::string::npos,
            dir.Read("r.json").find("{\"status\": 404, \"url\": \"/x\", \"hits\": 10, \"referrer\": \"\", "
                                    "\"referrer_kind\": \"rest\"}"));
}

// Referrers from a hostile log are shown escaped, and a link that would
// run something or lead to another host is made a relative path.
TEST_F(ReferrersTest, HostileReferrersAreSafe) {
  dir.Write("a.log", Line(404, "/a", "javascript:alert(1)") + Line(404, "/b", "//evil.example/x") +
                         Line(404, "/c", "https://x.example/<script>alert('1')</script>"));
  ASSERT_EQ(0, Run({}).status);
  const std::string page = dir.Read("report.html");
  EXPECT_EQ(std::string::npos, page.find("<script>alert"));
  EXPECT_NE(std::string::npos, page.find("href='./javascript:alert(1)'"));
  EXPECT_NE(std::string::npos, page.find("href='.///evil.example/x'"));
  EXPECT_NE(std::string::npos, page.find("&lt;script&gt;alert(&#39;1&#39;)&lt;/script&gt;"));
}

// On Common Log Format input the table says that such logs have no
// referrer; a missing module is a clear error before anything is read.
TEST_F(ReferrersTest, CommonLogsAndAMissingModuleAreTold) {
  dir.Write("a.log", "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 404 5\n");
  ASSERT_EQ(0, Run({"--format", "common"}).status);
  EXPECT_NE(std::string::npos,
            dir.Read("report.html")
                .find("Referrers of broken links (4xx): the logs are in the Common Log Format, which has no referrer"));
  TempDir elsewhere;
  const std::string module = elsewhere.Path("tarnwell-plugin.so");
  std::ifstream in(TARNWELL_MODULE_PATH, std::ios::binary);
  elsewhere.Write("tarnwell-plugin.so", std::string(std::istreambuf_iterator<char>(in), {}));
  const ProgramResult r = RunProgram(
      TARNWELL_BIN, {"--plugin", module, "--referrers", "--no-state", "-o", dir.Path("other.html"), dir.Path("a.log")},
      dir.path());
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find(elsewhere.Path("tarnwell-referrers.so"))) << r.err;
  EXPECT_FALSE(dir.Exists("other.html"));
}

// Every byte a log line can hold, in a URL and in its referrer: each
// (URL, referrer) pair stays a row of its own, whole, with its kind, on
// the page, in the JSON and the CSV (whose fields decode back to the
// logged bytes), and through the state into a second run. A Combined line
// holds any byte but its line end, and in its quoted fields any but the
// quote, which a W3C line holds.
TEST_F(ReferrersTest, EveryByteInAUrlOrAReferrerKeepsItsRowApartAndWhole) {
  std::string combined, w3c = "#Fields: date time cs-uri-stem sc-status cs(Referer)\n";
  Entries once, twice;
  std::multiset<std::string> urlCells;  // the page's: each URL's first row
  for (int b = 0; b < 256; ++b) {
    if (b == '\n') continue;
    const std::string c(1, static_cast<char>(b));
    const std::string referrer = "https://www.example.com/" + c + "y";
    if (b == '"') {
      w3c += "2026-12-22 10:00:00 /u" + c + "x 404 " + referrer + "\n2026-12-22 10:00:00 /u" + c + "x 404 -\n";
    } else {
      combined += Line(404, "/u" + c + "x", referrer) + Line(404, "/u" + c + "x", "-");
    }
    // A blank in the target leaves the request whole, as the URL.
    const std::string url = b == ' ' ? "GET /u x HTTP/1.1" : "/u" + c + "x";
    once.insert({{url, referrer, "site", "1"}, {url, "", "none", "1"}});
    twice.insert({{url, referrer, "site", "2"}, {url, "", "none", "2"}});
    urlCells.insert("404 -  " + url);
  }
  dir.Write("a.log", combined);
  dir.Write("b.log", w3c);
  const std::vector<std::string> args = {"--site", "https://www.example.com", "--json",         dir.Path("r.json"),
                                         "--csv",  dir.Path("r.csv"),         dir.Path("b.log")};
  ASSERT_EQ(0, Run(args).status);
  EXPECT_EQ(once, JsonEntries());
  EXPECT_EQ(once, CsvEntries());
  const Rows rows = TableRows();
  EXPECT_EQ(once.size(), rows.size());
  std::multiset<std::string> shown;
  for (const auto& row : rows) {
    if (!row[0].empty()) shown.insert(row[0]);
  }
  EXPECT_EQ(urlCells, shown);
  // Again, through the state: every pair counted twice, none merged.
  dir.Append("a.log", combined);
  dir.Append("b.log", w3c.substr(w3c.find('\n') + 1));
  ASSERT_EQ(0, Run(args).status);
  EXPECT_EQ(twice, JsonEntries());
  EXPECT_EQ(twice, CsvEntries());
  // The error table keeps each URL whole too.
  Entries all;
  for (const auto& e : twice) {
    if (std::get<2>(e) == "none") all.insert({std::get<0>(e), "", "", "4"});
  }
  EXPECT_EQ(all, JsonEntries("All requests"));
}

// A URL or a referrer past 2,048 bytes is cut there and marked, whatever
// its bytes; its row is that of its first 2,048 bytes.
TEST_F(ReferrersTest, LongUrlsAndReferrersAreCutAndMarked) {
  const std::string url = "/" + std::string(2100, '\t'), referrer = "https://x.example/" + std::string(3000, 'r');
  dir.Write("a.log", Line(404, url, referrer) + Line(404, url + "more", referrer + "more") + Line(404, url, "-"));
  ASSERT_EQ(0, Run({"--json", dir.Path("r.json")}).status);
  const std::string cutUrl = url.substr(0, 2048) + "[cut]", cutReferrer = referrer.substr(0, 2048) + "[cut]";
  EXPECT_EQ((Entries{{cutUrl, cutReferrer, "other", "2"}, {cutUrl, "", "none", "1"}}), JsonEntries());
}

// A state of the first version, whose keys joined the status, the URL and
// the referrer's kind with TABs alone, still loads: each key is taken
// apart where a kind follows a TAB (at the end for no referrer), so a URL
// that holds a TAB before its kind stays whole; the next state is of the
// new version and reads back the same.
TEST_F(ReferrersTest, AStateOfTheFirstVersionIsConvertedAsItLoads) {
  dir.Write("a.log", Line(404, "/new", "-"));
  ASSERT_EQ(0, Run({}).status);
  Table<String, int> old(&String::Hash, 17);
  old.SetDefault(0);
  const std::vector<std::pair<std::string, int>> keys = {
      {"404\t/gone\tShttps://www.example.com/p", 3},
      {"404\t/gone\tN", 2},
      {"410\t/a\tb\tEhttps://x.example/\tz", 4},  // a URL and a referrer, each with a TAB
      {"404\t/c\tN\tN", 5},                       // a URL with a TAB before an N, no referrer
  };
  for (const auto& k : keys) old[String(k.first.data(), static_cast<int>(k.first.size()))] = k.second;
  Serialize stream;
  const std::int32_t firstVersion = 1;
  stream.Write(0, &firstVersion, 4);
  stream << old;
  const std::string state = dir.Read("state");
  std::vector<StateFile::Entry> entries =
      StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "state");
  bool replaced = false;
  for (StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInstance || e.name != "0TarnwellReferrers") continue;
    e.payload = stream.TakeBytes();
    replaced = true;
  }
  ASSERT_TRUE(replaced);
  const std::vector<unsigned char> bytes = StateFile::Encode(entries);
  dir.Write("state", std::string(bytes.begin(), bytes.end()));
  const Entries expected = {{"/gone", "https://www.example.com/p", "site", "3"},
                            {"/gone", "", "none", "2"},
                            {"/a\tb", "https://x.example/\tz", "other", "4"},
                            {"/c\tN", "", "none", "5"}};
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(0, Run({"--site", "https://www.example.com", "--json", dir.Path("r.json")}).status) << run;
    EXPECT_EQ(expected, JsonEntries()) << run;
  }
}

}  // namespace

namespace {

// With threads to spare, the referrer table counts on a thread of its own
// beside the error tables: the page's tables, the JSON and the state are
// the same as when one thread passes every record to every table, with a
// window, a status table and the hosts' tables (made as their hosts come)
// beside it, over two runs.
TEST_F(ReferrersTest, ItsOwnThreadChangesNothingOfWhatIsCounted) {
  std::string log;
  for (int i = 0; i < 30000; ++i) {
    const int status = i % 7 == 0 ? 500 : i % 5 == 0 ? 301 : i % 2 == 0 ? 404 : 200;
    // Many hosts: their tables are made while the referrer thread counts.
    log += Line(status, "/p" + std::to_string(i % 113), "https://r" + std::to_string(i % 17) + ".example/",
                "h" + std::to_string(i % 40) + ".example");
  }
  const auto twoRuns = [&](const std::string& threads) {
    dir.Write("a.log", log.substr(0, log.size() / 2));
    const std::vector<std::string> extra = {"--threads",        threads,   "--status",   "4xx",       "--json",
                                            dir.Path("r.json"), "--since", "2026-12-01", "--by-vhost"};
    EXPECT_EQ(0, Run(extra).status);
    dir.Write("a.log", log);
    EXPECT_EQ(0, Run(extra).status);
    const std::string state = dir.Read("state"), json = dir.Read("r.json");
    for (const char* f : {"state", "state.bak", "report.html", "r.json"}) std::remove(dir.Path(f).c_str());
    // The instances' states, and the JSON's tables without the run's own
    // figures and times.
    std::vector<std::string> tallies;
    for (const StateFile::Entry& e :
         StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "state")) {
      if (e.kind == StateFile::kInstance) tallies.push_back(e.name + std::string(e.payload.begin(), e.payload.end()));
    }
    // A slow run's tables may start a second later.
    std::string tables = json.substr(json.find("\"tables\""));
    const std::string since = "\"since\": {\"time\": \"";
    for (std::size_t at = tables.find(since); at != std::string::npos; at = tables.find(since, at + 1)) {
      const std::size_t end = tables.find('"', at + since.size());
      if (end != std::string::npos) tables.replace(at + since.size(), end - at - since.size(), "T");
    }
    return std::make_pair(tallies, tables);
  };
  const auto one = twoRuns("1");
  const auto four = twoRuns("4");
  EXPECT_EQ(one.first, four.first);
  EXPECT_EQ(4u + 40u, one.first.size()) << "all requests, 4xx, the referrers, the failures and the hosts'";
  EXPECT_EQ(one.second, four.second);
  EXPECT_NE(std::string::npos, one.second.find("Referrers of broken links (4xx)"));
}

// The referrer and the user agent are read for the failures only when no
// other table needs them: every 4xx of every status and line shape has
// its referrer counted, the same as when every record's fields are read
// (--crawlers keep), on one thread and on four.
TEST_F(ReferrersTest, EveryBrokenLinksReferrerIsReadWhateverElseTheRunReads) {
  std::string log;
  std::multiset<std::tuple<std::string, std::string, std::string, std::string>> expected;
  for (int status = 100; status <= 599; ++status) {
    const std::string url = "/s" + std::to_string(status),
                      referrer = "https://r" + std::to_string(status) + ".example/";
    const bool counted = status >= 400 && status <= 499;
    // A plain line, one of a virtual host, one with a field after the
    // agent, and one whose referrer holds an escaped quote.
    log += Line(status, url, referrer) + Line(status, url, referrer, "v.example");
    std::string more = Line(status, url, referrer);
    more.insert(more.size() - 1, " 0.004");
    log += more + Line(status, url, referrer + "a\\\"b");
    // One whose agent never ends: a Common line with text after it.
    log += "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
           " 5 \"" + referrer + "\" \"agent\n";
    if (!counted) continue;
    expected.insert({url, referrer, "other", "3"});
    expected.insert({url, referrer + "a\\\"b", "other", "1"});
    expected.insert({url, "", "none", "1"});
  }
  dir.Write("a.log", log);
  for (const char* threads : {"1", "4"}) {
    for (const bool everyRecord : {false, true}) {
      std::remove(dir.Path("state").c_str());
      std::vector<std::string> extra = {"--threads", threads, "--json", dir.Path("r.json")};
      if (everyRecord) extra.insert(extra.end(), {"--crawlers", "keep"});
      ASSERT_EQ(0, Run(extra).status) << threads << (everyRecord ? " --crawlers keep" : "");
      EXPECT_EQ(expected, JsonEntries()) << threads << (everyRecord ? " --crawlers keep" : "");
    }
  }
}

}  // namespace
