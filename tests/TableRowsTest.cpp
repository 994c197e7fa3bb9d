// A table's rows as data, from the plug-in to every output: the JSON and
// the CSV, read back strictly, hold exactly what each plug-in counted, in
// the order of its page table, whose rows take their colours from the
// same data; a plug-in that gives no row data still has its page.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/output/ReportData.h"
#include "app/output/ReportPage.h"
#include "app/output/TableReports.h"
#include "app/tally/InstanceSet.h"
#include "containers/TableIterator.h"
#include "host/AccessFormatPlugin.h"
#include "host/DataGraph.h"
#include "host/PluginDesc.h"
#include "plugin/Tarnwell.h"
#include "plugin/referrers/ReferrerKey.h"
#include "plugin/referrers/Referrers.h"
#include "tests/HtmlProbe.h"
#include "tests/ReportProbe.h"

namespace {

using report_probe::PercentDecoded;

// A row as the outputs give it: (status, URL, hits, referrer, kind).
typedef std::tuple<std::string, std::string, std::uint64_t, std::string, std::string> Row;

std::string Text(const String& s) { return std::string(s.chars(), static_cast<std::size_t>(s.length())); }

// The fields of an RFC 4180 text read strictly: every field quoted, a
// quote inside only doubled, fields apart by one comma, every record ended
// by CRLF, nothing else. False for anything else.
bool StrictCsv(const std::string& text, std::vector<std::vector<std::string>>& records) {
  records.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    records.emplace_back();
    for (;;) {
      if (i >= text.size() || text[i] != '"') return false;
      std::string field;
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (text[i] == '"') {
          ++i;
          break;
        } else if (text[i] == '\r' || text[i] == '\n') {
          return false;  // the fields' bytes come encoded: a record is one line
        } else {
          field += text[i];
        }
      }
      records.back().push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.compare(i, 2, "\r\n") != 0) return false;
      i += 2;
      break;
    }
  }
  return true;
}

// The rows each table holds in the JSON, URLs and referrers decoded; a
// null entries list is no row at all.
std::vector<std::vector<Row>> JsonRows(simdjson::dom::element doc, std::vector<std::string>* captions = nullptr) {
  std::vector<std::vector<Row>> tables;
  for (simdjson::dom::element table : doc["tables"].get_array()) {
    if (captions != nullptr) captions->push_back(PercentDecoded(std::string(std::string_view(table["caption"]))));
    tables.emplace_back();
    if (table["entries"].is_null()) continue;
    std::uint64_t hits = 0;
    for (simdjson::dom::element e : table["entries"].get_array()) {
      std::string referrer, kind;
      if (e["referrer_kind"].error() == simdjson::SUCCESS) {
        referrer = PercentDecoded(std::string(std::string_view(e["referrer"])));
        kind = std::string(std::string_view(e["referrer_kind"]));
      }
      tables.back().emplace_back(e["status"].is_null() ? std::string() : std::to_string(int64_t(e["status"])),
                                 PercentDecoded(std::string(std::string_view(e["url"]))), uint64_t(e["hits"]), referrer,
                                 kind);
      hits += uint64_t(e["hits"]);
    }
    EXPECT_EQ(tables.back().size(), uint64_t(table["rows"]));
    EXPECT_EQ(hits, uint64_t(table["hits"]));
  }
  return tables;
}

// The page's instance tables: those with a caption (the summary's have
// none).
std::vector<std::string> InstanceTables(const std::string& page) {
  std::vector<std::string> tables;
  for (const std::string& t : html_probe::InstanceTables(page)) {
    if (t.find("<caption>") != std::string::npos) tables.push_back(t);
  }
  return tables;
}

// The class of each body row of a page table ("" for none).
std::vector<std::string> RowClasses(const std::string& table) {
  std::vector<std::string> classes;
  const std::size_t body = table.find("<tbody>");
  const std::size_t end = table.find("</tbody>");
  for (std::size_t at = table.find("<tr", body); at != std::string::npos && at < end; at = table.find("<tr", at + 3)) {
    const std::size_t close = table.find('>', at);
    const std::string tag = table.substr(at, close - at);
    const std::size_t cls = tag.find("class=\"");
    classes.push_back(cls == std::string::npos ? "" : tag.substr(cls + 7, tag.find('"', cls + 7) - cls - 7));
  }
  return classes;
}

