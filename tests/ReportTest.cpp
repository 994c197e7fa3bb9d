// The error report: what OutputHTML hands to the table writer, read back
// from the table that WriteHTML writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/Html.h"
#include "tests/HtmlProbe.h"
#include "tests/TallyHelpers.h"

namespace {

using html_probe::BodyRows;
using html_probe::Elements;
using html_probe::TextOf;

// Feeds status and URL pairs into a plugin, then reads the tally back along two paths: the page
// that OutputHTML writes, taken apart by the html_probe helpers, and the rows that ListRows fills
// in directly. The tests check the page against fixed texts or against the order of the tally's
// own hash table, and check the rows against the page. Each test starts with its own plugin and
// parameter table, so no count or parameter carries over between tests.
class ReportTest : public ::testing::Test {
 protected:
  ReportTest() : params(NewParamTable()) { params->SetDefault(nullptr); }

  std::string Report() {
    std::ostringstream out;
    plugin.OutputHTML(out, *params);
    return out.str();
  }

  // The row texts of the error column, in report order.
  std::vector<std::string> RowTexts(const std::string& html) {
    std::vector<std::string> texts;
    // The cell keeps its markup, so tests can compare the anchor itself. at() throws on a row with
    // too few cells, which fails the test instead of reading past the end.
    for (const auto& row : BodyRows(html)) texts.push_back(row.at(1));
    return texts;
  }

  std::vector<std::string> Hits(const std::string& html) {
    std::vector<std::string> hits;
    for (const auto& row : BodyRows(html)) hits.push_back(TextOf(row.at(2)));
    return hits;
  }

  // Tally keys in the table's iteration order.
  std::vector<std::string> IterationOrder() {
    std::vector<std::string> keys;
    // The order is that of the hash table, not of feeding or of the keys, so tests work out their
    // expected order from this walk instead of writing it down.
    for (TableIterator<String, int> it(plugin.errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
      keys.push_back(Text(it.Current().primary));
    }
    return keys;
  }

  // The rows that ListRows gives for `most`, as status, URL and hits.
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> Listed(std::size_t most) {
    // The rows become tuples so that whole lists can be compared with one EXPECT_EQ.
    std::vector<ReportRow> rows;
    plugin.ListRows(rows, most);
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> out;
    for (const ReportRow& r : rows) out.emplace_back(r.status, r.url, r.hits);
    return out;
  }

  // Checks that ListRows gives the page's rows, in the page's order, and
  // that each `most` gives the first `most` of them.
  void ExpectRowsOfThePage(const std::vector<std::size_t>& mosts) {
    // The page is written with the current parameters, so callers leave Top unset: a page cut to
    // fewer rows would stop at the size check below.
    const std::vector<std::vector<std::string>> page = BodyRows(Report());
    // The cast gives the largest std::size_t, a limit no tally reaches, so this lists every row.
    const auto all = Listed(static_cast<std::size_t>(-1));
    ASSERT_EQ(page.size(), all.size());
    for (std::size_t r = 0; r < all.size(); ++r) {
      // ListRows gives the URL as it was fed and the page gives it escaped: /p0?a=1&b='<' has to
      // be looked for as /p0?a=1&amp;b=&#39;&lt;&#39;. The check expects the same text as target
      // and as link text, so it suits only URLs whose target gets no "./" in front.
      const std::string url = Text(EscapeHtml(String(std::get<1>(all[r]).c_str())));
      EXPECT_EQ(std::get<0>(all[r]) + " -  <a href='" + url + "'>" + url + "</a>", page[r].at(1)) << r;
      EXPECT_EQ(std::to_string(std::get<2>(all[r])), TextOf(page[r].at(2))) << r;
    }
    for (const std::size_t most : mosts) {
      // A limit above the row count must give all rows: with 7 rows, 1000 becomes 7, which also
      // keeps the end iterator within the list.
      const std::size_t k = std::min(most, all.size());
      EXPECT_EQ(decltype(all)(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k)), Listed(most)) << most;
    }
  }

