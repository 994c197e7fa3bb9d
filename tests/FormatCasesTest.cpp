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
  std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "--top", "all", "-o",
                                   dir.Path("report.html")};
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
  if (at != std::string::npos) report.period = page.substr(at + label.size(), page.find('<', at + label.size()) - at - label.size());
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
       "nginx-combined.log", true},
      {"nginx-custom.log", {"--log-format", nginxCustom}, "nginx-combined.log", true},
      // As nginx's configuration writes it, in single-quoted pieces.
      {"nginx-custom.log",
       {"--log-format", "'$remote_addr $host $request_time [$time_local] '\n  '\"$request\" $status $body_bytes_sent '"
                        " '\"$http_referer\" \"$http_user_agent\"'"},
       "nginx-combined.log", true},
      {"nginx-json.log", {"--format", "json"}, "nginx-combined.log", true},
      {"nginx-json.log", {}, "nginx-combined.log", true},
      {"apache-combined.log",
       {"--log-format", "%h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\""},
       "apache-combined.log", true},
      {"apache-vhost_combined.log",
       {"--log-format", "%v:%p %h %l %u %t \\\"%r\\\" %>s %O \\\"%{Referer}i\\\" \\\"%{User-Agent}i\\\""},
       "apache-combined.log", true},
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

}  // namespace