// The error plug-in's rows as its tally holds them, most hits first; the
// order among equal hits is the plug-in's, so rows of equal hits are
// sorted here by their text for comparing.
std::vector<Row> CountedErrors(Tarnwell& plugin) {
  std::vector<Row> rows;
  for (TableIterator<String, int> it(plugin.errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    const std::string key = Text(it.Current().primary);
    const std::size_t tab = key.find('\t');
    rows.emplace_back(key.substr(0, tab), key.substr(tab + 1), it.Current().secondary, "", "");
  }
  return rows;
}

// The referrer plug-in's rows from its tally: each broken URL (most hits
// first), its site's own referrers, then the others, then none, most hits
// first within each, the first ten, and a row of the rest.
std::vector<Row> CountedReferrers(Referrers& plugin) {
  struct Group {
    std::string status, url;
    std::uint64_t hits = 0;
    std::vector<std::tuple<int, std::uint64_t, std::string, std::string>> referrers;  // rank, hits, referrer, kind
  };
  std::map<std::pair<std::string, std::string>, Group> groups;
  plugin.counts.ForEach([&groups](std::string_view text, int counted) {
    const std::string key(text);
    referrer_key::Parts p;
    EXPECT_TRUE(referrer_key::Parse(key, p)) << key;
    Group& g = groups[{std::string(p.status), std::string(p.url)}];
    g.status = std::string(p.status);
    g.url = std::string(p.url);
    const std::uint64_t hits = static_cast<std::uint64_t>(counted);
    g.hits += hits;
    const int rank = p.kind == 'S' ? 0 : p.kind == 'E' ? 1 : 2;
    g.referrers.emplace_back(rank, hits, p.kind == 'N' ? "" : std::string(p.referrer),
                             p.kind == 'S'   ? "site"
                             : p.kind == 'E' ? "other"
                                             : "none");
  });
  std::vector<Group> sorted;
  for (auto& entry : groups) sorted.push_back(entry.second);
  std::sort(sorted.begin(), sorted.end(), [](const Group& a, const Group& b) {
    return a.hits != b.hits ? a.hits > b.hits : std::tie(a.status, a.url) < std::tie(b.status, b.url);
  });
  std::vector<Row> rows;
  for (Group& g : sorted) {
    std::sort(g.referrers.begin(), g.referrers.end(), [](const auto& a, const auto& b) {
      if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
      return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) > std::get<1>(b) : std::get<2>(a) < std::get<2>(b);
    });
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < g.referrers.size(); ++i) {
      const auto& r = g.referrers[i];
      if (i < 10) {
        rows.emplace_back(g.status, g.url, std::get<1>(r), std::get<2>(r), std::get<3>(r));
      } else {
        rest += std::get<1>(r);
      }
    }
    if (rest > 0) rows.emplace_back(g.status, g.url, rest, "", "rest");
  }
  return rows;
}

// Rows of equal hits in one order, for comparing with a plug-in whose
// order among them is its tally's.
std::vector<Row> InHitsOrder(std::vector<Row> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (std::get<2>(a) != std::get<2>(b)) return std::get<2>(a) > std::get<2>(b);
    return a < b;
  });
  return rows;
}

struct Record {
  int status;
  std::string url, referrer, vhost;
};

