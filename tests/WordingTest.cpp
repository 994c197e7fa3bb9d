// The program's own words put the failures (4xx, 5xx) first and call
// nothing else an error: the closing line's first figure is the failures,
// and neither the terminal nor the page's text names a redirect or a
// partial content an error. End to end: the real program and module on the
// bundled sample, on logs real servers wrote and on a log of mostly
// redirects, with the figures counted here from the logs' text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

// A log's statuses above 200, counted from its text: the field after the
// quoted request, where it is three digits.
struct Statuses {
  unsigned clientErrors = 0, serverErrors = 0, others = 0;
};

Statuses CountStatuses(const std::string& log) {
  Statuses counts;
  for (std::size_t at = log.find("] \""); at != std::string::npos; at = log.find("] \"", at + 1)) {
    const std::size_t close = log.find('"', at + 3);
    if (close == std::string::npos || close + 5 >= log.size() || log[close + 1] != ' ' || log[close + 5] != ' ')
      continue;
    const std::string digits = log.substr(close + 2, 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const int s = std::stoi(digits);
    if (s >= 400 && s <= 499) {
      ++counts.clientErrors;
    } else if (s >= 500 && s <= 599) {
      ++counts.serverErrors;
    } else if (s > 200) {
      ++counts.others;
    }
  }
  return counts;
}

// A log much like a real site's: most of what is above 200 is 304, 301
// and 206, and a few failures.
std::string MostlyRedirects() {
  const std::vector<std::pair<int, int>> statuses = {{200, 300}, {304, 445}, {301, 164}, {206, 45}, {302, 7},
                                                     {404, 20},  {403, 2},   {500, 3},   {503, 1}};
  std::string log;
  int n = 0;
  for (const auto& [status, times] : statuses) {
    for (int i = 0; i < times; ++i, ++n) {
      log += "10.0.0." + std::to_string(n % 200) + " - - [22/Dec/2026:10:" + std::to_string(10 + n / 60 % 50) + ":" +
             std::to_string(10 + n % 50) + " +0000] \"GET /p" + std::to_string(n % 37) + " HTTP/1.1\" " +
             std::to_string(status) + " 512 \"-\" \"agent\"\n";
    }
  }
  return log;
}

// The page's text as a reader sees it: without its style and its tags.
std::string VisibleText(std::string page) {
  const std::size_t style = page.find("<style>"), styleEnd = page.find("</style>");
  if (style != std::string::npos && styleEnd != std::string::npos) page.erase(style, styleEnd - style);
  return html_probe::TextOf(page);
}

// Each "error" in `text` that is none of the names a failure has (the
// classes, the reason phrases) nor the plug-in's own column heading, which
// its contract fixes; with what is around it.
std::vector<std::string> ErrorsNamed(const std::string& text) {
  static const char* const kAllowed[] = {"Error Code - Web Page URL:", "4xx client errors", "5xx server errors",
                                         "Internal Server Error"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> found;
  for (std::size_t at = lower.find("error"); at != std::string::npos; at = lower.find("error", at + 1)) {
    bool allowed = false;
    for (const char* name : kAllowed) {
      const std::string n = name;
      std::string nameLower = n;
      for (char& c : nameLower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t in = nameLower.find("error");
      allowed = allowed || (in != std::string::npos && at >= in && lower.compare(at - in, n.size(), nameLower) == 0);
    }
    if (!allowed) found.push_back(text.substr(at < 40 ? 0 : at - 40, 80));
  }
  return found;
}

// A log by its name in the cases below: the bundled sample, one a server
// wrote (its fixture's name), or the made one of mostly redirects.
std::string LogNamed(const std::string& which) {
  if (which == "sample") return Slurp(TARNWELL_SAMPLE_LOG);
  if (which == "mostly_redirects") return MostlyRedirects();
  return Slurp(std::string(TARNWELL_FORMATS_DIR) + "/" + which + ".log");
}

class WordingTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WordingTest, TheFailuresComeFirstAndNoRedirectIsCalledAnError) {
  TempDir dir;
  const std::string which = GetParam();
  const std::string log = LogNamed(which);
  ASSERT_FALSE(log.empty());
  dir.Write("a.log", log);
  const Statuses expected = CountStatuses(log);
  ASSERT_GT(expected.others, 0u) << "the log wants statuses above 200 that are no failures";
  const ProgramResult r = RunProgram(TARNWELL_BIN,
                                     {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html"),
                                      "--status", "4xx,5xx", dir.Path("a.log")},
                                     dir.path());
  ASSERT_EQ(0, r.status) << r.err;

  // The first figure is the failures, each class apart, then the rest.
  const unsigned failures = expected.clientErrors + expected.serverErrors;
  const std::string first = "tarnwell: " + std::to_string(failures) + " failure" + (failures == 1 ? "" : "s") + " (" +
                            std::to_string(expected.clientErrors) + " 4xx, " + std::to_string(expected.serverErrors) +
                            " 5xx) and " + std::to_string(expected.others) + " other responses above 200 in ";
  EXPECT_NE(std::string::npos, r.out.find(first)) << r.out;

  const std::string page = dir.Read("report.html");
  EXPECT_NE(std::string::npos, page.find("<dt>Failures (4xx, 5xx)</dt><dd>" + std::to_string(failures) + " ("))
      << page.substr(0, 3000);
  EXPECT_NE(std::string::npos,
            page.find("<dt>Responses above 200</dt><dd>" + std::to_string(failures + expected.others) + "</dd>"));
  EXPECT_EQ(std::vector<std::string>(), ErrorsNamed(r.out + r.err)) << r.out << r.err;
  EXPECT_EQ(std::vector<std::string>(), ErrorsNamed(VisibleText(page)));
}

// At the default options the page opens on the failures: its first table
// is the failures' with every 4xx and 5xx of the log, and the chart and its
// numbers by day draw no 2xx or 3xx.
TEST_P(WordingTest, TheDefaultPageOpensOnTheFailuresAndItsChartDrawsOnlyThem) {
  TempDir dir;
  const std::string log = LogNamed(GetParam());
  ASSERT_FALSE(log.empty());
  dir.Write("a.log", log);
  const Statuses expected = CountStatuses(log);
  const ProgramResult r = RunProgram(
      TARNWELL_BIN, {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html"), dir.Path("a.log")},
      dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  const unsigned failures = expected.clientErrors + expected.serverErrors;
  EXPECT_EQ(0u, r.out.find("tarnwell: " + std::to_string(failures) + " failure")) << r.out;

  const std::string page = dir.Read("report.html");
  const std::vector<std::string> tables = html_probe::InstanceTables(page);
  ASSERT_FALSE(tables.empty());
  EXPECT_NE(std::string::npos, tables[0].find("<caption>Failures (4xx, 5xx)</caption>")) << tables[0];
  unsigned hits = 0;
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    if (cells.size() < 3) continue;
    const std::string key = html_probe::TextOf(cells[1]);
    EXPECT_TRUE(key[0] == '4' || key[0] == '5') << key;
    hits += static_cast<unsigned>(std::stoul(html_probe::TextOf(cells[2])));
  }
  EXPECT_EQ(failures, hits);

  const std::vector<std::string> charts = html_probe::Elements(page, "figure");
  ASSERT_EQ(1u, charts.size());
  EXPECT_EQ(std::string::npos, charts[0].find(">2xx<")) << charts[0];
  EXPECT_EQ(std::string::npos, charts[0].find(">3xx<")) << charts[0];
  EXPECT_NE(std::string::npos, charts[0].find("<th class=\"tw-count\">5xx</th><th class=\"tw-count\">4xx</th></tr>"));
}

INSTANTIATE_TEST_SUITE_P(Logs, WordingTest,
                         ::testing::Values("sample", "apache-combined", "nginx-combined", "mostly_redirects"));

}  // namespace
