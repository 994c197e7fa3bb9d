// The metrics file's table labels: every caption, whatever its bytes, gets
// a label of its own that a strict reader takes, and one label is never
// written twice in a family (a reader refuses a file with a duplicate
// series).

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/output/Metrics.h"

namespace {

TableFigures Table(const std::string& caption, std::uint64_t hits, std::uint64_t rows) {
  TableFigures t;
  t.caption = caption;
  t.known = true;
  t.hits = hits;
  t.rows = rows;
  return t;
}

// The samples of one family, as written: "name{labels} value" per line.
std::vector<std::string> SamplesOf(const std::string& text, const std::string& family) {
  std::vector<std::string> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, family.size() + 1, family + "{") == 0) samples.push_back(line);
  }
  return samples;
}

std::string SampleOf(const std::string& caption) {
  RunMetrics metrics;
  metrics.tables = {Table(caption, 1, 1)};
  const std::vector<std::string> samples = SamplesOf(metrics.Text(), "tarnwell_table_rows");
  return samples.size() == 1 ? samples[0] : "(" + std::to_string(samples.size()) + " samples)";
}

TEST(MetricsTest, ALabelEscapesWhatTheFormatWantsAndWritesOtherBytesAsTheirHex) {
  const struct {
    std::string caption;
    std::string label;  // as the file holds it
  } cases[] = {
      {"Host a.example", R"(Host a.example)"},
      {"Host caf\xc3\xa9.example", "Host caf\xc3\xa9.example"},  // well-formed UTF-8 stays
      {"URLs matching /a\"b", R"(URLs matching /a\"b)"},
      {"URLs matching /a\nb", R"(URLs matching /a\nb)"},
      {"URLs matching /a\\b", R"(URLs matching /a\\\\b)"},   // the value's backslash is doubled
      {"Host bad\xff.example", R"(Host bad\\xff.example)"},  // not UTF-8
      {"Host cut\xe2\x82.example", R"(Host cut\\xe2\\x82.example)"},
      {"Host esc\x1b[31m", R"(Host esc\\x1b[31m)"},  // a control byte
      {"Host del\x7f", R"(Host del\\x7f)"},
      {std::string("Host nul\0.example", 17), R"(Host nul\\x00.example)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleOf(c.caption), "tarnwell_table_rows{table=\"" + c.label + "\"} 1") << c.caption;
  }
}

TEST(MetricsTest, CaptionsThatDifferOnlyInBytesMadeSafeKeepLabelsOfTheirOwn) {
  // Each pair would read alike were a byte replaced, or a backslash kept
  // as it is beside a byte written as its hex.
  const std::vector<std::string> captions = {
      "Host a\xff.example",   "Host a\xfe.example",    "Host a\xef\xbf\xbd.example",
      "Host a\\xff.example",  "Host a\\\\xff.example", "URLs matching /x\x80",
      "URLs matching /x\x81", "URLs matching /x\x1b",  "URLs matching /x\\x1b",
  };
  RunMetrics metrics;
  for (const std::string& caption : captions) metrics.tables.push_back(Table(caption, 2, 1));
  const std::string text = metrics.Text();
  for (const char* family : {"tarnwell_table_rows", "tarnwell_table_error_hits"}) {
    const std::vector<std::string> samples = SamplesOf(text, family);
    std::set<std::string> series;
    for (const std::string& s : samples) series.insert(s.substr(0, s.rfind(' ')));
    EXPECT_EQ(samples.size(), captions.size()) << family << "\n" << text;
    EXPECT_EQ(series.size(), captions.size()) << family << "\n" << text;
  }
}

TEST(MetricsTest, TablesOfOneCaptionAreAddedUnderOneLabel) {
  RunMetrics metrics;
  metrics.tables = {Table("Host a", 3, 2), Table("Host b", 1, 1), Table("Host a", 4, 5)};
  const std::string text = metrics.Text();
  EXPECT_EQ(SamplesOf(text, "tarnwell_table_error_hits"),
            (std::vector<std::string>{"tarnwell_table_error_hits{table=\"Host a\"} 7",
                                      "tarnwell_table_error_hits{table=\"Host b\"} 1"}));
  EXPECT_EQ(
      SamplesOf(text, "tarnwell_table_rows"),
      (std::vector<std::string>{"tarnwell_table_rows{table=\"Host a\"} 7", "tarnwell_table_rows{table=\"Host b\"} 1"}));
}

}  // namespace