  Tarnwell plugin;
  std::unique_ptr<ParamTable> params;
};

TEST_F(ReportTest, AnEmptyTallyWritesTheHeadingsOnly) {
  const std::string html = Report();
  EXPECT_EQ(1, html_probe::Count(html, "<table"));
  const std::vector<std::string> head = Elements(html, "th");
  EXPECT_EQ((std::vector<std::string>{"#", "Error Code - Web Page URL:", "Hits:"}), head);
  EXPECT_TRUE(BodyRows(html).empty());
}

TEST_F(ReportTest, OneKeyGivesTheExactRowText) {
  // Three feeds of the same status and URL have to end up in one row with 3 hits, not in three
  // rows.
  for (int i = 0; i < 3; ++i) Feed(plugin, 404, "/a.html");
  const std::string html = Report();
  EXPECT_EQ((std::vector<std::string>{"404 -  <a href='/a.html'>/a.html</a>"}), RowTexts(html));
  EXPECT_EQ((std::vector<std::string>{"3"}), Hits(html));
  EXPECT_EQ("1", BodyRows(html)[0][0]);
}

TEST_F(ReportTest, HigherCountsComeFirst) {
  // The smaller count is fed first, so a report in feeding order would give 5 before 9 and fail.
  for (int i = 0; i < 5; ++i) Feed(plugin, 404, "/five");
  for (int i = 0; i < 9; ++i) Feed(plugin, 500, "/nine");
  const std::string html = Report();
  EXPECT_EQ((std::vector<std::string>{"9", "5"}), Hits(html));
  EXPECT_EQ("500 -  <a href='/nine'>/nine</a>", RowTexts(html)[0]);
}

TEST_F(ReportTest, EqualCountsComeInReverseIterationOrder) {
  for (int i = 0; i < 6; ++i) Feed(plugin, 404, "/p" + std::to_string(i));
  std::vector<std::string> expected;
  for (const std::string& key : IterationOrder()) {
    // Drops the status and its tab, the four characters "404\t", and leaves the URL.
    const std::string url = key.substr(4);
    // Inserting at the front turns the walk round, so the key met last is expected in the first
    // row.
    expected.insert(expected.begin(), "404 -  <a href='" + url + "'>" + url + "</a>");
  }
  EXPECT_EQ(expected, RowTexts(Report()));
}

// The tally key is status, tab, URL. For "/a\tb" it holds two tabs, and the second has to stay in
// the URL; an empty URL still gets its anchor.
TEST_F(ReportTest, KeysSplitAtTheirFirstTab) {
  struct Case {
    const char* url;
    const char* row;
  } cases[] = {
      {"/a\tb", "404 -  <a href='/a\tb'>/a\tb</a>"},
      {"", "404 -  <a href=''></a>"},
      {"/q?x=1&y='2'", "404 -  <a href='/q?x=1&amp;y=&#39;2&#39;'>/q?x=1&amp;y=&#39;2&#39;</a>"},
  };
  for (const Case& c : cases) {
    // Without the reset, the rows of earlier cases would stay in the report, and the comparison
    // with a single row would fail.
    plugin.ResetState();
    Feed(plugin, 404, c.url);
    EXPECT_EQ((std::vector<std::string>{c.row}), RowTexts(Report())) << c.url;
  }
}

// A target that a browser would take for another scheme or another host gets "./" in front and so
// becomes a relative path, while the link text stays the URL as fed. "&#106;avascript:alert(1)"
// needs no prefix: its ampersand is escaped, so the browser reads those characters literally and
// finds no scheme in them.
TEST_F(ReportTest, HostileUrlsKeepOneAnchorWithTheExpectedTarget) {
  const std::string longUrl = "/" + std::string(100000, 'a') + "'\"<>";
  struct Case {
    std::string url;
    std::string target;  // as the browser will read it
  } cases[] = {
      {"/x'onmouseover='alert(1)", "/x'onmouseover='alert(1)"},
      {"/x\"onclick=\"alert(1)", "/x\"onclick=\"alert(1)"},
      {"/<script>alert(1)</script>", "/<script>alert(1)</script>"},
      {"/a&b&amp;c", "/a&b&amp;c"},
      {"javascript:alert(1)", "./javascript:alert(1)"},
      {"JaVaScRiPt:alert(1)", "./JaVaScRiPt:alert(1)"},
      {"java\tscript:alert(1)", "./java\tscript:alert(1)"},
      {"  \x01javascript:alert(1)", "./  \x01javascript:alert(1)"},
      {"data:text/html,<script>alert(1)</script>", "./data:text/html,<script>alert(1)</script>"},
      {"vbscript:msgbox(1)", "./vbscript:msgbox(1)"},
      {"&#106;avascript:alert(1)", "&#106;avascript:alert(1)"},
      {"http://example.com/x", "http://example.com/x"},
      {"HTTPS://example.com/x", "HTTPS://example.com/x"},
      {"/path:with:colons", "/path:with:colons"},
      {"//evil.example/x", ".///evil.example/x"},
      {"/\\evil.example/x", ".//\\evil.example/x"},
      {"\\\\evil.example/x", "./\\\\evil.example/x"},
      {"/\t/evil.example/x", ".//\t/evil.example/x"},
      {" \x01//evil.example/x", "./ \x01//evil.example/x"},
      {"/a//b", "/a//b"},
      {longUrl, longUrl},
  };
  for (const Case& c : cases) {
    plugin.ResetState();
    Feed(plugin, 404, c.url);
    const std::vector<std::string> rows = RowTexts(Report());
    // Stops here when there is not exactly one row, because rows[0] is read next.
    ASSERT_EQ(1u, rows.size()) << c.url;
    const html_probe::Anchor a = html_probe::ReadAnchor(rows[0]);
    EXPECT_EQ(1, a.count) << c.url;
    // A tag other than the anchor would mean that markup in the URL, such as its script element,
    // came through as markup.
    EXPECT_EQ(0, a.otherTags) << c.url;
    EXPECT_EQ(c.target, a.target) << c.url;
    EXPECT_EQ(c.url, a.text) << c.url;
    EXPECT_EQ("404 -  ", a.before) << c.url;
  }
}

TEST_F(ReportTest, SchemesAreReadTheWayABrowserReadsThem) {
  struct Case {
    const char* target;
    bool unsafe;
  } cases[] = {
      {"javascript:x", true},
      {" \tJAVASCRIPT:x", true},
      {"jav\nascript:x", true},
      {"data:,x", true},
      {"mailto:a@b", true},
      {"http:x", false},
      {"https://a", false},
      {"ht\ttp://a", false},
      {"/a:b", false},
      {"?a:b", false},
      {"#a:b", false},
      {"1abc:x", false},
      {"", false},
      {"javascript", false},
      {"a+b.c-d:x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.unsafe, HasUnsafeScheme(String(c.target))) << c.target;
}

TEST_F(ReportTest, TargetsThatNameAnotherHostAreReadTheWayABrowserReadsThem) {
  struct Case {
    const char* target;
    bool otherHost;
  } cases[] = {
      {"//a", true}, {"\\\\a", true}, {"/\\a", true}, {"\\/a", true},    {"/\n/a", true},     {"\t//a", true},
      {"/a", false}, {"/", false},    {"", false},    {"./a//b", false}, {"http://a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.otherHost, LeadsToAnotherHost(String(c.target))) << c.target;
}

TEST_F(ReportTest, EscapingReplacesTheFiveCharactersAndSaysItsLengthBeforehand) {
  struct Case {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"/plain/path?a=1", "/plain/path?a=1"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
      {"a&b", "a&amp;b"},
      {"<<", "&lt;&lt;"},
      {std::string("nul\0&\xff", 6), std::string("nul\0&amp;\xff", 10)},
  };
  for (const Case& c : cases) {
    // The length is passed along because one case holds a NUL byte, where a C string would end.
    // That text has 6 bytes and its escaped form 10, as "&" grows from one byte to five.
    const String text(c.text.data(), static_cast<int>(c.text.size()));
    const String out = EscapeHtml(text);
    EXPECT_EQ(c.escaped, std::string(out.chars(), static_cast<std::size_t>(out.length()))) << c.text;
    EXPECT_EQ(static_cast<int>(c.escaped.size()), EscapedHtmlLength(text)) << c.text;
    // Starts with a text that is not empty, to show that appending keeps what is already there.
    String appended("x");
    AppendEscapedHtml(appended, text);
    EXPECT_EQ("x" + c.escaped, std::string(appended.chars(), static_cast<std::size_t>(appended.length())));
  }
}

TEST_F(ReportTest, EscapingFindsEachCharacterWhereverItStandsInALongText) {
  // Long texts are looked at in blocks: put each of the five, and a byte
  // that is none of them, at every place of texts up to three blocks long.
  const std::string kinds[][2] = {{"&", "&amp;"},   {"<", "&lt;"},  {">", "&gt;"},
                                  {"\"", "&quot;"}, {"'", "&#39;"}, {"%", "%"}};
  // Makes 1275 pairs of length and place, each tried with six characters.
  for (int length = 1; length <= 50; ++length) {
    for (int at = 0; at < length; ++at) {
      for (const auto& kind : kinds) {
        std::string text(static_cast<std::size_t>(length), 'a');
        text[static_cast<std::size_t>(at)] = kind[0][0];
        std::string expected =
            text.substr(0, static_cast<std::size_t>(at)) + kind[1] + text.substr(static_cast<std::size_t>(at) + 1);
        // Skipped when the character stands last, where "<" would overwrite it. Otherwise the last
        // expected byte is a plain "a" and can be swapped for "&lt;": length 3 with "&" at 1 goes
        // from "a&a" to "a&<", expected as "a&amp;&lt;".
        if (at + 1 < length) {
          // and the same again at the end, after a run of plain bytes
          text.back() = '<';
          expected.replace(expected.size() - 1, 1, "&lt;");
        }
        const String in(text.data(), static_cast<int>(text.size()));
        const String out = EscapeHtml(in);
        ASSERT_EQ(expected, std::string(out.chars(), static_cast<std::size_t>(out.length()))) << text << " at " << at;
        ASSERT_EQ(static_cast<int>(expected.size()), EscapedHtmlLength(in)) << text;
      }
    }
  }
}

TEST_F(ReportTest, DamagedKeysCannotPutMarkupIntoTheReport) {
  // Only a damaged state holds such keys; they are put in directly here.
  plugin.errorCounts[String("<b>x</b>\t/u")] = 2;
  // A key without a tab has no URL to link to, so the whole key is shown as escaped text with no
  // anchor. The counts 2 and 1 settle which row comes first.
  plugin.errorCounts[String("no tab <i>")] = 1;
  const std::vector<std::string> rows = RowTexts(Report());
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("&lt;b&gt;x&lt;/b&gt; -  <a href='/u'>/u</a>", rows[0]);
  EXPECT_EQ("no tab &lt;i&gt;", rows[1]);
}

TEST_F(ReportTest, ASecondCallGivesTheSameTableAndLeavesTheTally) {
  Feed(plugin, 404, "/a");
  Feed(plugin, 404, "/a");
  Feed(plugin, 500, "/b");
  const std::map<std::string, int> before = Tally(plugin);
  // The order is kept as well as the counts, because rows with equal hits follow it: a report that
  // rearranged the table would change the next one.
  const std::vector<std::string> order = IterationOrder();
  const std::string first = Report();
  EXPECT_EQ(first, Report());
  EXPECT_EQ(before, Tally(plugin));
  EXPECT_EQ(order, IterationOrder());
}

TEST_F(ReportTest, ALabelListSetByTheParametersIsReplaced) {
  VTExp label(String("Rank"));
  VTExp caption(String("Errors <by URL> & \"status\""));
  params->Insert(CSString("labels"), &label);
  params->Insert(CSString("CAPTION"), &caption);
  Feed(plugin, 404, "/a");
  const std::string html = Report();
  // The "labels" parameter loses to the report's own headings, so "Rank" must not show up; the
  // caption is used, with its markup escaped.
  EXPECT_EQ("#", Elements(html, "th").at(0));
  EXPECT_EQ((std::vector<std::string>{"Errors &lt;by URL&gt; &amp; &quot;status&quot;"}), Elements(html, "caption"));
}

TEST_F(ReportTest, TopShowsTheFirstRowsAndSumsUpTheRest) {
  VTExp top(String("2"));
  params->Insert(CSString("Top"), &top);
  // Page /p1 gets 1 hit and so on up to /p5 with 5. The two rows shown take 5 and 4, which leaves
  // 3 + 2 + 1 = 6 hits in three rows for the footer.
  for (int i = 1; i <= 5; ++i) {
    for (int n = 0; n < i; ++n) Feed(plugin, 404, "/p" + std::to_string(i));
  }
  const std::string html = Report();
  EXPECT_EQ((std::vector<std::string>{"5", "4"}), Hits(html));
  EXPECT_EQ((std::vector<std::string>{"3 more rows with 6 hits not shown"}),
            Elements(Elements(html, "tfoot").at(0), "td"));
}

TEST_F(ReportTest, EachMostListsTheFirstRowsOfThePage) {
  // Counts with ties, so that a cut falls between rows of equal hits, and
  // URLs that the row text escapes.
  const int counts[] = {5, 3, 3, 3, 1, 1, 1};
  for (int i = 0; i < 7; ++i) {
    for (int n = 0; n < counts[i]; ++n) Feed(plugin, 400 + i, "/p" + std::to_string(i) + "?a=1&b='<'");
  }
  // A limit of 2 or 3 cuts through the three rows of 3 hits, and 6 through the rows of 1 hit. 0
  // must give no rows, 7 is exactly all of them, and 8 and 1000 go past the end.
  ExpectRowsOfThePage({0, 1, 2, 3, 4, 6, 7, 8, 1000});
}

TEST_F(ReportTest, ALongTallyWithManyTiesListsItsFirstRowsInThePagesOrder) {
  // Thousands of keys over a handful of counts: most cuts fall inside a
  // run of equal hits, where only the walk's order decides.
  std::mt19937 random(20270101);
  std::vector<std::pair<std::string, int>> keys;
  for (int i = 0; i < 3000; ++i) {
    const int hits = 1 + static_cast<int>(random() % 6);
    // The running number at the end keeps the URLs distinct even when the random part repeats, so
    // there are exactly 3000 rows, which the limits around 3000 below rely on.
    const std::string url = "/k" + std::to_string(random() % 100000) + "-" + std::to_string(i);
    for (int n = 0; n < hits; ++n) Feed(plugin, 404 + i % 3, url);
  }
  // The table's order worked out apart: the walk reversed, then a stable
  // sort by hits, highest first.
  std::vector<std::pair<std::string, int>> expected;
  for (TableIterator<String, int> it(plugin.errorCounts.hashTable); !it.AtEnd(); it.Advance()) {
    expected.emplace(expected.begin(), Text(it.Current().primary), it.Current().secondary);
  }
  // The sort has to be stable to keep the reversed walk among equal hits: a walk of a with 2, b
  // with 5, c with 2 reverses to c, b, a and sorts to b, c, a.
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const std::pair<std::string, int>& a, const std::pair<std::string, int>& b) { return a.second > b.second; });
  const auto all = Listed(static_cast<std::size_t>(-1));
  ASSERT_EQ(expected.size(), all.size());
  for (std::size_t r = 0; r < all.size(); ++r) {
    // Status and URL are joined by a tab again to rebuild the tally key.
    EXPECT_EQ(expected[r].first, std::get<0>(all[r]) + "\t" + std::get<1>(all[r])) << r;
    EXPECT_EQ(static_cast<std::uint64_t>(expected[r].second), std::get<2>(all[r])) << r;
  }
  std::vector<std::size_t> mosts = {1, 2, 999, 1000, 2999, 3000, 3001};
  for (int i = 0; i < 8; ++i) mosts.push_back(random() % 3000);
  // The rows were checked against the order worked out above; this ties the page and the shorter
  // lists to those same rows.
  ExpectRowsOfThePage(mosts);
}

}  // namespace
