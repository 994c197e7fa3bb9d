/*
 * Fills a graph from linked lists held in memory, writes it to a string stream and checks the HTML
 * through the probe helpers, which cut it into elements and body rows. The first item of a list is
 * its heading and the rest are its rows. Most tests build the graph through Filled. The last one
 * reads settings from a parameter table instead and writes nothing.
 */
#include "host/DataGraph.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/HtmlProbe.h"

namespace {

using html_probe::BodyRows;
using html_probe::Count;
using html_probe::Elements;

// A graph over two columns of texts, as the plug-in fills one.
struct Filled {
  // The graph is given the addresses of these lists, so they have to stay in place for as long as
  // it is written.
  LinkedList<String> labels, names, hits;
  DataGraph graph;

  Filled(std::initializer_list<std::pair<const char*, const char*>> rows, int kind) {
    graph.graphKind = kind;
    graph.labels = &labels;
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&names));
    graph.columns.AddToTail(new LLLink<LinkedList<String>*>(&hits));
    // Labels gets a heading and no row items: the numbers in the first cell of each row come from
    // the graph itself. The names therefore land in cell 1 and the hits in cell 2.
    labels.AddToTail(new LLLink<String>(String("#")));
    names.AddToTail(new LLLink<String>(String("Name")));
    hits.AddToTail(new LLLink<String>(String("Hits")));
    for (const auto& row : rows) {
      names.AddToTail(new LLLink<String>(String(row.first)));
      hits.AddToTail(new LLLink<String>(String(row.second)));
    }
  }

  std::string Write() {
    std::ostringstream out;
    graph.WriteHTML(out);
    return out.str();
  }
};

TEST(DataGraphTest, WritesOneTableWithAHeaderRowAndNumberedRows) {
  Filled f({{"<b>a</b>", "10"}, {"b", "5"}, {"c", "1"}}, 0);
  // The caption comes out escaped, while the markup in the first name below passes through as it
  // is.
  f.graph.caption = String("Top <errors> & more");
  const std::string html = f.Write();
  EXPECT_EQ(1, Count(html, "<table"));
  EXPECT_EQ(1, Count(html, "</table>"));
  EXPECT_EQ((std::vector<std::string>{"Top &lt;errors&gt; &amp; more"}), Elements(html, "caption"));
  EXPECT_EQ(1u, Elements(html, "thead").size());
  EXPECT_EQ((std::vector<std::string>{"#", "Name", "Hits"}), Elements(html, "th"));
  const auto rows = BodyRows(html);
  ASSERT_EQ(3u, rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(3u, rows[r].size());
    EXPECT_EQ(std::to_string(r + 1), rows[r][0]);
  }
  EXPECT_EQ("<b>a</b>", rows[0][1]);  // column texts are written unchanged
  EXPECT_EQ("10", rows[0][2]);
  EXPECT_EQ(0, Count(html, "tw-bar"));
}

TEST(DataGraphTest, KindOneDrawsBarsProportionalToTheLastColumn) {
  // The largest value, 10, fills the whole width, so 5 gives 5/10 = 50.0% and 0 still gets a bar,
  // of 0.0%.
  Filled f({{"a", "10"}, {"b", "5"}, {"c", "0"}}, 1);
  const auto rows = BodyRows(f.Write());
  ASSERT_EQ(3u, rows.size());
  EXPECT_NE(std::string::npos, rows[0][2].find("width:100.0%"));
  EXPECT_NE(std::string::npos, rows[1][2].find("width:50.0%"));
  EXPECT_NE(std::string::npos, rows[2][2].find("width:0.0%"));
  // The cell holds the bar's markup as well as the number, so only its text is compared.
  EXPECT_EQ("5", html_probe::TextOf(rows[1][2]));
}

TEST(DataGraphTest, ALargeTableKeepsEveryRowInOrder) {
  // Far more than one piece handed to the stream at a time, and a few rows
  // each longer than a whole piece.
  Filled f({}, 1);
  const int n = 5000;
  // Rows 7, 1007, 2007, 3007 and 4007 get the long tail, which alone makes a million bytes of
  // names.
  const auto tail = [](int i) { return i % 1000 == 7 ? std::string(200000, 'y') : std::string(40, 'x'); };
  for (int i = 0; i < n; ++i) {
    const std::string name = "/row-" + std::to_string(i) + tail(i);
    f.names.AddToTail(new LLLink<String>(String(name.c_str())));
    f.hits.AddToTail(new LLLink<String>(String(std::to_string(n - i).c_str())));
  }
  const std::string html = f.Write();
  ASSERT_GT(html.size(), 4u * 64 * 1024);
  const auto rows = BodyRows(html);
  ASSERT_EQ(static_cast<std::size_t>(n), rows.size());
  for (int i = 0; i < n; ++i) {
    // ASSERT ends the test at the first wrong row, where EXPECT could report thousands of them.
    ASSERT_EQ(std::to_string(i + 1), rows[i][0]);
    ASSERT_EQ("/row-" + std::to_string(i) + tail(i), rows[i][1]);
    ASSERT_EQ(std::to_string(n - i), html_probe::TextOf(rows[i][2]));
  }
  EXPECT_EQ(1, Count(html, "</table>"));
}