// URLs and referrers that hold every byte the cells and the fields give a
// meaning to.
std::vector<Record> HostileRecords() {
  const std::vector<std::string> urls = {
      "/a b",
      "/404 x",                           // a status inside
      "404 /lead",                        // and first, as a cell starts
      " -  <a href='/x'>/y</a>",          // the error cell's own grammar
      "/<script>alert(1)</script>",       // markup
      "/a>b</a>",                         // an anchor's end
      "/&amp;&lt;&#39;",                  // references as text
      "/q\"quoted\",'single'",            // quotes and a comma
      "/c,o,m,m,a",                       // commas
      "/100%25/%zz%",                     // percent signs, escapes and not
      "/new\\nline\\r",                   // a line end as nginx logs it
      std::string("/raw\nline\r"),        // and raw
      "/tab\there\tand\tthere",           // TABs, which the keys use
      "/bytes\xff\xfe\xc3(",              // not UTF-8
      "/caf\xc3\xa9",                     // UTF-8
      "=HYPERLINK(\"http://evil\")",      // a spreadsheet formula
      "javascript:alert(1)",              // a link made relative
      "",                                 // no URL at all
      "/long/" + std::string(5000, 'x'),  // cut by the referrer plug-in
  };
  const std::vector<std::string> referrers = {
      "", "https://site.example/page", "http://other.example/x,y\"z<a href='q'>",
      "http://other.example/" + std::string(3000, 'r'), "https://Site.Example:8443/own?a=1&b=2"};
  const std::vector<std::string> hosts = {"h1.example", "H1.example", "h\xff.example", ""};
  const int statuses[] = {404, 500, 301, 410, 503, 200, 299, 404};
  std::vector<Record> records;
  for (std::size_t u = 0; u < urls.size(); ++u) {
    for (std::size_t n = 0; n <= u % 4; ++n) {
      records.push_back({statuses[u % 8], urls[u], referrers[(u + n) % referrers.size()], hosts[(u + n) % 4]});
      records.push_back({404, urls[u], referrers[(u * 3 + n) % referrers.size()], hosts[u % 4]});
    }
  }
  // A broken URL with more referrers than its table shows.
  for (int r = 0; r < 13; ++r) {
    for (int n = 0; n <= r % 3; ++n)
      records.push_back({404, "/many", "http://r" + std::to_string(r) + ".example/", ""});
  }
  return records;
}

PluginDesc ErrorPlugin() {
  return PluginDesc(&PluginTemplate<PagePlugin, Tarnwell>::CreateInstance, "Tarnwell", 0, 100,
                    &PluginTemplate<PagePlugin, Tarnwell>::CreateInstanceData, -1);
}

PluginDesc ReferrerPlugin() {
  return PluginDesc(&PluginTemplate<PagePlugin, Referrers>::CreateInstance, "TarnwellReferrers", 0, 100,
                    &PluginTemplate<PagePlugin, Referrers>::CreateInstanceData, -1);
}

void Feed(InstanceSet& instances, const std::vector<Record>& records) {
  AccessFormatPlugin record;
  for (const Record& r : records) {
    record.Set(r.status, r.url.data(), static_cast<int>(r.url.size()));
    record.SetReferrer(r.referrer.data(), static_cast<int>(r.referrer.size()));
    record.SetVhost(r.vhost.data(), static_cast<int>(r.vhost.size()));
    instances.Dispatch(record, r.vhost.data(), static_cast<int>(r.vhost.size()));
  }
}

// What the report's writers make of the instances.
struct Outputs {
  std::string page, json, csv;
  std::vector<std::size_t> order;
};

Outputs Write(InstanceSet& instances) {
  TableReports tables(instances);
  PageContent content;
  content.title = "rows";
  content.tables = tables.Figures();
  content.order = tables.PageOrder(content.tables);
  const std::vector<TableRows>& rows = tables.AllRows();
  Outputs out;
  out.order = content.order;
  std::ostringstream page, json, csv;
  WriteReportPage(page, content, tables);
  WriteReportJson(json, content, rows);
  WriteReportCsv(csv, content, rows);
  out.page = page.str();
  out.json = json.str();
  out.csv = csv.str();
  return out;
}

