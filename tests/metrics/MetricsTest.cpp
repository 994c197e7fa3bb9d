// The metrics file's series: the failures (4xx, 5xx) and each status
// class apart from every status above 200, so that an alert on failures
// never fires on redirects; and the table labels: every caption, whatever
// its bytes, gets a label of its own that a strict reader takes, and one
// label is never written twice in a family (a reader refuses a file with
// a duplicate series).

#include <gtest/gtest.h>

#include <memory>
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

// The sample of an unlabelled series, "name value"; empty when there is none.
std::string LoneSample(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line;
  }
  return "";
}

RunTotals TotalsOf(const std::vector<int>& statuses) {
  RunTotals totals;
  for (int status : statuses) totals.AddError(status);
  return totals;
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

// Classes 2xx to 5xx are always written, so that an alert's series is
// there before its first hit; 6xx and on (which servers should not send)
// when this run or an earlier one had them, reading 0 in a run without.
TEST(MetricsTest, FailuresAndEachClassAreSeriesApartFromEveryStatusAbove200) {
  const struct {
    std::vector<int> run;
    std::vector<int> earlier;  // of earlier runs on the state
    std::string failures;      // of this run, then of all runs
    std::string allFailures;
    std::vector<std::string> classes;  // "class value" of this run
    std::vector<std::string> allClasses;
  } cases[] = {
      {{301, 304, 304}, {}, "0", "0", {"2xx 0", "3xx 3", "4xx 0", "5xx 0"}, {"2xx 0", "3xx 3", "4xx 0", "5xx 0"}},
      {{206, 302, 404, 503, 503},
       {},
       "3",
       "3",
       {"2xx 1", "3xx 1", "4xx 1", "5xx 2"},
       {"2xx 1", "3xx 1", "4xx 1", "5xx 2"}},
      {{}, {}, "0", "0", {"2xx 0", "3xx 0", "4xx 0", "5xx 0"}, {"2xx 0", "3xx 0", "4xx 0", "5xx 0"}},
      {{499, 500, 599, 600},
       {},
       "3",
       "3",
       {"2xx 0", "3xx 0", "4xx 1", "5xx 2", "6xx 1"},
       {"2xx 0", "3xx 0", "4xx 1", "5xx 2", "6xx 1"}},
      {{304},
       {404, 999, 301},
       "0",
       "1",
       {"2xx 0", "3xx 1", "4xx 0", "5xx 0", "9xx 0"},
       {"2xx 0", "3xx 2", "4xx 1", "5xx 0", "9xx 1"}},
  };
  for (const auto& c : cases) {
    RunMetrics metrics;
    metrics.run = TotalsOf(c.run);
    std::vector<int> every = c.run;
    every.insert(every.end(), c.earlier.begin(), c.earlier.end());
    metrics.all = TotalsOf(every);
    metrics.accumulated = true;
    const std::string text = metrics.Text();
    const auto samples = [](const char* name, const std::vector<std::string>& classes) {
      std::vector<std::string> out;
      for (const std::string& s : classes) out.push_back(name + ("{class=\"" + s.substr(0, 3) + "\"}" + s.substr(3)));
      return out;
    };
    EXPECT_EQ(SamplesOf(text, "tarnwell_run_hits"), samples("tarnwell_run_hits", c.classes)) << text;
    EXPECT_EQ(SamplesOf(text, "tarnwell_hits_total"), samples("tarnwell_hits_total", c.allClasses)) << text;
    EXPECT_EQ(LoneSample(text, "tarnwell_run_failure_hits"), "tarnwell_run_failure_hits " + c.failures);
    EXPECT_EQ(LoneSample(text, "tarnwell_failure_hits_total"), "tarnwell_failure_hits_total " + c.allFailures);
    EXPECT_EQ(LoneSample(text, "tarnwell_run_hits_above_200"),
              "tarnwell_run_hits_above_200 " + std::to_string(c.run.size()));
    EXPECT_EQ(LoneSample(text, "tarnwell_hits_above_200_total"),
              "tarnwell_hits_above_200_total " + std::to_string(every.size()));
  }
}

// Without a state there are no all-runs series, the new ones included.
TEST(MetricsTest, WithoutAStateOnlyTheRunsSeriesAreWritten) {
  RunMetrics metrics;
  metrics.run = TotalsOf({404, 301});
  const std::string text = metrics.Text();
  EXPECT_EQ(LoneSample(text, "tarnwell_run_failure_hits"), "tarnwell_run_failure_hits 1");
  for (const char* name : {"tarnwell_failure_hits_total", "tarnwell_hits_above_200_total", "tarnwell_hits_total",
                           "tarnwell_error_hits_total"}) {
    EXPECT_EQ(text.find(std::string("\n") + name), std::string::npos) << name << "\n" << text;
  }
}

// The history's lists are counted by class, every pair of a list and not
// only the rows it shows; a run without a history has none of the series.
TEST(MetricsTest, TheHistorysListsAreCountedByClass) {
  RunMetrics metrics;
  const std::string none = metrics.Text();
  auto history = std::make_shared<HistoryData>();
  history->report.fresh.rows.resize(2);
  history->report.fresh.more = 5;
  history->report.fresh.of4xx = 3;
  history->report.fresh.of5xx = 4;
  history->report.rising.of5xx = 1;
  metrics.history = history;
  const std::string text = metrics.Text();
  EXPECT_EQ((std::vector<std::string>{"tarnwell_history_new_failures{class=\"4xx\"} 3",
                                      "tarnwell_history_new_failures{class=\"5xx\"} 4"}),
            SamplesOf(text, "tarnwell_history_new_failures"));
  EXPECT_EQ((std::vector<std::string>{"tarnwell_history_rising_failures{class=\"4xx\"} 0",
                                      "tarnwell_history_rising_failures{class=\"5xx\"} 1"}),
            SamplesOf(text, "tarnwell_history_rising_failures"));
  EXPECT_EQ(2u, SamplesOf(text, "tarnwell_history_quiet_failures").size());
  EXPECT_EQ(std::string::npos, none.find("tarnwell_history_")) << none;
}

// Under --follow the pairs new since the follow began have a family of
// their own; a batch run, which has no such list, has none of it.
TEST(MetricsTest, TheFailuresNewSinceTheFollowBeganAreCountedOnlyInAFollow) {
  RunMetrics metrics;
  auto history = std::make_shared<HistoryData>();
  history->report.fresh.of4xx = 1;
  history->report.freshInFollow.of4xx = 6;
  history->report.freshInFollow.of5xx = 2;
  metrics.history = history;
  const std::string family = "tarnwell_history_new_since_follow_failures";
  const std::string batch = metrics.Text();
  EXPECT_TRUE(SamplesOf(batch, family).empty()) << batch;
  EXPECT_EQ(std::string::npos, batch.find(family)) << batch;
  history->report.followFromRun = 4;
  const std::string follow = metrics.Text();
  EXPECT_EQ((std::vector<std::string>{family + "{class=\"4xx\"} 6", family + "{class=\"5xx\"} 2"}),
            SamplesOf(follow, family));
  EXPECT_NE(std::string::npos, follow.find("# TYPE " + family + " gauge")) << follow;
  EXPECT_EQ((std::vector<std::string>{"tarnwell_history_new_failures{class=\"4xx\"} 1",
                                      "tarnwell_history_new_failures{class=\"5xx\"} 0"}),
            SamplesOf(follow, "tarnwell_history_new_failures"));
}

}  // namespace
