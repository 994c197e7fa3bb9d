// The formats servers really write, each from a fixture that the server
// itself wrote (tests/formats/README.md says how), read with the option a
// user gives for it: every one gives the (status, URL) counts and the
// period that the same requests give in the Combined format.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

typedef std::map<std::string, int> Counts;  // "status url", hits

struct Report {
  Counts counts;
  std::string period;
  std::string err;
};

std::string Fixture(const std::string& name) { return std::string(TARNWELL_FORMATS_DIR) + "/" + name; }

Report Read(const std::vector<std::string>& options, const std::string& fixture) {
  TempDir dir;
  std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH,   "--no-state", "--top", "all",
                                   "-o",       dir.Path("report.html")};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(Fixture(fixture));
  const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
  Report report;
  report.err = r.err;
  EXPECT_EQ(0, r.status) << fixture << ": " << r.err;
  const std::string page = dir.Read("report.html");
  const std::vector<std::string> tables = html_probe::InstanceTables(page);
  if (tables.empty()) return report;
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    if (cells.size() < 3) continue;
    const html_probe::Anchor a = html_probe::ReadAnchor(cells[1]);
    report.counts[a.before.substr(0, a.before.find(' ')) + " " + a.text] = std::stoi(html_probe::TextOf(cells[2]));
  }
  const std::string label = "<dt>Period of this run</dt><dd>";
  const std::size_t at = page.find(label);
  if (at != std::string::npos)
    report.period = page.substr(at + label.size(), page.find('<', at + label.size()) - at - label.size());
  return report;
}

TEST(FormatCasesTest, EachServersFormatCountsWhatCombinedCounts) {
  const char* nginxCustom =
      "$remote_addr $host $request_time [$time_local] \"$request\" $status $body_bytes_sent \"$http_referer\" "
      "\"$http_user_agent\"";
  const char* apacheTimed = "%h %l %u %t %D \\\"%r\\\" %>s %b \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\"";
  const struct {
    const char* fixture;
    std::vector<std::string> options;
    const char* combined;  // the same requests, as the server wrote them in Combined
    bool samePeriod;       // written in the same moments as those
  } cases[] = {
      {"nginx-combined.log",
       {"--log-format",
        "$remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent \"$http_referer\" "
        "\"$http_user_agent\""},
       "nginx-combined.log",
       true},
      {"nginx-custom.log", {"--log-format", nginxCustom}, "nginx-combined.log", true},
      // As nginx's configuration writes it, in single-quoted pieces.
      {"nginx-custom.log",
       {"--log-format",
        "'$remote_addr $host $request_time [$time_local] '\n  '\"$request\" $status $body_bytes_sent '"
        " '\"$http_referer\" \"$http_user_agent\"'"},
       "nginx-combined.log",
       true},
      {"nginx-json.log", {"--format", "json"}, "nginx-combined.log", true},
      {"nginx-json.log", {}, "nginx-combined.log", true},
      {"apache-combined.log",
       {"--log-format", "%h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\""},
       "apache-combined.log",
       true},
      {"apache-vhost_combined.log",
       {"--log-format", "%v:%p %h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\""},
       "apache-combined.log",
       true},
      {"apache-timed.log", {"--log-format", apacheTimed}, "apache-combined.log", true},
      {"caddy.log", {"--format", "json"}, "nginx-combined.log", false},
      {"caddy.log", {}, "nginx-combined.log", false},
      {"iis-w3c.log", {"--format", "w3c"}, "nginx-combined.log", true},
      {"iis-w3c.log", {}, "nginx-combined.log", true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.fixture) + (c.options.empty() ? " (auto)" : " " + c.options[0]);
    const Report expected = Read({"--format", "combined"}, c.combined);
    const Report got = Read(c.options, c.fixture);
    ASSERT_FALSE(expected.counts.empty());
    EXPECT_EQ(expected.counts, got.counts) << what << ": " << got.err;
    if (c.samePeriod) {
      EXPECT_EQ(expected.period, got.period) << what;
    }
    EXPECT_NE("none", got.period) << what << ": its times are read";
    EXPECT_EQ(std::string::npos, got.err.find("skipped:")) << what << ": " << got.err;
  }
}