// A page table's rows as its cells show them, in the Row shape.
std::vector<Row> PageRows(const std::string& table, bool referrers) {
  std::vector<Row> rows;
  for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
    const html_probe::Anchor key = html_probe::ReadAnchor(cells.at(1));
    std::string status = key.before.substr(0, key.before.find(' ')), url = key.text;
    if (referrers && cells[1].find("<span class='tw-continued'>") == 0) {
      std::tie(status, url) = std::tie(std::get<0>(rows.back()), std::get<1>(rows.back()));
      EXPECT_EQ(html_probe::TextOf(cells[1]), status + " -  " + url) << "a row that goes on names its URL";
    }
    std::string referrer, kind;
    if (referrers) {
      const html_probe::Anchor link = html_probe::ReadAnchor(cells.at(2));
      const std::string text = html_probe::TextOf(cells[2]);
      kind = link.count == 0 ? (text == "no referrer" ? "none" : "rest")
                             : (text.find("(this site's own link)") != std::string::npos ? "site" : "other");
      referrer = link.count == 0 ? "" : link.text;
    }
    rows.emplace_back(status, url, std::stoull(html_probe::TextOf(cells.back())), referrer, kind);
  }
  return rows;
}

TEST(TableRowsTest, EveryTablesRowsThroughJsonAndCsvAreWhatItsPlugInCounted) {
  const PluginDesc errors = ErrorPlugin(), referrers = ReferrerPlugin();
  InstanceSet::Settings settings;
  settings.filters = {"/long/*"};
  settings.statusTables = {{"4xx", ""}, {"5xx,3xx", "/*"}};
  settings.order = {{InstanceSet::AskedTable::kStatus, 0},
                    {InstanceSet::AskedTable::kFilter, 0},
                    {InstanceSet::AskedTable::kStatus, 1}};
  settings.thisRunTable = true;
  settings.referrers = &referrers;
  settings.site = "https://site.example";
  settings.byVhost = true;
  settings.top = 4;  // the page shows the first rows; the data has all of them
  InstanceSet instances(errors, settings);
  Feed(instances, HostileRecords());
  const Outputs out = Write(instances);

  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.parse(out.json).get(doc)) << out.json;
  std::vector<std::string> captions;
  const std::vector<std::vector<Row>> json = JsonRows(doc, &captions);
  ASSERT_EQ(out.order.size(), json.size());
  ASSERT_EQ(9u, json.size()) << "the failures, all, this run, three asked for, referrers, two hosts";
  const std::vector<std::string> pageTables = InstanceTables(out.page);
  ASSERT_EQ(json.size(), pageTables.size());
  bool sawReferrers = false, sawRest = false, sawCut = false;
  for (std::size_t t = 0; t < json.size(); ++t) {
    Plugin* plugin = instances.Restored(out.order[t]).plugin.get();
    const bool isReferrers = dynamic_cast<Referrers*>(plugin) != nullptr;
    sawReferrers = sawReferrers || isReferrers;
    const std::vector<Row> counted = isReferrers ? CountedReferrers(*dynamic_cast<Referrers*>(plugin))
                                                 : CountedErrors(*dynamic_cast<Tarnwell*>(plugin));
    EXPECT_FALSE(counted.empty()) << captions[t];
    if (isReferrers) {
      EXPECT_EQ(counted, json[t]) << captions[t];
    } else {
      EXPECT_EQ(InHitsOrder(counted), InHitsOrder(json[t])) << captions[t];
      EXPECT_TRUE(std::is_sorted(json[t].begin(), json[t].end(),
                                 [](const Row& a, const Row& b) { return std::get<2>(a) > std::get<2>(b); }))
          << captions[t] << ": most hits first";
    }
    for (const Row& r : json[t]) {
      sawRest = sawRest || std::get<4>(r) == "rest";
      sawCut = sawCut || (isReferrers && std::get<1>(r).find("[cut]") != std::string::npos);
    }
    // The page shows the same first rows in the same order, each in the
    // colour of its status (a referrer table's in its URL's first row).
    const std::vector<Row> shown = PageRows(pageTables[t], isReferrers);
    ASSERT_EQ(std::min<std::size_t>(4, json[t].size()), shown.size()) << captions[t];
    const std::vector<std::string> classes = RowClasses(pageTables[t]);
    ASSERT_EQ(shown.size(), classes.size()) << captions[t];
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(json[t][i], shown[i]) << captions[t] << " row " << i;
      const std::string& status = std::get<0>(json[t][i]);
      const bool first = !isReferrers || i == 0 || std::get<1>(json[t][i - 1]) != std::get<1>(json[t][i]) ||
                         std::get<0>(json[t][i - 1]) != status;
      const bool coloured = first && status.size() == 3 && status[0] >= '2' && status[0] <= '5';
      EXPECT_EQ(coloured ? "tw-c" + status.substr(0, 1) : "", classes[i]) << captions[t] << " row " << i;
    }
  }
  EXPECT_TRUE(sawReferrers && sawRest && sawCut);

  // The CSV: the same rows, table by table, every field quoted.
  std::vector<std::vector<std::string>> csv;
  ASSERT_TRUE(StrictCsv(out.csv, csv)) << out.csv;
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ((std::vector<std::string>{"table", "status", "url", "hits", "referrer", "referrer_kind", "table_id"}),
            csv[0]);
  std::size_t at = 1;
  for (std::size_t t = 0; t < json.size(); ++t) {
    for (const Row& r : json[t]) {
      ASSERT_LT(at, csv.size());
      const std::vector<std::string>& record = csv[at++];
      ASSERT_EQ(7u, record.size());
      EXPECT_EQ(captions[t], PercentDecoded(record[0]));
      EXPECT_EQ(std::string(std::string_view(doc["tables"].at(t)["id"])), record[6]) << captions[t];
      EXPECT_EQ(r,
                Row(record[1], PercentDecoded(record[2]), std::stoull(record[3]), PercentDecoded(record[4]), record[5]))
          << captions[t];
    }
  }
  EXPECT_EQ(csv.size(), at);
}