TEST(DataGraphTest, RowsLeftOutAreSummedAndACellThatIsNoNumberGetsNoBar) {
  const struct {
    int top;
    const char* closing;  // the line that sums up the rows not written
  } cases[] = {
      {2, "2 more rows with 8 hits not shown"},
      {1, "3 more rows not shown"},  // one of them is no number: no sum
      {4, ""},
  };
  // With two rows written, c and d are left out and 5 + 3 gives the 8 hits. With one, "many" is
  // among those left out, so only their number is told. With four, nothing is left out and no
  // closing line may appear.
  for (const auto& c : cases) {
    Filled f({{"a", "10"}, {"b", "many"}, {"c", "5"}, {"d", "3"}}, 1);
    f.graph.topRows = c.top;
    const std::string html = f.Write();
    const auto rows = BodyRows(html);
    ASSERT_EQ(static_cast<std::size_t>(c.top), rows.size()) << c.top;
    EXPECT_NE(std::string::npos, rows[0][2].find("width:100.0%"));
    if (c.top >= 2) {
      EXPECT_EQ("many", rows[1][2]);  // as it is, with no bar
    }
    // Only the case of four rows gets here; c has 5 of the largest 10.
    if (c.top >= 3) {
      EXPECT_NE(std::string::npos, rows[2][2].find("width:50.0%"));
    }
    EXPECT_EQ(*c.closing ? 1 : 0, Count(html, " not shown")) << c.top;
    if (*c.closing) {
      EXPECT_EQ(1, Count(html, c.closing)) << html;
    }
  }
}

TEST(DataGraphTest, WritesNoScriptAndLoadsNothing) {
  Filled f({{"a", "1"}}, 1);
  f.graph.topRows = 0;
  f.graph.footnote = String("note");
  const std::string html = f.Write();
  for (const char* banned : {"<script", "src=", "url(", "@import", "<link"}) {
    EXPECT_EQ(0, Count(html, banned)) << banned;
  }
}

TEST(DataGraphTest, ShortColumnsAndEmptyTablesStayWellFormed) {
  Filled f({}, 1);
  // Only the names get this item, so the row must be written although the hits column has ended,
  // with an empty last cell.
  f.names.AddToTail(new LLLink<String>(String("only a name")));
  const auto rows = BodyRows(f.Write());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("only a name", rows[0][1]);
  EXPECT_EQ("", rows[0][2]);

  Filled empty({}, 1);
  empty.graph.emptyText = String("No errors <yet>");
  const std::string html = empty.Write();
  EXPECT_EQ(1, Count(html, "No errors &lt;yet&gt;"));

  // No labels, columns or texts are set, so labels must be null-checked and a table still written.
  DataGraph bare;
  std::ostringstream out;
  bare.WriteHTML(out);
  EXPECT_EQ(1, Count(out.str(), "<table"));
}

TEST(DataGraphTest, LoadParamsReadsTheDocumentedSettings) {
  std::unique_ptr<ParamTable> params(NewParamTable());
  params->SetDefault(nullptr);
  VTExp caption(String("Cap")), top(String("7")), badTop(String("-3")), label(String("N"));
  params->Insert(CSString("caption"), &caption);
  // Entered as TOP here and replaced as Top further down: the test passes only if names match
  // whatever their case.
  params->Insert(CSString("TOP"), &top);
  params->Insert(CSString("Labels"), &label);
  DataGraph graph;
  graph.LoadParams(*params);
  EXPECT_EQ(0, graph.caption.Compare(String("Cap")));
  EXPECT_EQ(7, graph.topRows);
  ASSERT_NE(nullptr, graph.labels);
  EXPECT_EQ(0, graph.labels->head->data.Compare(String("N")));
  // LoadParams allocated this list and the test frees it, which is right only while the graph's
  // destructor leaves labels alone.
  delete graph.labels;

  // A negative count is not kept as given: -3 is read as -1.
  params->Set(CSString("Top"), &badTop);
  DataGraph other;
  params->Remove(CSString("Labels"));
  other.LoadParams(*params);
  EXPECT_EQ(-1, other.topRows);
  EXPECT_EQ(nullptr, other.labels);
}

}  // namespace