// A W3C log read on by a later run is read by the #Fields: line in effect
// where the earlier run stopped, which the state keeps; a log whose
// fields change past the first chunk reads the same at any thread count.
TEST(FormatCasesTest, AW3cLogKeepsItsFieldsAcrossRunsChunksAndThreads) {
  TempDir dir;
  const auto run = [&dir](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "--top", "all", "-q", "--state", dir.Path("state"),
        "-o",       dir.Path("report.html")};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.Path("u_ex261222.log"));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  };
  const auto total = [&dir]() {
    int hits = 0;
    const std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
    if (tables.empty()) return -1;
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
      if (cells.size() >= 3) hits += std::stoi(html_probe::TextOf(cells[2]));
    }
    return hits;
  };
  std::string log =
      "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
      "#Fields: date time cs-method cs-uri-stem cs-uri-query sc-status\n";
  // Past several chunks of the reader, then a restart with other fields.
  for (int i = 0; i < 60000; ++i) log += "2026-12-22 10:00:00 GET /first/" + std::to_string(i % 50) + " - 404\n";
  log += "#Software: Microsoft Internet Information Services 10.0\n#Fields: date time sc-status cs-uri-stem\n";
  for (int i = 0; i < 1000; ++i) log += "2026-12-22 11:00:00 500 /second/" + std::to_string(i % 5) + "\n";
  dir.Write("u_ex261222.log", log);
  for (const char* threads : {"1", "4"}) {
    for (const char* f : {"state", "state.bak"}) std::remove(dir.Path(f).c_str());
    const ProgramResult r = run({"-j", threads});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(61000, total()) << threads << " threads";
  }
  // A later run goes on after the restart: its lines are laid out by the
  // second #Fields: line, which no line it reads repeats.
  dir.Append("u_ex261222.log", "2026-12-22 12:00:00 503 /third\n");
  const ProgramResult r = run({});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(61001, total());
  EXPECT_NE(std::string::npos, dir.Read("report.html").find(": 1 line, 0 skipped (")) << "no line skipped";
}

// A log read before with one format and now with another says so on
// standard error, also with -q, and on the page; what it now reads is
// counted with the format given.
TEST(FormatCasesTest, ALogReadWithAnotherFormatThanBeforeSaysSo) {
  TempDir dir;
  dir.Write("access.log", "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 404 1 \"-\" \"x\"\n");
  const std::vector<std::string> base = {"--plugin", TARNWELL_MODULE_PATH,   "-q", "--state", dir.Path("state"),
                                         "-o",       dir.Path("report.html")};
  std::vector<std::string> first = base;
  first.push_back(dir.Path("access.log"));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, first, dir.path()).status);
  dir.Append("access.log", "10.0.0.1 - - [22/Dec/2026:10:00:01 +0000] \"GET /b HTTP/1.1\" 404 1 \"-\" \"x\"\n");
  std::vector<std::string> second = base;
  second.insert(second.end(), {"--format", "common", dir.Path("access.log")});
  const ProgramResult r = RunProgram(TARNWELL_BIN, second, dir.path());
  const std::string told = "read before with --format auto, now with --format common";
  EXPECT_NE(std::string::npos, r.err.find("tarnwell: input " + dir.Path("access.log") + ": ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(told)) << r.err;
  EXPECT_NE(std::string::npos, dir.Read("report.html").find(told));
  // The run after it, with the same format, has nothing to say.
  dir.Append("access.log", "10.0.0.1 - - [22/Dec/2026:10:00:02 +0000] \"GET /c HTTP/1.1\" 404 1\n");
  const ProgramResult third = RunProgram(TARNWELL_BIN, second, dir.path());
  EXPECT_EQ(0, third.status) << third.err;
  EXPECT_EQ(std::string::npos, third.err.find("read before with")) << third.err;
}

}  // namespace