// A page plug-in that offers no row data: its table, whose cells look like
// the error table's, is on the page without the colours of a status read
// off its cells; the JSON says it has no rows, and the CSV has none of it.
class PageOnly : public PluginTemplate<PagePlugin, PageOnly> {
 public:
  PageOnly() : PluginTemplate<PagePlugin, PageOnly>(String("PageOnly")) {}
  void ProcessAccess(AccessFormatPlugin&) override { ++hits_; }
  void OutputHTML(std::ostream& os, ParamTable& params) override {
    DataGraph graph;
    graph.LoadParams(params);
    LinkedList<String> labels, keys, hits;
    labels.AddToTail(new LLLink<String>(String("#")));
    keys.AddToTail(new LLLink<String>(String("Key:")));
    keys.AddToTail(new LLLink<String>(String("404 -  <a href='/seen'>/seen</a>")));
    hits.AddToTail(new LLLink<String>(String("Hits:")));
    hits.AddToTail(new LLLink<String>(String::IntToStr(hits_)));
    delete graph.labels;
    graph.labels = &labels;
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&keys));
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&hits));
    graph.WriteHTML(os);
  }
  void GetFullName(ParamTable&, String& fullName, int number) override {
    fullName.cpy(String::IntToStr(number));
    fullName.cat(name, -1);
    fullName.cat(filter.ToParamStr(), -1);
  }

 private:
  int hits_ = 0;
};

