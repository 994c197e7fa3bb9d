// A run with --since/--until: its figures (requests, failures, the
// closing line, the page's summary, the JSON and the metrics) are those
// of the records in the window; what it read outside is told apart. End
// to end: the real program on a log of several days, with the figures of
// the day worked out here from the log's text.

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

// The figures of one day of a log, counted from its text: a line is that
// day's request when its time field starts with the day, a response above
// 200 when its status (the field after the request) is, and a failure when
// that is a 4xx or 5xx.
struct DayCounts {
  std::uint64_t requests = 0, errorHits = 0, failures = 0, serverErrors = 0, otherRequests = 0;
};

DayCounts CountDay(const std::string& log, const std::string& day) {
  DayCounts counts;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    const std::size_t time = line.find(" [");
    const std::size_t request = line.find("\" ");
    if (time == std::string::npos || request == std::string::npos) continue;  // not a request
    if (line.compare(time + 2, day.size(), day) != 0) {
      ++counts.otherRequests;
      continue;
    }
    const int status = std::stoi(line.substr(request + 2, 3));
    ++counts.requests;
    counts.errorHits += status > 200;
    counts.failures += status >= 400 && status <= 599;
    counts.serverErrors += status >= 500 && status <= 599;
  }
  return counts;
}

// Four days, the middle ones busier, with statuses that vary with the
// line, and a line that is no request.
std::string SeveralDays() {
  const int statuses[] = {200, 200, 404, 200, 301, 500, 200, 304, 403, 200, 503, 206};
  std::string log;
  int n = 0;
  for (int day = 18; day <= 21; ++day) {
    const int lines = day == 19 ? 97 : day == 20 ? 61 : 23;
    for (int i = 0; i < lines; ++i, ++n) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "10.0.0.%d - - [%02d/May/2015:%02d:%02d:%02d +0000] \"GET /p%d HTTP/1.1\" %d 5 \"-\" \"a\"\n",
                    n % 250, day, i * 24 / lines, i % 60, (i * 7) % 60, n % 9, statuses[n % 12]);
      log += line;
    }
    if (day == 19) log += "not a log line\n";
  }
  return log;
}

std::string Dd(const std::string& term, std::uint64_t value) {
  return "<dt>" + term + "</dt><dd>" + std::to_string(value) + "</dd>";
}

TEST(WindowFiguresTest, TheRunsFiguresAreThoseOfTheWindowAndWhatIsOutsideIsToldApart) {
  TempDir dir;
  const std::string log = SeveralDays();
  dir.Write("a.log", log);
  const DayCounts day = CountDay(log, "19/May/2015");
  ASSERT_GT(day.otherRequests, day.requests) << "the test wants more outside the window than in it";
  const ProgramResult r =
      RunProgram(TARNWELL_BIN,
                 {"--plugin", TARNWELL_MODULE_PATH, "-s", dir.Path("state"), "-o", dir.Path("report.html"), "--json",
                  dir.Path("r.json"), "--metrics", dir.Path("m.prom"), "--since", "2015-05-19", "--until", "2015-05-19",
                  dir.Path("a.log")},
                 dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find(std::to_string(day.failures) + " failures (" + std::to_string(day.failures - day.serverErrors) +
                       " 4xx, " + std::to_string(day.serverErrors) + " 5xx) and " +
                       std::to_string(day.errorHits - day.failures) + " other responses above 200 in " +
                       std::to_string(day.requests) + " requests"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find(std::to_string(day.otherRequests) + " requests outside --since/--until"))
      << r.out;

  const std::string page = dir.Read("report.html");
  for (const std::string& item :
       {Dd("Requests", day.requests), Dd("Responses above 200", day.errorHits),
        Dd("Requests of all runs", day.requests), Dd("Requests outside --since/--until", day.otherRequests)}) {
    EXPECT_NE(std::string::npos, page.find(item)) << item;
  }
  EXPECT_NE(std::string::npos, page.find("<dt>Failures (4xx, 5xx)</dt><dd>" + std::to_string(day.failures) + " (" +
                                         std::to_string(day.failures - day.serverErrors) + " 4xx, " +
                                         std::to_string(day.serverErrors) + " 5xx)</dd>"));

  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  ASSERT_EQ(simdjson::SUCCESS, parser.load(dir.Path("r.json")).get(doc)) << dir.Read("r.json");
  EXPECT_EQ(day.requests, uint64_t(doc["run"]["requests"]));
  EXPECT_EQ(day.errorHits, uint64_t(doc["run"]["hits_above_200"]));
  EXPECT_EQ(day.otherRequests, uint64_t(doc["run"]["requests_outside_window"]));
  EXPECT_EQ(day.requests, uint64_t(doc["all_runs"]["requests"]));

  const std::string metrics = dir.Read("m.prom");
  EXPECT_NE(std::string::npos, metrics.find("\ntarnwell_run_requests " + std::to_string(day.requests) + "\n"));
  EXPECT_NE(std::string::npos,
            metrics.find("\ntarnwell_run_requests_outside_window " + std::to_string(day.otherRequests) + "\n"))
      << metrics;
  EXPECT_NE(std::string::npos, metrics.find("\ntarnwell_requests_total " + std::to_string(day.requests) + "\n"));
}

// A window that holds none of the log's records: nothing is counted, and
// its log is no log of another format for that.
TEST(WindowFiguresTest, AWindowWithNoneOfTheRecordsCountsNoneAndRefusesNoLog) {
  TempDir dir;
  const std::string log = SeveralDays();
  dir.Write("a.log", log);
  const ProgramResult r = RunProgram(TARNWELL_BIN,
                                     {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html"),
                                      "--since", "2016-01-01", dir.Path("a.log")},
                                     dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  const DayCounts none = CountDay(log, "no day");
  EXPECT_NE(std::string::npos, r.out.find(": 0 failures (0 4xx, 0 5xx) and 0 other responses above 200 in 0 requests"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find(std::to_string(none.otherRequests) + " requests outside --since/--until"))
      << r.out;
}

}  // namespace
