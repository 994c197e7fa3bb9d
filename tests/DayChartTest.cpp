// The chart by day as the page draws it: the failures on rows of their
// own scale, the other statuses above 200 only when asked for, a legend,
// dates, and its table in the chart's order.

#include "app/output/DayChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Chart(const DayFigures& days, bool aboveFailures) {
  std::ostringstream os;
  WriteDayChart(os, days, "By day", aboveFailures);
  return os.str();
}

std::string Svg(const std::string& chart) {
  const std::size_t from = chart.find("<svg"), to = chart.find("</svg>");
  return from == std::string::npos || to == std::string::npos ? std::string() : chart.substr(from, to - from);
}

// The attribute `name` of each <rect> of class `cls` in `svg`.
std::vector<int> RectAttributes(const std::string& svg, const std::string& cls, const std::string& name) {
  std::vector<int> values;
  const std::string open = "<rect class=\"" + cls + "\"", attribute = " " + name + "=\"";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    const std::size_t value = tag.find(attribute);
    if (value != std::string::npos) values.push_back(std::stoi(tag.substr(value + attribute.size())));
  }
  return values;
}

std::vector<std::string> Texts(const std::string& svg) {
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const std::size_t from = svg.find('>', at) + 1;
    texts.push_back(svg.substr(from, svg.find("</text>", from) - from));
  }
  return texts;
}

// "2026-12-22".
bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts) {
    if (t == text) return true;
  }
  return false;
}

const std::int64_t kDay = 20809;  // 2026-12-22

TEST(DayChartTest, TheFailuresAloneByDefaultTheOthersWhenAskedFor) {
  DayFigures days;
  for (int i = 0; i < 40; ++i) days.Add(kDay, 304);
  days.Add(kDay, 206);
  days.Add(kDay, 404);
  days.Add(kDay, 503);
  const struct {
    bool aboveFailures;
    std::vector<std::string> rows;  // as the legend and the table's columns name them
  } cases[] = {{false, {"5xx", "4xx"}}, {true, {"5xx", "4xx", "3xx", "2xx"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aboveFailures ? "--chart-all" : "default");
    const std::string chart = Chart(days, c.aboveFailures);
    const std::string svg = Svg(chart);
    std::string header = "<th>Day</th>";
    for (const char* name : {"5xx", "4xx", "3xx", "2xx"}) {
      const bool shown = std::find(c.rows.begin(), c.rows.end(), name) != c.rows.end();
      const std::string style = std::string("tw-c") + name[0];
      EXPECT_EQ(shown, Has(Texts(svg), name)) << name << " in the legend";
      EXPECT_EQ(shown ? 2u : 0u, RectAttributes(svg, style, "height").size()) << name << ": its swatch and its bar";
      if (shown) header += "<th class=\"tw-count\">" + std::string(name) + "</th>";
    }
    EXPECT_NE(std::string::npos, chart.find(header + "</tr>")) << chart;
  }
}

// Each row has its own scale: a day's one 5xx is drawn as tall as the
// largest day of the 4xx, and another day's half as many 4xx half as tall.
TEST(DayChartTest, EachClassIsScaledToItsOwnLargestDay) {
  DayFigures days;
  for (int i = 0; i < 1000; ++i) days.Add(kDay, 404);
  for (int i = 0; i < 500; ++i) days.Add(kDay + 1, 404);
  days.Add(kDay + 1, 500);
  const std::string svg = Svg(Chart(days, false));
  const std::vector<int> fives = RectAttributes(svg, "tw-c5", "height"), fours = RectAttributes(svg, "tw-c4", "height");
  ASSERT_EQ(2u, fives.size());  // the legend's swatch, the day's bar
  ASSERT_EQ(3u, fours.size());
  EXPECT_EQ(fours[1], fives[1]);
  EXPECT_GT(fives[1], 20);
  EXPECT_NEAR(fours[1] / 2.0, fours[2], 1.0);
}

// A single day is one bar among a fortnight's slots, with its date under
// it; many days give dates that do not crowd, the latest always.
TEST(DayChartTest, DaysAreDrawnAsDaysWithTheirDates) {
  DayFigures one;
  one.Add(kDay, 404);
  const std::string svg = Svg(Chart(one, false));
  const std::vector<int> widths = RectAttributes(svg, "tw-c4", "width");
  ASSERT_EQ(2u, widths.size());
  EXPECT_LT(widths[1], 600 / 10) << "not a block the chart's width";
  EXPECT_TRUE(Has(Texts(svg), "2026-12-22")) << svg;

  DayFigures many;
  for (std::int64_t d = 0; d < 45; ++d) many.Add(kDay - d, 500);
  const std::vector<std::string> texts = Texts(Svg(Chart(many, false)));
  int dates = 0;
  for (const std::string& t : texts) dates += IsDate(t) ? 1 : 0;
  EXPECT_GE(dates, 3);
  EXPECT_LE(dates, 6);
  EXPECT_TRUE(Has(texts, "2026-12-22")) << "the latest day";
}

// The table of numbers reads as the chart does: oldest day first.
TEST(DayChartTest, TheTableOfNumbersIsInTheChartsOrder) {
  DayFigures days;
  days.Add(kDay + 2, 404);
  days.Add(kDay, 500);
  days.Add(kDay + 1, 404);
  const std::string chart = Chart(days, false);
  const std::string table = chart.substr(chart.find("<table"));
  const std::size_t a = table.find("2026-12-22"), b = table.find("2026-12-23"), c = table.find("2026-12-24");
  ASSERT_NE(std::string::npos, c);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(std::string::npos, table.find("<td class=\"tw-status\">2026-12-22</td><td class=\"tw-count\">1</td>"
                                          "<td class=\"tw-count\">0</td></tr>"));
}

}  // namespace