TEST(TableRowsTest, APlugInWithoutRowDataHasItsPageAndNoRowsForPrograms) {
  const PluginDesc pageOnly(&PluginTemplate<PagePlugin, PageOnly>::CreateInstance, "PageOnly", 0, 100,
                            &PluginTemplate<PagePlugin, PageOnly>::CreateInstanceData, -1);
  InstanceSet::Settings settings;
  settings.filters = {"/*"};
  InstanceSet instances(pageOnly, settings);
  Feed(instances, {{404, "/seen", "", ""}, {500, "/seen", "", ""}});
  const Outputs out = Write(instances);

  const std::vector<std::string> tables = InstanceTables(out.page);
  ASSERT_EQ(3u, tables.size());  // the failures, all requests, the filter's
  for (const std::string& table : tables) {
    EXPECT_NE(std::string::npos, table.find("<a href='/seen'>/seen</a>")) << table;
    EXPECT_EQ((std::vector<std::string>{""}), RowClasses(table)) << "no status read off a cell";
  }
  EXPECT_EQ(3, html_probe::Count(out.page, "</a>: figures unknown</li>")) << out.page;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.parse(out.json).get(doc)) << out.json;
  ASSERT_EQ(3u, doc["tables"].get_array().size());
  for (simdjson::dom::element table : doc["tables"].get_array()) {
    EXPECT_TRUE(table["entries"].is_null());
    EXPECT_TRUE(table["rows"].is_null());
    EXPECT_TRUE(table["hits"].is_null());
  }
  std::vector<std::vector<std::string>> csv;
  ASSERT_TRUE(StrictCsv(out.csv, csv)) << out.csv;
  EXPECT_EQ(1u, csv.size()) << "the header alone";
}

// A key whose status is no number (only a damaged state holds one) has no
// status in the JSON and the CSV, and its status and URL whole in the
// URL, so that nothing of the key is lost; a status is a number.
TEST(TableRowsTest, AKeyWhoseStatusIsNoNumberKeepsItWholeInTheUrl) {
  PageContent content;
  content.tables.resize(1);
  content.tables[0].caption = "All requests";
  content.order = {0};
  TableRows table;
  table.given = true;
  ReportRow odd, plain;
  odd.status = "4o4";
  odd.url = "/x";
  odd.hits = 2;
  plain.status = "404";
  plain.url = "/y";
  plain.hits = 1;
  table.rows = {odd, plain};
  std::ostringstream json, csv;
  WriteReportJson(json, content, {table});
  WriteReportCsv(csv, content, {table});
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.parse(json.str()).get(doc)) << json.str();
  const simdjson::dom::element entries = doc["tables"].at(0)["entries"];
  EXPECT_TRUE(entries.at(0)["status"].is_null());
  EXPECT_EQ("4o4\t/x", PercentDecoded(std::string(std::string_view(entries.at(0)["url"]))));
  EXPECT_EQ(404, int64_t(entries.at(1)["status"]));
  EXPECT_EQ("/y", std::string(std::string_view(entries.at(1)["url"])));
  std::vector<std::vector<std::string>> records;
  ASSERT_TRUE(StrictCsv(csv.str(), records)) << csv.str();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ((std::vector<std::string>{"All requests", "", "4o4%09/x", "2", "", "", "all"}), records[1]);
  EXPECT_EQ((std::vector<std::string>{"All requests", "404", "/y", "1", "", "", "all"}), records[2]);
}

// The referrer table makes its rows once for the page and its data, and
// makes them again once the tally changes: rows listed, then more records
// counted or the tally reset, list what it holds then.
TEST(TableRowsTest, TheReferrerTablesRowsFollowItsTallyAfterTheyWereListed) {
  Referrers plugin;
  AccessFormatPlugin record;
  const auto count = [&](int status, const char* url) {
    record.Set(status, url, static_cast<int>(std::char_traits<char>::length(url)), nullptr, 0);
    record.SetReferrer("https://x.example/", 18);
    record.SetVhost("", 0);
    plugin.ProcessAccess(record);
  };
  const auto listed = [&]() {
    std::vector<ReportRow> rows;
    plugin.ListRows(rows, 100);
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    for (const ReportRow& r : rows) seen.emplace_back(r.status + " " + r.url, r.hits);
    return seen;
  };
  typedef std::vector<std::pair<std::string, std::uint64_t>> Seen;
  count(404, "/a");
  EXPECT_EQ((Seen{{"404 /a", 1}}), listed());
  count(404, "/a");
  count(410, "/b");
  EXPECT_EQ((Seen{{"404 /a", 2}, {"410 /b", 1}}), listed());
  plugin.ResetState();
  EXPECT_EQ(Seen(), listed());
}

}  // namespace
