// End-to-end tests: the real program, loading the real module, on fixture
// logs; the page it writes is read back.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/input/InputMarks.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/StateProbe.h"
#include "tests/TempDir.h"

namespace {

typedef std::vector<std::pair<std::string, int>> Rows;  // "status url", hits

std::string Line(int status, const std::string& url, int second = 0, const std::string& vhost = "") {
  char time[40];
  std::snprintf(time, sizeof time, "[22/Dec/2026:10:%02d:%02d +0000]", second / 60 % 60, second % 60);
  return (vhost.empty() ? "" : vhost + " ") + "10.0.0.1 - - " + time + " \"GET " + url + " HTTP/1.1\" " +
         std::to_string(status) + " 123 \"-\" \"agent\"\n";
}

std::string CommonLine(int status, const std::string& url) {
  return "10.0.0.2 - bob [22/Dec/2026:11:00:00 +0100] \"GET " + url + " HTTP/1.0\" " + std::to_string(status) + " 99\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", TARNWELL_MODULE_PATH, "--output", dir.Path("report.html")});
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  ProgramResult RunWithState(std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", dir.Path("state")});
    return Run(args);
  }

  // The rows of the report's n-th table, highest count first; rows with
  // equal counts, whose order follows the tally's hash, by name.
  Rows Table(std::size_t n = 0) {
    Rows rows = TableAsWritten(n);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_GE(rows[i - 1].second, rows[i].second) << "row " << i;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return rows;
  }

  // Table `n` of the page, counted after the failures' table that leads
  // a default page (PageTest checks that one).
  Rows TableAsWritten(std::size_t n) {
    std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
    if (!tables.empty() && tables[0].find("<caption>Failures (4xx, 5xx)") != std::string::npos) {
      tables.erase(tables.begin());
    }
    Rows rows;
    if (n >= tables.size()) {
      ADD_FAILURE() << "no table " << n;
      return rows;
    }
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[n] + "</table>")) {
      if (cells.size() < 3) continue;  // an "empty" row
      const html_probe::Anchor a = html_probe::ReadAnchor(cells[1]);
      std::string status = a.before.substr(0, a.before.find(' '));
      rows.emplace_back(status + " " + a.text, std::stoi(html_probe::TextOf(cells[2])));
    }
    return rows;
  }

  void Gzip(const std::string& name, const std::string& content) {
    gzFile gz = gzopen(dir.Path(name).c_str(), "wb");
    gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
    gzclose(gz);
  }

  TempDir dir;
};

TEST_F(ProgramTest, ReadsCombinedCommonVhostAndGzipLogs) {
  dir.Write("combined.log", Line(404, "/a") + Line(404, "/a") + Line(200, "/ok") + Line(500, "/b"));
  dir.Write("common.log", CommonLine(404, "/c") + CommonLine(404, "/c") + CommonLine(404, "/c"));
  dir.Write("vhost.log", Line(403, "/d", 0, "www.example.com"));
  Gzip("old.log.gz", Line(301, "/e") + Line(301, "/e") + Line(301, "/e") + Line(301, "/e"));
  const ProgramResult r = Run(
      {"--no-state", dir.Path("combined.log"), dir.Path("common.log"), dir.Path("vhost.log"), dir.Path("old.log.gz")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"301 /e", 4}, {"404 /c", 3}, {"404 /a", 2}, {"403 /d", 1}, {"500 /b", 1}}), Table());
  EXPECT_NE(
      std::string::npos,
      r.out.find("7 failures (6 4xx, 1 5xx) and 4 other responses above 200 in 12 requests, 5 status and URL rows "
                 "(4 inputs, 12 lines read, 0 lines skipped)"))
      << r.out;
  EXPECT_FALSE(dir.Exists("state"));
}

// The closing line counts rows as a status and a URL each, and a count of
// one takes the singular.
TEST_F(ProgramTest, TheClosingLineCountsRowsAndSaysOneLine) {
  dir.Write("one.log", Line(404, "/a"));
  const ProgramResult one = Run({"--no-state", dir.Path("one.log")});
  ASSERT_EQ(0, one.status) << one.err;
  EXPECT_NE(std::string::npos,
            one.out.find("1 failure (1 4xx, 0 5xx) and 0 other responses above 200 in 1 request, 1 status and URL "
                         "row (1 input, 1 line read, 0 lines skipped)"))
      << one.out;
  dir.Write("two.log", Line(404, "/a") + Line(500, "/a"));
  const ProgramResult two = Run({"--no-state", dir.Path("two.log")});
  EXPECT_NE(
      std::string::npos,
      two.out.find("2 failures (1 4xx, 1 5xx) and 0 other responses above 200 in 2 requests, 2 status and URL rows"))
      << two.out;
}

TEST_F(ProgramTest, RunsAccumulateAndNeverCountALineTwice) {
  dir.Write("a.log", Line(404, "/a", 1) + Line(404, "/a", 2));
  dir.Write("b.log", Line(500, "/b", 3));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  ASSERT_EQ(0, RunWithState({dir.Path("b.log")}).status);
  EXPECT_EQ((Rows{{"404 /a", 2}, {"500 /b", 1}}), Table());

  ASSERT_EQ(0, RunWithState({dir.Path("b.log"), dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /a", 2}, {"500 /b", 1}}), Table());

  dir.Append("b.log", Line(500, "/b", 4) + Line(500, "/b", 5));
  ASSERT_EQ(0, RunWithState({dir.Path("b.log")}).status);
  EXPECT_EQ((Rows{{"500 /b", 3}, {"404 /a", 2}}), Table());

  // Rotation: b.log becomes b.log.1, gets one more line, is compressed,
  // and a new b.log starts. Every line is counted exactly once.
  dir.Append("b.log", Line(500, "/b", 6));
  ASSERT_EQ(0, std::rename(dir.Path("b.log").c_str(), dir.Path("b.log.1").c_str()));
  Gzip("b.log.1.gz", dir.Read("b.log.1"));
  std::remove(dir.Path("b.log.1").c_str());
  dir.Write("b.log", Line(503, "/new", 7));
  ASSERT_EQ(0, RunWithState({dir.Path("b.log.1.gz"), dir.Path("b.log"), dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"500 /b", 4}, {"404 /a", 2}, {"503 /new", 1}}), Table());

  const ProgramResult again = RunWithState({"--reprocess", dir.Path("b.log.1.gz"), dir.Path("b.log")});
  ASSERT_EQ(0, again.status) << again.err;
  EXPECT_EQ((Rows{{"500 /b", 4}, {"503 /new", 1}}), Table());
  EXPECT_TRUE(dir.Exists("state.bak"));
}

TEST_F(ProgramTest, AnUnfinishedLastLineWaitsForTheNextRun) {
  std::string partial = Line(404, "/x", 1);
  partial.pop_back();
  dir.Write("a.log", Line(404, "/x", 0) + partial);
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /x", 1}}), Table());
  dir.Append("a.log", "\n");
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /x", 2}}), Table());
}

TEST_F(ProgramTest, MalformedLinesAreSkippedCountedAndReported) {
  dir.Write("a.log", Line(404, "/a") + "junk line\r\n" + Line(404, "/a") + std::string("\0\0\0\n", 4) +
                         std::string(3000, 'x') + "\n" + Line(500, "/b") + "no end");
  const ProgramResult r = Run({"--no-state", "--max-line", "2000", "--format", "combined", dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /a", 2}, {"500 /b", 1}}), Table());
  for (const char* line : {"a.log:2: skipped", "a.log:4: skipped", "a.log:5: skipped: the line is too long"}) {
    EXPECT_NE(std::string::npos, r.err.find(line)) << line << " in " << r.err;
  }
  // Without a state there is no next run: the last line, without its line
  // end, is read now (and is malformed too).
  EXPECT_NE(std::string::npos, r.err.find("a.log:7: skipped")) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("3 failures (2 4xx, 1 5xx) and 0 other responses above 200 in 3 requests, 2 status and URL rows "
                       "(1 input, 7 lines read, 4 lines skipped)"))
      << r.out;
}

// A record dated a day that does not exist, or in a zone there is not, is
// a skipped line: it is counted under no day, shifted or not.
TEST_F(ProgramTest, RecordsOfTimesThatDoNotExistAreSkippedLines) {
  const auto at = [](const std::string& time) {
    return "10.0.0.1 - - [" + time + "] \"GET /t HTTP/1.1\" 404 5 \"-\" \"a\"\n";
  };
  dir.Write("a.log", at("22/Dec/2026:10:00:00 +0000") + at("30/Feb/2026:10:00:00 +0000") +
                         at("31/Apr/2026:10:00:00 +0000") + at("22/Dec/2026:10:00:00 +9959") +
                         at("22/Dec/0000:10:00:00 +0000") + at("29/Feb/2024:10:00:00 +0000"));
  const ProgramResult r = Run({"--no-state", "--json", dir.Path("r.json"), dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /t", 2}}), Table());
  for (const char* line : {"a.log:2: skipped: the date does not exist", "a.log:3: skipped: the date does not exist",
                           "a.log:4: skipped: the zone offset is not from -23:59 to +23:59",
                           "a.log:5: skipped: the time is before 1970 or after 9999"}) {
    EXPECT_NE(std::string::npos, r.err.find(line)) << line << " in " << r.err;
  }
  EXPECT_NE(std::string::npos, r.out.find("(1 input, 6 lines read, 4 lines skipped)")) << r.out;
  const std::string json = dir.Read("r.json");
  std::vector<std::string> days;
  for (std::size_t p = json.find("\"date\": \""); p != std::string::npos; p = json.find("\"date\": \"", p + 1)) {
    days.push_back(json.substr(p + 9, json.find('"', p + 9) - p - 9));
  }
  EXPECT_EQ((std::vector<std::string>{"2024-02-29", "2026-12-22"}), days) << json;
}

// A log in another format than the one tried, of which no line of ten or
// more is a record, is left unread: nothing of it is marked as read, so
// the run with the right format counts every line of it. The other inputs
// are counted and saved, and the run exits 1, ending with why.
TEST_F(ProgramTest, AnInputInAnotherFormatIsLeftUnreadAndTheOthersAreCounted) {
  std::string syslog, common;
  for (int i = 0; i < 12; ++i) {
    syslog += "Dec 22 10:00:0" + std::to_string(i % 10) + " web sshd[7]: Failed password for root\x1b[2J\n";
    common += CommonLine(404, "/c" + std::to_string(i));
  }
  dir.Write("good.log", Line(404, "/good"));
  dir.Write("syslog.log", syslog);
  dir.Write("common.log", common);
  const struct {
    std::vector<std::string> args;
    const char* tried;
  } cases[] = {
      {{dir.Path("good.log"), dir.Path("syslog.log")}, "tried: Common and Combined"},
      {{"--format", "combined", dir.Path("good.log"), dir.Path("common.log")}, "read as the Combined Log Format"},
  };
  for (const auto& c : cases) {
    for (const char* file : {"state", "state.bak"}) std::remove(dir.Path(file).c_str());
    for (int run = 1; run <= 2; ++run) {
      const ProgramResult r = RunWithState(c.args);
      EXPECT_EQ(1, r.status) << r.err;
      const std::string refusal = "tarnwell: input " + c.args.back() + ": none of its 12 lines";
      EXPECT_NE(std::string::npos, r.err.find(refusal)) << r.err;
      EXPECT_EQ(r.err.rfind("tarnwell: "), r.err.find(refusal)) << "the refusal comes last: " << r.err;
      EXPECT_NE(std::string::npos, r.err.find(c.tried)) << r.err;
      EXPECT_EQ(std::string::npos, r.err.find("name it with --format")) << "formats were tried: " << r.err;
      // It shows the first line, escaped, and what to do about it.
      EXPECT_NE(std::string::npos, r.err.find("Its first line: \"")) << r.err;
      EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << "control bytes are escaped: " << r.err;
      EXPECT_NE(std::string::npos, r.err.find("--log-format")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("$remote_addr - $remote_user [$time_local]")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("%h %l %u %t \"%r\" %>s %b")) << r.err;
      EXPECT_NE(std::string::npos, r.err.find("the other inputs were counted")) << r.err;
      EXPECT_EQ((Rows{{"404 /good", 1}}), Table()) << "run " << run << ": the good log counted once";
      EXPECT_NE(std::string::npos, dir.Read("report.html").find("in another format: not counted")) << run;
      EXPECT_NE(std::string::npos, dir.Read("report.html").find("<dt>Inputs refused</dt><dd>1</dd>")) << run;
    }
  }
  ASSERT_EQ(0, RunWithState({"--format", "common", dir.Path("common.log")}).status);
  const Rows rows = Table();
  EXPECT_EQ(13u, rows.size()) << "every line of the refused log is counted once its format is named";
}

// A torn line or a little junk is a skipped line, not another format: in a
// log that has shown records, any number of bad lines; in a new one, fewer
// than ten. One bad line never stops the other inputs.
TEST_F(ProgramTest, BadLinesInALogOfAKnownFormatAreSkippedNotAWrongFormat) {
  dir.Write("a.log", Line(404, "/a1") + Line(404, "/a2") + Line(404, "/a3"));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  dir.Append("a.log", "garbage\n");
  dir.Write("b.log", Line(500, "/b"));
  ProgramResult r = RunWithState({dir.Path("a.log"), dir.Path("b.log")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /a1", 1}, {"404 /a2", 1}, {"404 /a3", 1}, {"500 /b", 1}}), Table());

  std::string junk;
  for (int i = 0; i < 40; ++i) junk += "junk " + std::to_string(i) + "\n";
  dir.Append("a.log", junk);
  r = RunWithState({dir.Path("a.log")});
  EXPECT_EQ(0, r.status) << "a log of a known format never fails on bad lines: " << r.err;

  // A server killed mid-write leaves a torn last line in the rotated log.
  Gzip("torn.log.gz", "10.0.0.1 - - [22/Dec/2026:10:0\n");
  r = RunWithState({dir.Path("torn.log.gz")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("1 line skipped")) << r.out;

  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "not a log line " + std::to_string(i) + "\n";
  dir.Write("nine.log", nine);
  EXPECT_EQ(0, RunWithState({dir.Path("nine.log")}).status) << "nine bad lines are too few to judge";
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "{\"line\": " + std::to_string(i) + "}\n";
  dir.Write("ten.log", ten);
  r = RunWithState({dir.Path("ten.log")});
  EXPECT_EQ(1, r.status) << "ten with no record are another format";
  EXPECT_NE(std::string::npos, r.err.find("none of its 10 lines read so far")) << r.err;
  // A log that grows a junk line a run is judged on all of its lines.
  dir.Append("nine.log", "not a log line 9\n");
  r = RunWithState({dir.Path("nine.log")});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("none of its 10 lines read so far")) << r.err;
}

// A first run that fails leaves nothing behind, not even its lock file.
TEST_F(ProgramTest, AFailedFirstRunLeavesNoFileBehind) {
  const ProgramResult r = RunWithState({dir.Path("missing.log")});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_FALSE(dir.Exists("state"));
  EXPECT_FALSE(dir.Exists("report.html"));
  EXPECT_FALSE(dir.Exists("state.lock")) << "a failed first run leaves its lock file";
  dir.Write("a.log", Line(404, "/a"));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  EXPECT_TRUE(dir.Exists("state.lock"));
  // A failed run after a good one keeps the lock beside the state.
  EXPECT_EQ(1, RunWithState({dir.Path("missing.log")}).status);
  EXPECT_TRUE(dir.Exists("state.lock"));
}

// A compressed log whose content before where the log was read to is not
// what was read (a new log rotated in under a known start) is read from
// the last checkpoint it still has, or the end of the lines the two share:
// nothing new is lost, and the lines in doubt are counted again and told.
// The same log compressed as it was, with lines added, is read on from
// where it was read to.
TEST_F(ProgramTest, ACompressedLogChangedBeforeWhereItWasReadLosesNothing) {
  const auto url = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "/l/%07d", i);
    return std::string(text);
  };
  std::string first;
  for (int i = 1; i <= 60; ++i) first += Line(404, url(i));
  dir.Write("access.log", first);
  ASSERT_EQ(0, RunWithState({dir.Path("access.log")}).status);

  // Rotated: the log's file is gone, and the compressed one in its place
  // starts as it did.
  std::string other;
  for (int i = 1; i <= 12; ++i) other += Line(404, url(i));
  for (int i = 101; i <= 148; ++i) other += Line(404, url(i));
  Gzip("access.log.1.gz", other);
  std::remove(dir.Path("access.log").c_str());
  const ProgramResult r = RunWithState({dir.Path("access.log.1.gz")});
  ASSERT_EQ(0, r.status) << r.err;
  std::map<std::string, int> hits;
  for (const auto& row : Table()) hits[row.first] = row.second;
  for (int i = 101; i <= 148; ++i) EXPECT_EQ(1, hits["404 " + url(i)]) << url(i) << ": a new line lost or doubled";
  for (int i = 13; i <= 60; ++i) EXPECT_EQ(1, hits["404 " + url(i)]) << url(i);
  for (int i = 1; i <= 12; ++i) EXPECT_LE(hits["404 " + url(i)], 2) << url(i);
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("changed before where it was read to"));
  EXPECT_NE(std::string::npos, r.err.find("may be counted twice")) << r.err;

  // The log itself, compressed by rotation with lines written after the
  // last run: exactly those are new.
  std::string grown = first;
  for (int i = 61; i <= 65; ++i) grown += Line(404, url(i));
  TempDir again;
  again.Write("access.log", first);
  const std::vector<std::string> state = {"--plugin",          TARNWELL_MODULE_PATH, "--state",
                                          again.Path("state"), "--output",           again.Path("report.html")};
  std::vector<std::string> args = state;
  args.push_back(again.Path("access.log"));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, args, again.path()).status);
  gzFile gz = gzopen(again.Path("access.log.1.gz").c_str(), "wb");
  gzwrite(gz, grown.data(), static_cast<unsigned>(grown.size()));
  gzclose(gz);
  std::remove(again.Path("access.log").c_str());
  args = state;
  args.push_back(again.Path("access.log.1.gz"));
  const ProgramResult rotated = RunProgram(TARNWELL_BIN, args, again.path());
  ASSERT_EQ(0, rotated.status) << rotated.err;
  EXPECT_NE(std::string::npos,
            rotated.out.find("5 failures (5 4xx, 0 5xx) and 0 other responses above 200 in 5 requests"))
      << rotated.out;
  EXPECT_EQ(std::string::npos, again.Read("report.html").find("changed before")) << "the same log taken as changed";
}

// A small log cut inside its first kilobyte and grown again, before any run
// saw it shorter: the lines it kept are not counted again, the new ones
// are counted once.
TEST_F(ProgramTest, ASmallLogCutInsideItsFirstBytesAndGrownAgainCountsNothingTwice) {
  dir.Write("s.log", Line(404, "/s1") + Line(404, "/s2") + Line(404, "/s3") + Line(404, "/s4") + Line(404, "/s5"));
  ASSERT_EQ(0, RunWithState({dir.Path("s.log")}).status);
  dir.Write("s.log", Line(404, "/s1") + Line(404, "/s2") + Line(404, "/s11") + Line(404, "/s12") + Line(404, "/s13"));
  const ProgramResult r = RunWithState({dir.Path("s.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /s1", 1},
                  {"404 /s11", 1},
                  {"404 /s12", 1},
                  {"404 /s13", 1},
                  {"404 /s2", 1},
                  {"404 /s3", 1},
                  {"404 /s4", 1},
                  {"404 /s5", 1}}),
            Table());
  ASSERT_EQ(0, RunWithState({dir.Path("s.log")}).status);
  EXPECT_EQ(8u, Table().size());
  EXPECT_EQ(1, Table()[0].second) << "a later run counts nothing again";
}

// A log found cut back goes on from the last of its checkpoints that it
// still has: nothing after it is lost, the lines between it and the cut
// are counted again, and the run says how many at most. Lines added after
// its new end are counted once.
TEST_F(ProgramTest, ALogCutBackAndGrownAgainCountsEachNewLineOnce) {
  std::string log;
  for (int i = 0; i < 3000; ++i) log += Line(404, "/p" + std::to_string(i % 7 * 1111), i);
  dir.Write("a.log", log);
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  std::size_t cut = 0;
  for (int i = 0; i < 2000; ++i) cut = log.find('\n', cut) + 1;
  ASSERT_EQ(0, truncate(dir.Path("a.log").c_str(), static_cast<off_t>(cut)));
  const ProgramResult shorter = RunWithState({"-q", "--metrics", dir.Path("m.prom"), dir.Path("a.log")});
  ASSERT_EQ(0, shorter.status) << shorter.err;
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("cut back since it was read as")) << shorter.out;
  // Never silent, also with -q: stderr names the input and what was found.
  const std::string told = "tarnwell: input " + dir.Path("a.log") + ": cut back since it was";
  ASSERT_NE(std::string::npos, shorter.err.find(told)) << shorter.err;
  EXPECT_NE(std::string::npos, dir.Read("m.prom").find("\ntarnwell_run_inputs_changed 1\n"));
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("<dt>Inputs found changed</dt><dd>1</dd>"));
  // "... up to N lines may be counted twice": a few lines, not the log.
  const std::size_t upTo = shorter.err.find("up to ");
  ASSERT_NE(std::string::npos, upTo) << shorter.err;
  const int doubt = std::stoi(shorter.err.substr(upTo + 6));
  EXPECT_LE(doubt, 3000 / 16) << shorter.err;
  std::string added;
  for (int i = 0; i < 2000; ++i) added += Line(500, "/new" + std::to_string(i % 3), i);
  dir.Append("a.log", added);
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  int hits404 = 0, hits500 = 0;
  for (const auto& row : Table()) (row.first.rfind("404 ", 0) == 0 ? hits404 : hits500) += row.second;
  EXPECT_GE(hits404, 3000);
  EXPECT_LE(hits404, 3000 + doubt);
  EXPECT_EQ(2000, hits500);
}

// Cut back and grown again before any run saw it shorter, to still short
// of where it was read to or past it: it goes on from its last checkpoint
// that still matches, so the new lines are counted once, none read before
// is lost, and no more are counted twice than the run says, which is a
// checkpoint's span, not the log.
TEST_F(ProgramTest, ALogCutAndGrownAgainBeforeARunSawItShorterLosesNothing) {
  const struct {
    int read, kept, added;
  } cases[] = {{200, 20, 5}, {100, 50, 80}, {1000, 30, 5}};  // the last: cut before its first checkpoint
  for (const auto& c : cases) {
    TempDir folder;
    const std::vector<std::string> base = {"--plugin",
                                           TARNWELL_MODULE_PATH,
                                           "--top",
                                           "all",
                                           "--state",
                                           folder.Path("state"),
                                           "--output",
                                           folder.Path("report.html"),
                                           folder.Path("access.log")};
    const auto url = [](int i) { return "/c" + std::to_string(i); };
    std::string log;
    for (int i = 1; i <= c.read; ++i) log += Line(404, url(i), i);
    folder.Write("access.log", log);
    ASSERT_EQ(0, RunProgram(TARNWELL_BIN, base, folder.path()).status);
    std::size_t cut = 0;
    for (int i = 0; i < c.kept; ++i) cut = log.find('\n', cut) + 1;
    std::string regrown = log.substr(0, cut);
    for (int i = c.read + 1; i <= c.read + c.added; ++i) regrown += Line(500, url(i), i);
    folder.Write("access.log", regrown);
    const ProgramResult r = RunProgram(TARNWELL_BIN, base, folder.path());
    ASSERT_EQ(0, r.status) << r.err;
    const std::size_t upTo = r.err.find("up to ");
    ASSERT_NE(std::string::npos, upTo) << r.err;
    const int doubt = std::stoi(r.err.substr(upTo + 6));
    EXPECT_LE(doubt, c.read / 8) << r.err;
    std::map<std::string, int> hits;
    for (const auto& cells :
         html_probe::BodyRows("<table>" + html_probe::InstanceTables(folder.Read("report.html"))[0] + "</table>")) {
      if (cells.size() < 3) continue;
      const html_probe::Anchor a = html_probe::ReadAnchor(cells[1]);
      hits[a.text] = std::stoi(html_probe::TextOf(cells[2]));
    }
    for (int i = c.read + 1; i <= c.read + c.added; ++i) EXPECT_EQ(1, hits[url(i)]) << url(i) << " lost or doubled";
    int twice = 0;
    for (int i = 1; i <= c.read; ++i) {
      EXPECT_GE(hits[url(i)], 1) << url(i) << " lost";
      twice += hits[url(i)] - 1;
    }
    EXPECT_LE(twice, doubt) << r.err;
  }
}

// A one-off report has no next run: a last line without a line end is
// counted now.
TEST_F(ProgramTest, WithoutAStateTheLastLineIsCountedWithoutItsLineEnd) {
  std::string log = Line(404, "/a") + Line(500, "/last");
  log.pop_back();
  dir.Write("a.log", log);
  const ProgramResult r = Run({"--no-state", dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /a", 1}, {"500 /last", 1}}), Table());
  EXPECT_EQ(std::string::npos, dir.Read("report.html").find("waits for the next run"));
}

// The bytes of input a run read, as --timings tells them.
std::uint64_t InputBytesRead(const ProgramResult& r) {
  const std::size_t end = r.err.find(" bytes of input read");
  const std::size_t start = r.err.rfind(' ', end - 1) + 1;
  EXPECT_NE(std::string::npos, end) << r.err;
  return end == std::string::npos ? ~0ull : std::stoull(r.err.substr(start, end - start));
}

// A grown log is read on from where the last run stopped, without reading
// what that run read: the run's cost follows what is new.
TEST_F(ProgramTest, AGrownLogIsReadOnlyFromWhereTheLastRunStopped) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += Line(i % 3 ? 200 : 404, "/p" + std::to_string(i % 50), i);
  dir.Write("a.log", log);
  ASSERT_EQ(0, RunWithState({"--timings", dir.Path("a.log")}).status);
  const std::string added = Line(500, "/new", 1) + Line(500, "/new", 2);
  dir.Append("a.log", added);
  const ProgramResult r = RunWithState({"--timings", dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  // The first kilobyte, which tells the log apart (read when the run first
  // looks at its inputs, and again in turn), the 4 KiB before where
  // the last run stopped, which show it is still what was read, what was
  // added, and the checkpoints placed again through the log (a mark each,
  // and a look for a line end): every byte the run read, counted, and
  // none of the lines read before.
  const std::uint64_t read = InputBytesRead(r);
  const std::uint64_t checked = 2 * 1024 + TailMark::kLength + added.size();
  EXPECT_LE(read, checked + Checkpoint::kMost * (TailMark::kLength + Checkpoint::kLookBeyondMark))
      << log.size() << " bytes in the log";
  EXPECT_GE(read, checked + TailMark::kLength) << "a read not counted";
  int hits404 = 0, hits500 = 0;
  for (const auto& row : Table()) (row.first.rfind("404 ", 0) == 0 ? hits404 : hits500) += row.second;
  EXPECT_EQ(6667, hits404);
  EXPECT_EQ(2, hits500);
}

// What a run read besides its inputs, as --timings tells it: the kernel's
// count of every byte the process read less the inputs' bytes.
[[maybe_unused]] std::int64_t OtherBytesRead(const ProgramResult& r) {
  const std::size_t end = r.err.find(" bytes read in all");
  const std::size_t start = r.err.rfind(' ', end - 1) + 1;
  EXPECT_NE(std::string::npos, end) << r.err;
  if (end == std::string::npos) return -1;
  return static_cast<std::int64_t>(std::stoull(r.err.substr(start, end - start))) -
         static_cast<std::int64_t>(InputBytesRead(r));
}

// Reading ahead hides no byte and reads none twice. A link to the log
// before it is read ahead, then found to be that log and checked again in
// turn: --timings counts both reads (a first run looks at no input before
// its turn: no log was read before). How much of the copy was read ahead
// by then depends on the machine's load, so what is checked is that no
// read goes uncounted: the kernel's count of all that the process read
// shows it, and besides its inputs a run reads what a run from the same
// start that reads nothing ahead reads. A run that then finds nothing new
// opens each input once, reading ahead or not.
TEST_F(ProgramTest, ReadingAheadCountsEveryByteAndChecksNoInputTwice) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += Line(i % 3 ? 200 : 404, "/p" + std::to_string(i % 50), i);
  dir.Write("a.log", log);
  ASSERT_EQ(0, ::link(dir.Path("a.log").c_str(), dir.Path("copy.log").c_str()));
  const std::vector<std::string> inputs = {"--timings", "--threads", "2", dir.Path("a.log"), dir.Path("copy.log")};
  auto withReadAhead = [&inputs](const char* mib) {
    std::vector<std::string> args = {"--read-ahead", mib};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  };
  const ProgramResult first = RunWithState(withReadAhead("16"));
  ASSERT_EQ(0, first.status) << first.err;
  TempDir alone;
  std::vector<std::string> aloneArgs = {"--plugin", TARNWELL_MODULE_PATH, "--output", alone.Path("report.html"),
                                        "--state",  alone.Path("state")};
  for (const std::string& a : withReadAhead("0")) aloneArgs.push_back(a);
  const ProgramResult reference = RunProgram(TARNWELL_BIN, aloneArgs, alone.path());
  ASSERT_EQ(0, reference.status) << reference.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime reads /proc/self/maps into a buffer it doubles as
  // the map grows with the threads' stacks: tens of kilobytes more or less
  // from run to run, so the kernel's count tells nothing there. The plain
  // build holds it to the byte.
  EXPECT_EQ(OtherBytesRead(reference), OtherBytesRead(first)) << "a read not counted";
#endif
  // The log, the copy's first kilobyte and the mark before where the log
  // was read to, and at most the copy read ahead whole and the log's
  // checkpoints, placed once.
  const std::uint64_t read = InputBytesRead(first);
  EXPECT_GE(read, log.size() + 1024 + TailMark::kLength);
  EXPECT_LE(read, 2 * log.size() + 1024 + TailMark::kLength +
                      Checkpoint::kMost * (TailMark::kLength + Checkpoint::kLookBeyondMark));
  int hits = 0;
  for (const auto& row : Table()) hits += row.second;
  EXPECT_EQ(6667, hits) << "the copy was counted";

  const ProgramResult ahead = RunWithState(withReadAhead("16"));
  const ProgramResult oneAtATime = RunWithState(withReadAhead("0"));
  ASSERT_EQ(0, ahead.status) << ahead.err;
  ASSERT_EQ(0, oneAtATime.status) << oneAtATime.err;
  EXPECT_EQ(InputBytesRead(oneAtATime), InputBytesRead(ahead));
}

// The hits of the table's rows whose URL starts with `start`.
int HitsUnder(const Rows& rows, const std::string& start) {
  int hits = 0;
  for (const auto& row : rows) {
    if (row.first.find(" " + start) != std::string::npos) hits += row.second;
  }
  return hits;
}

// Content changed before where the last run stopped, under the same first
// kilobyte: what was read is found again where it still is, and another
// log that only starts with the same lines is read after them. Either way
// each line is counted once.
TEST_F(ProgramTest, ALogChangedBeforeWhereItWasReadIsNeitherCountedTwiceNorLost) {
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(Line(404, "/old" + std::to_string(i % 40), i));
  std::string log;
  for (const std::string& l : lines) log += l;
  dir.Write("a.log", log);
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  // Lines 100 to 199 taken out (as sed -i does), then 500 added.
  std::string edited;
  for (std::size_t i = 0; i < lines.size(); ++i) edited += i >= 100 && i < 200 ? "" : lines[i];
  for (int i = 0; i < 500; ++i) edited += Line(500, "/added", i);
  dir.Write("a.log", edited);
  const ProgramResult r = RunWithState({dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("what was read ends at its line 2900")) << r.out;
  EXPECT_EQ(3000, HitsUnder(Table(), "/old"));
  EXPECT_EQ(500, HitsUnder(Table(), "/added"));
  // A later run reads on from the new end.
  dir.Append("a.log", Line(502, "/more", 1) + Line(502, "/more", 2));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  EXPECT_EQ(3000, HitsUnder(Table(), "/old"));
  EXPECT_EQ(2, HitsUnder(Table(), "/more"));

  // Another log with the same first lines, through its first kilobyte.
  std::string shared;
  while (shared.size() + 2 * Line(403, "/shared").size() < 1004) shared += Line(403, "/shared");
  const std::size_t base = Line(403, "/shared").size();
  shared += Line(403, "/shared" + std::string(1004 - shared.size() - base, 's'));
  ASSERT_EQ(1004u, shared.size());
  const int sharedLines = static_cast<int>(std::count(shared.begin(), shared.end(), '\n'));
  std::string first = shared, second = shared;
  for (int i = 0; i < 3000; ++i) first += Line(404, "/first", i);
  for (int i = 0; i < 4000; ++i) second += Line(404, "/second", i);
  dir.Write("b.log", first);
  ASSERT_EQ(0, RunWithState({dir.Path("b.log")}).status);
  dir.Write("b.log", second);
  ASSERT_EQ(0, RunWithState({dir.Path("b.log")}).status);
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("taken as another log with the same first"));
  EXPECT_EQ(3000, HitsUnder(Table(), "/first"));
  EXPECT_EQ(4000, HitsUnder(Table(), "/second"));
  EXPECT_EQ(sharedLines, HitsUnder(Table(), "/shared"));
}

// A compressed log read to its end is not read again: known by its size,
// trailer and first bytes. One that differs is read as any log.
TEST_F(ProgramTest, AFinishedGzipLogIsNotDecompressedAgain) {
  std::string log;
  for (int i = 0; i < 5000; ++i) log += Line(404, "/z" + std::to_string(i % 30), i);
  Gzip("old.log.gz", log);
  ASSERT_EQ(0, RunWithState({"--timings", dir.Path("old.log.gz")}).status);
  const ProgramResult again = RunWithState({"--timings", dir.Path("old.log.gz")});
  ASSERT_EQ(0, again.status) << again.err;
  // Only what tells it apart is read: the two bytes that say it is gzip
  // (when the run first looks at its inputs, and again at its turn), its
  // first 4 KiB and its last 8 bytes.
  EXPECT_EQ(2u * 2u + 4096u + 8u, InputBytesRead(again));
  EXPECT_NE(std::string::npos, again.out.find("nothing new in 1 input")) << again.out;
  // Beside a log with something new, the page says that it was skipped.
  dir.Write("live.log", Line(404, "/live"));
  ASSERT_EQ(0, RunWithState({dir.Path("old.log.gz"), dir.Path("live.log")}).status);
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("read to its end before as " + dir.Path("old.log.gz")));
  EXPECT_EQ(5000, HitsUnder(Table(), "/z"));

  Gzip("old.log.gz", log + Line(500, "/later"));  // another trailer and size
  const ProgramResult changed = RunWithState({"--timings", dir.Path("old.log.gz")});
  ASSERT_EQ(0, changed.status) << changed.err;
  EXPECT_GT(InputBytesRead(changed), 0u);
  EXPECT_EQ(5000, HitsUnder(Table(), "/z"));
  EXPECT_EQ(1, HitsUnder(Table(), "/later"));
}

// A run that finds nothing new, with the page of the last run in place and
// the same settings, leaves page and state byte for byte as they were. A
// missing page, or other settings, make both again.
TEST_F(ProgramTest, ARunWithNothingNewChangesNothing) {
  dir.Write("a.log", Line(404, "/a") + Line(500, "/b"));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  const std::string state = dir.Read("state"), page = dir.Read("report.html");
  const ProgramResult same = RunWithState({dir.Path("a.log")});
  ASSERT_EQ(0, same.status) << same.err;
  EXPECT_NE(std::string::npos, same.out.find("nothing new in 1 input since the last run")) << same.out;
  EXPECT_EQ(state, dir.Read("state"));
  EXPECT_EQ(page, dir.Read("report.html"));

  const struct {
    std::vector<std::string> args;
    bool removePage;
  } remade[] = {{{}, true}, {{"--top", "1"}, false}, {{"--title", "Other"}, false}, {{"-f", "/a*"}, false}};
  for (const auto& c : remade) {
    if (c.removePage) std::remove(dir.Path("report.html").c_str());
    std::vector<std::string> args = c.args;
    args.push_back(dir.Path("a.log"));
    const ProgramResult r = RunWithState(args);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("report written")) << r.out;
    EXPECT_EQ(1, HitsUnder(Table(0), "/a")) << "nothing counted again";
  }
}

// The page's error hits by status: per status, the cells after it (this
// run's hits and share, then those of all runs).
std::map<std::string, std::vector<std::string>> StatusRows(const std::string& page) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::string& table : html_probe::Elements(page, "table")) {
    if (table.find("<th>Status</th>") == std::string::npos) continue;
    for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
      std::vector<std::string> texts;
      for (std::size_t i = 1; i < cells.size(); ++i) texts.push_back(html_probe::TextOf(cells[i]));
      rows[html_probe::TextOf(cells[0])] = texts;
    }
  }
  return rows;
}

// The host counts the error hits it passes on, by status, for the run and
// for all runs; the summary also gives each table's hits and rows.
TEST_F(ProgramTest, TheSummaryGivesErrorHitsByStatusForTheRunAndAllRuns) {
  std::string log;
  for (const auto& [status, times] : std::vector<std::pair<int, int>>{{404, 3}, {500, 2}, {301, 1}, {200, 4}}) {
    for (int i = 0; i < times; ++i) log += Line(status, "/u" + std::to_string(status) + "-" + std::to_string(i % 2), i);
  }
  dir.Write("a.log", log);
  const ProgramResult first = RunWithState({"-f", "/u5*", dir.Path("a.log")});
  ASSERT_EQ(0, first.status) << first.err;
  EXPECT_NE(std::string::npos,
            first.out.find("5 failures (3 4xx, 2 5xx) and 1 other response above 200 in 10 requests (1 input, 10 "
                           "lines read, 0 lines skipped); the report holds 5 status and URL rows "
                           "with 6 hits of all runs"))
      << first.out;
  typedef std::map<std::string, std::vector<std::string>> Statuses;
  EXPECT_EQ((Statuses{{"301 Moved Permanently", {"1", "16.7%", "1", "16.7%"}},
                      {"404 Not Found", {"3", "50.0%", "3", "50.0%"}},
                      {"500 Internal Server Error", {"2", "33.3%", "2", "33.3%"}}}),
            StatusRows(dir.Read("report.html")));
  std::string page = dir.Read("report.html");
  // The contents link to each table, with its figures.
  EXPECT_NE(std::string::npos, page.find("<a href=\"#errors-0\">All requests</a>: 6 hits in 5 rows"))
      << page.substr(0, 4000);
  EXPECT_NE(std::string::npos, page.find("<a href=\"#errors-1\">URLs matching /u5*</a>: 2 hits in 2 rows"));
  EXPECT_NE(std::string::npos, page.find("id=\"errors-1\""));

  dir.Append("a.log", Line(404, "/u404-0", 20) + Line(503, "/down", 21) + Line(200, "/ok", 22));
  ASSERT_EQ(0, RunWithState({"-f", "/u5*", dir.Path("a.log")}).status);
  EXPECT_EQ((Statuses{{"301 Moved Permanently", {"0", "0.0%", "1", "12.5%"}},
                      {"404 Not Found", {"1", "50.0%", "4", "50.0%"}},
                      {"500 Internal Server Error", {"0", "0.0%", "2", "25.0%"}},
                      {"503 Service Unavailable", {"1", "50.0%", "1", "12.5%"}}}),
            StatusRows(dir.Read("report.html")));
  page = dir.Read("report.html");
  EXPECT_NE(std::string::npos, page.find("All requests</a>: 8 hits in 6 rows"));
  EXPECT_NE(std::string::npos, page.find("run 1 on this state"));

  // A state from before the counts by status were kept: they start with
  // the next run, and the page says so.
  std::string state = dir.Read("state");
  std::vector<StateFile::Entry> entries =
      StateFile::Decode(std::vector<unsigned char>(state.begin(), state.end()), "s");
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const StateFile::Entry& e) { return e.kind == StateFile::kStatuses; }),
                entries.end());
  const std::vector<unsigned char> older = StateFile::Encode(entries, 1);
  dir.Write("state", std::string(older.begin(), older.end()));
  dir.Append("a.log", Line(410, "/gone", 30));
  ASSERT_EQ(0, RunWithState({"-f", "/u5*", dir.Path("a.log")}).status);
  EXPECT_EQ((Statuses{{"410 Gone", {"1", "100.0%", "1", "100.0%"}}}), StatusRows(dir.Read("report.html")));
  EXPECT_NE(std::string::npos,
            dir.Read("report.html").find("run 3 on this state (the runs before it did not count them)"));
}

// Counts with their thousands set apart, on the page and the terminal.
TEST_F(ProgramTest, LargeCountsHaveTheirThousandsSetApart) {
  std::string log;
  for (int i = 0; i < 12345; ++i) log += Line(i % 5 ? 200 : 404, "/t", i);
  dir.Write("a.log", log);
  const ProgramResult r = Run({"--no-state", dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(
      std::string::npos,
      r.out.find(
          "2,469 failures (2,469 4xx, 0 5xx) and 0 other responses above 200 in 12,345 requests, 1 status and URL row"))
      << r.out;
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("<dd>12,345</dd>"));
}

// --status gives tables of chosen statuses, also under a pattern; the
// selection is part of the table's identity, so another selection never
// shares its counts, and the same set spelt otherwise does.
TEST_F(ProgramTest, StatusTablesHoldTheirStatusesAndKeepTheirOwnCounts) {
  dir.Write("a.log", Line(404, "/api/a") + Line(404, "/api/a") + Line(500, "/api/b") + Line(304, "/img") +
                         Line(301, "/old") + Line(503, "/page") + Line(200, "/ok"));
  ASSERT_EQ(0,
            RunWithState({"--status", "4xx,5xx", "--status", "4xx,5xx:/api/*", "--status", "!304", dir.Path("a.log")})
                .status);
  EXPECT_EQ((Rows{{"404 /api/a", 2}, {"301 /old", 1}, {"304 /img", 1}, {"500 /api/b", 1}, {"503 /page", 1}}), Table(0));
  EXPECT_EQ((Rows{{"404 /api/a", 2}, {"500 /api/b", 1}, {"503 /page", 1}}), Table(1));
  EXPECT_EQ((Rows{{"404 /api/a", 2}, {"500 /api/b", 1}}), Table(2));
  EXPECT_EQ((Rows{{"404 /api/a", 2}, {"301 /old", 1}, {"500 /api/b", 1}, {"503 /page", 1}}), Table(3));
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("Status 4xx,5xx, URLs matching /api/*"));

  // Another selection starts empty; the first one, spelt otherwise, goes on.
  dir.Append("a.log", Line(404, "/api/a") + Line(502, "/gw"));
  ASSERT_EQ(0, RunWithState({"--status", "5xx", "--status", "400-599", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"502 /gw", 1}}), Table(1));
  EXPECT_EQ((Rows{{"404 /api/a", 3}, {"500 /api/b", 1}, {"502 /gw", 1}, {"503 /page", 1}}), Table(2));
}

TEST_F(ProgramTest, BadStatusListsAreUsageErrors) {
  dir.Write("a.log", Line(404, "/a"));
  for (const char* list : {"4x", "abc", "600-500", "40", "4xx,,5xx", "", "1000", "4xx:", "!000-999"}) {
    const ProgramResult r = RunWithState({"--status", list, dir.Path("a.log")});
    EXPECT_EQ(2, r.status) << list << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("--status")) << r.err;
  }
  EXPECT_FALSE(dir.Exists("state"));
  const ProgramResult twice = RunWithState({"--status", "4xx", "--status", "400-499", dir.Path("a.log")});
  EXPECT_EQ(2, twice.status);
  EXPECT_NE(std::string::npos, twice.err.find("asked for twice")) << twice.err;
}

// A list that no counted status can match is refused before anything is
// read, with the reason: the count starts above 200 and a status is no
// more than 599. A list that can match, in part at least, is a table.
TEST_F(ProgramTest, StatusListsThatCanNeverMatchAreRefusedWithTheReason) {
  dir.Write("a.log", Line(404, "/a") + Line(200, "/ok") + Line(206, "/v") + Line(100, "/c"));
  const struct {
    const char* list;
    const char* reason;  // null: accepted
  } cases[] = {
      {"200", "--status 200: 200 is never counted: the count starts above 200"},
      {"199", "--status 199: 199 is never counted: the count starts above 200"},
      {"1xx", "--status 1xx: 1xx is never counted: the count starts above 200"},
      {"000-200", "--status 000-200: 000-200 is never counted: the count starts above 200"},
      {"200,404", "--status 200,404: 200 is never counted: the count starts above 200"},
      {"6xx", "--status 6xx: 6xx is no HTTP status: statuses run from 100 to 599"},
      {"4xx,600-999", "--status 4xx,600-999: 600-999 is no HTTP status: statuses run from 100 to 599"},
      {"!2xx,!3xx,!4xx,!5xx",
       "--status !2xx,!3xx,!4xx,!5xx: no status it selects is counted: the count is of "
       "statuses from 201 to 599"},
      {"4xx,!400-499", "selects no status"},
      {"2xx", nullptr},
      {"100-250", nullptr},
      {"!304", nullptr},
      {"!200", nullptr},
      {"5xx:/api/*", nullptr},
  };
  for (const auto& c : cases) {
    std::remove(dir.Path("report.html").c_str());
    const ProgramResult r = Run({"--no-state", "--status", c.list, dir.Path("a.log")});
    if (c.reason == nullptr) {
      EXPECT_EQ(0, r.status) << c.list << ": " << r.err;
      continue;
    }
    EXPECT_EQ(2, r.status) << c.list;
    EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.list << ": " << r.err;
    EXPECT_EQ("", r.out) << c.list;  // nothing read, nothing counted
    EXPECT_FALSE(dir.Exists("report.html")) << c.list;
  }
  // 2xx holds what it can: the 206, not the 200.
  ASSERT_EQ(0, Run({"--no-state", "--no-all-table", "--status", "2xx", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"206 /v", 1}}), Table(0));
}

// --site makes the links open on the site: a base, which the page's
// policy allows and no other; the heading says where links open.
TEST_F(ProgramTest, ASiteIsThePagesBaseAndTheOnlyOneItsPolicyAllows) {
  dir.Write("a.log", Line(404, "/files/x"));
  ASSERT_EQ(0, Run({"--no-state", dir.Path("a.log")}).status);
  std::string page = dir.Read("report.html");
  EXPECT_EQ(std::string::npos, page.find("<base"));
  EXPECT_NE(std::string::npos, page.find("base-uri 'none'"));
  EXPECT_NE(std::string::npos, page.find("Links are relative to the site"));

  for (const auto& [site, base] :
       std::vector<std::pair<std::string, std::string>>{{"https://example.com", "https://example.com/"},
                                                        {"http://intra.example:8080/", "http://intra.example:8080/"}}) {
    ASSERT_EQ(0, Run({"--no-state", "--site", site, dir.Path("a.log")}).status);
    page = dir.Read("report.html");
    EXPECT_NE(std::string::npos, page.find("<base href=\"" + base + "\">")) << site;
    EXPECT_NE(std::string::npos, page.find("base-uri " + base + ";")) << site;
    EXPECT_NE(std::string::npos, page.find("Links open on " + site + ".")) << site;
    EXPECT_EQ(1, html_probe::Count(page, "<base "));
  }
  for (const char* bad : {"example.com", "ftp://example.com", "https://", "https://a b", "https://a.example/'x",
                          "https://a.example/;script-src *", "javascript:alert(1)", "https://a.example:99999999",
                          "http://intra.example:8080/shop/", "https://example.com/sub"}) {
    const ProgramResult r = Run({"--no-state", "--site", bad, dir.Path("a.log")});
    EXPECT_EQ(2, r.status) << bad;
    EXPECT_NE(std::string::npos, r.err.find("--site wants")) << r.err;
  }
}

// --by-vhost on logs without a virtual-host field says so, once, and adds
// no host table; with one host in the logs it says nothing.
TEST_F(ProgramTest, ByVhostOnALogWithoutHostsSaysSoOnce) {
  dir.Write("plain.log", Line(404, "/a") + Line(500, "/b"));
  dir.Write("more.log", Line(404, "/c"));
  const ProgramResult r = Run({"--no-state", "--by-vhost", dir.Path("plain.log"), dir.Path("more.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1, html_probe::Count(r.err, "--by-vhost: none of the 3 requests")) << r.err;
  dir.Write("host.log", Line(404, "/d", 0, "www.example.com"));
  const ProgramResult mixed = Run({"--no-state", "--by-vhost", dir.Path("plain.log"), dir.Path("host.log")});
  ASSERT_EQ(0, mixed.status) << mixed.err;
  EXPECT_EQ(std::string::npos, mixed.err.find("--by-vhost:")) << mixed.err;
}

// --by-vhost: a table per virtual host, most hits first; hosts past
// --max-vhosts share one table; a host's table keeps its counts from run to
// run, also through a run that does not ask for the hosts' tables.
TEST_F(ProgramTest, ByVhostGivesEachHostItsOwnTable) {
  std::string log;
  for (int i = 0; i < 3; ++i) log += Line(404, "/a", i, "a.example");
  for (int i = 0; i < 5; ++i) log += Line(500, "/b", i, i % 2 ? "B.example" : "b.example");
  log += Line(403, "/c", 0, "c.example") + Line(404, "/d", 0, "d.example") + Line(200, "/ok", 0, "a.example");
  dir.Write("a.log", log);
  ASSERT_EQ(0, RunWithState({"--by-vhost", "--max-vhosts", "2", dir.Path("a.log")}).status);
  const auto captions = [this] {
    std::vector<std::string> texts;
    for (const std::string& c : html_probe::Elements(dir.Read("report.html"), "caption")) texts.push_back(c);
    return texts;
  };
  EXPECT_EQ((std::vector<std::string>{"Failures (4xx, 5xx)", "All requests", "Host b.example", "Host a.example",
                                      "Other hosts (after the first 2)"}),
            captions());
  EXPECT_EQ((Rows{{"500 /b", 5}}), Table(1));
  EXPECT_EQ((Rows{{"404 /a", 3}}), Table(2));
  EXPECT_EQ((Rows{{"403 /c", 1}, {"404 /d", 1}}), Table(3));

  // A run that does not ask for the hosts' tables counts them all the
  // same, with the hosts the state knows; they go on.
  dir.Append("a.log", Line(404, "/a", 10, "a.example"));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  for (int i = 0; i < 3; ++i) dir.Append("a.log", Line(404, "/a", 20 + i, "a.example"));
  dir.Append("a.log", Line(502, "/e", 30, "e.example"));
  ASSERT_EQ(0, RunWithState({"--by-vhost", "--max-vhosts", "2", dir.Path("a.log")}).status);
  EXPECT_EQ((std::vector<std::string>{"Failures (4xx, 5xx)", "All requests", "Host a.example", "Host b.example",
                                      "Other hosts (after the first 2)"}),
            captions());
  EXPECT_EQ((Rows{{"404 /a", 7}}), Table(1)) << "the run without --by-vhost counted in them too";
  EXPECT_EQ((Rows{{"500 /b", 5}}), Table(2));
  EXPECT_EQ((Rows{{"403 /c", 1}, {"404 /d", 1}, {"502 /e", 1}}), Table(3));
  EXPECT_EQ(HitsUnder(Table(0), "/a"), 7);
}

// A shorter copy of a log, named in the same run as the log itself, is
// another file beside it, and so a log of its own: neither is taken for
// the other, and each goes on from its own end.
TEST_F(ProgramTest, ACopyBesideTheLogIsALogOfItsOwn) {
  std::string log;
  for (int i = 0; i < 100; ++i) log += Line(404, "/c" + std::to_string(i % 10), i);
  dir.Write("copy.log", log);
  for (int i = 100; i < 150; ++i) log += Line(404, "/c" + std::to_string(i % 10), i);
  dir.Write("a.log", log);
  const ProgramResult r = RunWithState({dir.Path("a.log"), dir.Path("copy.log")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, dir.Read("report.html").find("an older copy of"));
  EXPECT_EQ(250, HitsUnder(Table(), "/c"));
  dir.Append("a.log", Line(500, "/later", 1));
  dir.Append("copy.log", Line(500, "/in-copy", 1));
  ASSERT_EQ(0, RunWithState({dir.Path("copy.log"), dir.Path("a.log")}).status);
  EXPECT_EQ(250, HitsUnder(Table(), "/c"));
  EXPECT_EQ(1, HitsUnder(Table(), "/later"));
  EXPECT_EQ(1, HitsUnder(Table(), "/in-copy"));
}

TEST_F(ProgramTest, StandardInputIsAnInput) {
  dir.Write("in.log", Line(404, "/stdin") + Line(404, "/stdin"));
  const ProgramResult r =
      RunProgram(TARNWELL_BIN, {"--plugin", TARNWELL_MODULE_PATH, "--no-state", "-o", dir.Path("report.html"), "-"},
                 dir.path(), dir.Path("in.log"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Rows{{"404 /stdin", 2}}), Table());
}

TEST_F(ProgramTest, ALockedStateFailsAtOnce) {
  dir.Write("a.log", Line(404, "/a"));
  const int fd = open(dir.Path("state.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  const ProgramResult r = RunWithState({dir.Path("a.log")});
  close(fd);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("in use by another tarnwell run")) << r.err;
  EXPECT_FALSE(dir.Exists("report.html"));
  EXPECT_FALSE(dir.Exists("state"));
}

TEST_F(ProgramTest, ADamagedStateIsRefusedAndLeftAsItWas) {
  dir.Write("a.log", Line(404, "/a"));
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  std::remove(dir.Path("report.html").c_str());
  std::string state = dir.Read("state");
  state[state.size() / 2] ^= 0x04;
  dir.Write("state", state);
  const ProgramResult r = RunWithState({dir.Path("a.log")});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find(dir.Path("state"))) << r.err;
  EXPECT_EQ(state, dir.Read("state"));
  EXPECT_FALSE(dir.Exists("report.html"));
}

TEST_F(ProgramTest, APageThatCannotBeWrittenStillLetsTheStateBeSaved) {
  dir.Write("a.log", Line(404, "/a") + Line(404, "/a") + Line(500, "/b"));
  const ProgramResult r = RunWithState({"--output", dir.Path("no-such-folder/report.html"), dir.Path("a.log")});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot write report")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("the state was saved")) << r.err;
  EXPECT_TRUE(dir.Exists("state"));
  // The next run shows what was counted and counts nothing again.
  ASSERT_EQ(0, RunWithState({dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /a", 2}, {"500 /b", 1}}), Table(0));
}

TEST_F(ProgramTest, FilterInstancesCountTheirOwnRecordsAndKeepSeparateState) {
  dir.Write("a.log", Line(404, "/img/a.png") + Line(404, "/img/a.png") + Line(404, "/api/x") + Line(500, "/api/y"));
  ASSERT_EQ(0, RunWithState({"--filter", "/img/*", "-f", "/api/*", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /img/a.png", 2}, {"404 /api/x", 1}, {"500 /api/y", 1}}), Table(0));
  EXPECT_EQ((Rows{{"404 /img/a.png", 2}}), Table(1));
  EXPECT_EQ((Rows{{"404 /api/x", 1}, {"500 /api/y", 1}}), Table(2));

  // The order of the filters does not matter, and a filter left out keeps
  // its counts for a later run.
  dir.Append("a.log", Line(404, "/api/x"));
  ASSERT_EQ(0, RunWithState({"-f", "/api/*", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /api/x", 2}, {"500 /api/y", 1}}), Table(1));
  dir.Append("a.log", Line(404, "/img/a.png"));
  ASSERT_EQ(0, RunWithState({"-f", "/api/*", "-f", "/img/*", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /img/a.png", 3}}), Table(2));
}

TEST_F(ProgramTest, TopCutsEveryTableAndSaysWhatWasLeftOut) {
  dir.Write("a.log",
            Line(404, "/1") + Line(404, "/2") + Line(404, "/2") + Line(404, "/3") + Line(404, "/3") + Line(404, "/3"));
  ASSERT_EQ(0, Run({"--no-state", "--top", "1", dir.Path("a.log")}).status);
  EXPECT_EQ((Rows{{"404 /3", 3}}), Table());
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("2 more rows with 3 hits not shown"));
}

// By default a table shows its first thousand rows, so that a page of any
// log opens in a browser in about a second; --top all shows every row.
TEST_F(ProgramTest, TablesShowAThousandRowsByDefaultAndAllOnRequest) {
  std::string log;
  for (int i = 0; i < 1005; ++i) log += Line(404, "/k" + std::to_string(i));
  dir.Write("a.log", log);
  ASSERT_EQ(0, Run({"--no-state", dir.Path("a.log")}).status);
  EXPECT_EQ(1000u, Table().size());
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("5 more rows with 5 hits not shown"));
  ASSERT_EQ(0, Run({"--no-state", "--top", "all", dir.Path("a.log")}).status);
  EXPECT_EQ(1005u, Table().size());
}

TEST_F(ProgramTest, UsageAndInputErrorsAreClear) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      // Usage errors: 2, as the manual says, whatever the error.
      {{}, 2, "no input given"},
      {{"--no-state"}, 2, "no input given"},
      {{"--top", "x", "a"}, 2, "--top wants a whole number"},
      {{"--top", "-1", "a"}, 2, "--top wants a whole number"},
      {{"--threads", "0", "a"}, 2, "--threads wants a whole number from 1"},
      {{"--read-ahead", "-1", "a"}, 2, "--read-ahead wants a whole number from 0"},
      {{"--read-ahead", "65537", "a"}, 2, "--read-ahead wants a whole number from 0 to 65536"},
      {{"--max-line", "10", "a"}, 2, "--max-line wants"},
      {{"--max-vhosts", "0", "a"}, 2, "--max-vhosts wants"},
      {{"--format", "xml", "a"}, 2, "--format wants"},
      {{"--status", "9x", "a"}, 2, "--status wants"},
      {{"--site", "nowhere", "a"}, 2, "--site wants"},
      {{"--filter", "", "a"}, 2, "--filter wants a pattern"},
      // Spelt as the state's name of another kind of table.
      {{"--filter", "Referrers", "a"}, 2, "--filter 'Referrers' is spelt as the name a state gives"},
      {{"--filter", "[status 404]", "a"}, 2, "--filter '[status 404]' is spelt as"},
      {{"--filter", "[vhost h]", "a"}, 2, "--filter '[vhost h]' is spelt as"},
      {{"--reprocess", "--no-state", "a"}, 2, "do not go together"},
      {{"--since", "2026-02-30", "a"}, 2, "--since '2026-02-30': the date does not exist"},
      {{"--until", "2026-02-29T10:00", "a"}, 2, "--until '2026-02-29T10:00': the date does not exist"},
      {{"--since", "2026-04-31", "a"}, 2, "--since '2026-04-31': the date does not exist"},
      {{"--since", "2026-05-20T24:00", "a"}, 2, "--since '2026-05-20T24:00': the time of day does not exist"},
      {{"--since", "2026-05-20T10:00+24:00", "a"}, 2, "the zone offset is not from -23:59 to +23:59"},
      {{"--until", "1969-12-31", "a"}, 2, "--until '1969-12-31': the time is before 1970 or after 9999"},
      {{"--since", "0000-01-01", "a"}, 2, "--since '0000-01-01': the time is before 1970 or after 9999"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      // A value given to an option that takes none, by its whole name, by
      // one that other options' names start with too, or shortened.
      {{"--history=5", "a"}, 2, "option --history takes no value"},
      {{"--quiet=1", "a"}, 2, "option --quiet takes no value"},
      {{"--referr=1", "a"}, 2, "option --referrers takes no value"},
      {{"--hist=5", "a"}, 2, "option --hist=5 is ambiguous: it starts --history, --history-days"},
      {{"-x", "a"}, 2, "unknown option -x"},
      {{"a", "--output"}, 2, "option --output wants a value"},
      {{"--no-state", "-o", dir.path(), dir.Path("missing.log")}, 2, "is a folder"},
      // Failures of the run: 1.
      {{"--no-state", dir.Path("missing.log")}, 1, "missing.log"},
      {{"--no-state", "--plugin", "/nonexistent/module.so", "a"}, 1, "/nonexistent/module.so"},
      {{"--no-state", "--plugin", TARNWELL_PROBE_OLD_CXX_LIBRARY, "a"},
       1,
       TARNWELL_PROBE_OLD_CXX_LIBRARY " was built for another ABI than this host's: c++-library is"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = RunProgram(TARNWELL_BIN, c.args, dir.path());
    EXPECT_EQ(c.status, r.status) << c.message;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
  EXPECT_FALSE(dir.Exists("tarnwell-report.html"));
  const ProgramResult help = RunProgram(TARNWELL_BIN, {"--help"}, dir.path());
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Usage: tarnwell"));
  const ProgramResult version = RunProgram(TARNWELL_BIN, {"--version"}, dir.path());
  EXPECT_NE(std::string::npos, version.out.find("tarnwell 1."));
  // The allocator the build chose is the one every part of the process
  // calls, as the loader resolved malloc (empty: a sanitizer's).
  const ProgramResult system = RunProgram(TARNWELL_SYSTEM_ALLOCATOR_BIN, {"--version"}, dir.path());
  const std::pair<std::string, std::string> allocators[] = {{version.out, TARNWELL_EXPECTED_ALLOCATOR},
                                                            {system.out, TARNWELL_EXPECTED_SYSTEM_ALLOCATOR}};
  for (const auto& [out, expected] : allocators) {
    EXPECT_NE(std::string::npos, out.find("\nmemory allocator: " + expected)) << out;
  }
  EXPECT_NE(std::string::npos, version.out.find(std::string("\ngzip inflater: ") + TARNWELL_EXPECTED_INFLATER + "\n"))
      << version.out;
}

TEST_F(ProgramTest, FindsTheModuleBesideItselfAndWritesAStandalonePage) {
  dir.Write("a.log", Line(404, "/a"));
  const ProgramResult r =
      RunProgram(TARNWELL_BIN, {"--no-state", "-o", dir.Path("report.html"), dir.Path("a.log")}, dir.path());
  ASSERT_EQ(0, r.status) << r.err;
  const std::string page = dir.Read("report.html");
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>"));
  EXPECT_NE(std::string::npos, page.find("<meta charset=\"utf-8\">"));
  for (const char* banned : {"<script", "src=", "<link", "@import", "url("}) {
    EXPECT_EQ(std::string::npos, page.find(banned)) << banned;
  }
  EXPECT_NE(std::string::npos, page.find("2026-12-22 10:00:00 UTC to 2026-12-22 10:00:00 UTC"));
}

}  // namespace

namespace {

// A log of many chunks with every kind of line the reader treats apart.
std::string MixedLog(int lines, unsigned seed) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned pick = seed >> 16;
    if (pick % 97 == 0) {
      log += "malformed line " + std::to_string(i) + "\n";
    } else if (pick % 1999 == 0) {
      log += std::string(300000, 'y') + "\n";  // longer than a read
    } else {
      const int status = pick % 5 == 0 ? 404 : (pick % 7 == 0 ? 500 : 200);
      std::string line = Line(status, "/p" + std::to_string(pick % 613), i % 3600);
      if (pick % 11 == 0) line.insert(line.size() - 1, "\r");
      log += line;
    }
  }
  return log;
}

}  // namespace

// The parsing threads and the memory allocator change nothing a user sees
// or the state holds: the rows in their order, the skipped lines reported,
// the summary and the state file are the same with one thread and with
// several, with the allocator the build links and with the C library's,
// and with the texts' own arena large, small or off.
TEST(ProgramThreadsTest, ManyThreadsGiveExactlyWhatOneThreadGives) {
  TempDir dir;
  dir.Write("a.log", MixedLog(40000, 7));
  gzFile gz = gzopen(dir.Path("b.log.gz").c_str(), "wb");
  const std::string b = MixedLog(20000, 11);
  gzwrite(gz, b.data(), static_cast<unsigned>(b.size()));
  gzclose(gz);
  std::string last = MixedLog(3000, 13) + Line(404, "/unfinished");
  last.pop_back();
  dir.Write("c.log", last);

  std::vector<std::string> pages, states;
  std::vector<ProgramResult> results;
  // The program as built, then with the C library's allocator, then under
  // address-space limits (`ulimit -v`) that leave room for a small text
  // arena (an eighth of 512 MiB takes the 64 MiB range) or for none (an
  // eighth of 256 MiB is too small): neither the threads nor where the
  // texts' memory comes from may change a byte. Sanitizers reserve more
  // address space than any such limit allows, so their builds leave those
  // runs out.
  struct Run {
    const char* program;
    const char* threads;
    long addressSpace;
  };
  std::vector<Run> runs = {{TARNWELL_BIN, "1", 0},
                           {TARNWELL_BIN, "2", 0},
                           {TARNWELL_BIN, "5", 0},
                           {TARNWELL_SYSTEM_ALLOCATOR_BIN, "1", 0},
                           {TARNWELL_SYSTEM_ALLOCATOR_BIN, "5", 0}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  runs.push_back({TARNWELL_BIN, "5", 512L << 20});
  runs.push_back({TARNWELL_BIN, "5", 256L << 20});
#endif
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const char* threads = runs[run].threads;
    const std::string page = "page" + std::to_string(run), state = "state" + std::to_string(run);
    const std::vector<std::string> args = {
        "--plugin",       TARNWELL_MODULE_PATH, "--threads", threads,         "--max-line",      "4096",
        "--output",       dir.Path(page),       "--state",   dir.Path(state), dir.Path("a.log"), dir.Path("b.log.gz"),
        dir.Path("c.log")};
    results.push_back(
        Finish(StartProgram(runs[run].program, args, dir.path(), "run", "/dev/null", 0, runs[run].addressSpace)));
    ASSERT_EQ(0, results.back().status) << results.back().err;
    std::string html = dir.Read(page);
    const std::size_t generated = html.find("Generated ");  // the one line that names the time
    ASSERT_NE(std::string::npos, generated);
    html.erase(generated, html.find("</p>", generated) - generated);
    const std::size_t since = html.find("counted since ");  // and the time the counts by status began
    ASSERT_NE(std::string::npos, since);
    html.erase(since, html.find("</p>", since) - since);
    // and the times the tables began
    for (std::size_t at = html.find("<p class=\"tw-since\">"); at != std::string::npos;
         at = html.find("<p class=\"tw-since\">", at + 1)) {
      html.erase(at, html.find("</p>", at) - at);
    }
    html.erase(html.rfind("</html>"));  // and the line after it, with its run's token
    pages.push_back(html);
    states.push_back(WithoutPageRecord(dir.Read(state)));
  }
  EXPECT_NE(std::string::npos, results[0].err.find("a.log:")) << results[0].err;
  const auto summary = [](const ProgramResult& r) { return r.out.substr(0, r.out.find('\n')); };
  for (std::size_t i = 1; i < results.size(); ++i) {
    EXPECT_EQ(summary(results[0]), summary(results[i]));
    EXPECT_EQ(results[0].err, results[i].err);
    EXPECT_TRUE(pages[0] == pages[i]) << "page " << i << " differs";
    EXPECT_TRUE(states[0] == states[i]) << "state " << i << " differs";
  }
}

namespace {

void WriteGzip(const TempDir& dir, const std::string& name, const std::string& content) {
  gzFile gz = gzopen(dir.Path(name).c_str(), "wb");
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
}

// A page without the lines that name the time of the run.
std::string WithoutTimes(std::string html) {
  for (const char* mark : {"Generated ", "counted since ", "<p class=\"tw-since\">"}) {
    for (std::size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
      html.erase(at, html.find("</p>", at) - at);
    }
  }
  return html.erase(html.rfind("</html>"));
}

}  // namespace

// A month of rotated logs on a first run, then a day more: the inputs that
// no earlier run read are read ahead on other threads, yet the tally, its
// order, the messages and the state are those of one thread reading one
// input after another. Among them is a log that an earlier input of the
// same run turns out to be (a link to it under another name), a copy of
// one beside it, and, on the second run, logs the ledger knows.
TEST(ProgramThreadsTest, ManyInputsReadAheadGiveExactlyWhatOneThreadReadingInTurnGives) {
  TempDir dir;
  std::vector<std::string> first;
  for (int day = 1; day <= 12; ++day) {
    const std::string name = "access.log." + std::to_string(day) + ".gz";
    WriteGzip(dir, name, MixedLog(day % 4 == 0 ? 9000 : 2500, 100u + static_cast<unsigned>(day)));
    first.insert(first.begin(), dir.Path(name));
  }
  const std::string live = MixedLog(6000, 7);
  dir.Write("access.log.0", live);
  ASSERT_EQ(0, ::link(dir.Path("access.log.0").c_str(), dir.Path("link-to-access.log.0").c_str()));
  WriteGzip(dir, "access.log.0.gz", live);
  dir.Write("empty.log", "");
  dir.Write("iis.log",
            "#Fields: date time cs-uri-stem sc-status\n2026-12-22 10:00:00 /w 404\n"
            "#Fields: date time sc-status cs-uri-stem\n2026-12-22 10:00:01 500 /w2\n");
  dir.Write("junk.log", std::string(40, 'j') + "\n" + std::string(50, 'k') + "\n");
  for (const char* name : {"access.log.0", "link-to-access.log.0", "empty.log", "access.log.0.gz", "iis.log"}) {
    first.push_back(dir.Path(name));
  }
  std::vector<std::string> second = first;
  second.push_back(dir.Path("access.log"));
  second.push_back(dir.Path("junk.log"));

  // One thread; two, reading ahead in a few batches, so that the reader
  // ahead waits for room; five, with room for whole inputs.
  std::vector<std::vector<std::string>> runs(3);  // per thread count: both runs' summary, messages, page, state
  const char* threadCounts[] = {"1", "2", "5"};
  const char* readAhead[] = {"128", "4", "256"};
  for (std::size_t t = 0; t < 3; ++t) {
    const std::string state = "state" + std::to_string(t);
    for (const std::vector<std::string>* inputs : {&first, &second}) {
      if (inputs == &second) dir.Write("access.log", MixedLog(3000, 9));
      std::vector<std::string> args = {
          "--plugin",     TARNWELL_MODULE_PATH, "--threads", threadCounts[t],  "--top",   "all",
          "--read-ahead", readAhead[t],         "--output",  dir.Path("page"), "--state", dir.Path(state)};
      args.insert(args.end(), inputs->begin(), inputs->end());
      const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
      ASSERT_EQ(0, r.status) << r.err;
      runs[t].push_back(r.out.substr(0, r.out.find('\n')));
      runs[t].push_back(r.err);
      runs[t].push_back(WithoutTimes(dir.Read("page")));
      runs[t].push_back(WithoutPageRecord(dir.Read(state)));
    }
  }
  // The link counts nothing: it is the log before it. The compressed copy,
  // another file beside the log, is a log of its own.
  EXPECT_NE(std::string::npos, runs[0][2].find("link-to-access.log.0: 0 lines"));
  EXPECT_EQ(std::string::npos, runs[0][2].find("access.log.0.gz: 0 lines"));
  for (std::size_t t = 1; t < 3; ++t) {
    ASSERT_EQ(runs[0].size(), runs[t].size());
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      EXPECT_TRUE(runs[0][k] == runs[t][k]) << threadCounts[t] << " threads, run " << k / 4 + 1 << ", item " << k % 4
                                            << " (summary, messages, page, state) differs";
    }
  }
}

namespace {

// A log of virtual hosts, referrers and an hour of times, of many chunks:
// every kind of table finds records in it, failures among them in every
// batch.
std::string HostsLog(int lines, unsigned seed) {
  const char* referrers[] = {"-", "http://example.org/p", "https://www.google.com/", "http://spam.example/x"};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned pick = seed >> 16;
    const int status = pick % 5 == 0 ? 404 : pick % 7 == 0 ? 500 : pick % 11 == 0 ? 301 : 200;
    char time[40];
    std::snprintf(time, sizeof time, "[22/Dec/2026:10:%02d:%02d +0000]", i * 60 / lines, i % 60);
    std::string referrer = referrers[pick % 4];
    if (pick % 4 == 1) referrer += std::to_string(pick % 37);
    log += "host" + std::to_string(pick % 6) + ".example.org 10.0.0." + std::to_string(pick % 200) + " - - " + time +
           " \"GET /p" + std::to_string(pick % 1613) + " HTTP/1.1\" " + std::to_string(status) + " 123 \"" + referrer +
           "\" \"agent " + std::to_string(pick % 9) + "\"\n";
  }
  return log;
}

// A JSON report without the times of the run ("2027-01-01T01:53:50Z");
// those of the log, on 2026-12-22, stay.
std::string WithoutRunTimes(std::string json) {
  const std::string shape = "\"0000-00-00T00:00:00Z\"";
  for (std::size_t at = json.find('"'); at != std::string::npos && at + shape.size() <= json.size();
       at = json.find('"', at + 1)) {
    bool time = json.compare(at + 1, 10, "2026-12-22") != 0;
    for (std::size_t k = 0; k < shape.size() && time; ++k) {
      const char c = json[at + k];
      time = shape[k] == '0' ? c >= '0' && c <= '9' : c == shape[k];
    }
    if (time) json.erase(at + 1, shape.size() - 2);
  }
  return json;
}

}  // namespace

namespace {

// The threads of a run: those that parse, and the shards of the table of
// every request (--shards).
struct Threads {
  const char* parsing;
  const char* shards;
  std::string Name() const { return std::string(parsing) + " threads, " + shards + " shards"; }
};

// Runs on a.log, then on b.log, on one state, on the threads `threads`
// gives each: what each tells (the summary, the messages) and writes (the
// page, the JSON and CSV files, the state), in that order.
std::vector<std::string> RunsOnOneState(const TempDir& dir, const std::vector<std::string>& options,
                                        const std::string& state, const std::vector<Threads>& threads) {
  std::vector<std::string> outputs;
  const char* inputs[] = {"a.log", "b.log"};
  for (std::size_t run = 0; run < 2; ++run) {
    std::vector<std::string> args = {"--plugin",
                                     TARNWELL_MODULE_PATH,
                                     "--threads",
                                     threads[run].parsing,
                                     "--shards",
                                     threads[run].shards,
                                     "--top",
                                     "all",
                                     "--output",
                                     dir.Path("page"),
                                     "--json",
                                     dir.Path("r.json"),
                                     "--csv",
                                     dir.Path("r.csv"),
                                     "--state",
                                     state,
                                     dir.Path(inputs[run])};
    args.insert(args.end() - 1, options.begin(), options.end());
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    for (const std::string& told :
         {r.out.substr(0, r.out.find('\n')), r.err, WithoutTimes(dir.Read("page")), WithoutRunTimes(dir.Read("r.json")),
          dir.Read("r.csv"), WithoutPageRecord(dir.Read(state))}) {
      outputs.push_back(told);
    }
  }
  return outputs;
}

// Expects `runs` to be `one`, item by item, naming what differs.
void ExpectTheSameRuns(const std::vector<std::string>& one, const std::vector<std::string>& runs,
                       const std::string& what) {
  ASSERT_EQ(one.size(), runs.size()) << what;
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_TRUE(one[k] == runs[k]) << what << ", run " << k / 6 + 1 << ", item " << k % 6
                                   << " (summary, messages, page, JSON, CSV, state) differs";
  }
}

}  // namespace

// Each kind of table, some counted on threads of their own beside the
// thread that counts the others (the failures', the referrers', the
// history, the table of every request in shards), gives at every thread
// count exactly what one thread gives: the page, the JSON and CSV files,
// the state and the messages, on a first run and on one more run on that
// state.
TEST(ProgramThreadsTest, EveryKindOfTableGivesExactlyWhatOneThreadGives) {
  TempDir dir;
  dir.Write("a.log", HostsLog(30000, 5));
  dir.Write("b.log", HostsLog(9000, 17));
  const std::vector<std::vector<std::string>> choices = {
      {},
      {"--referrers"},
      {"--this-run", "--status", "5xx"},
      {"--by-vhost", "--max-vhosts", "4", "--referrers"},
      {"--since", "2026-12-22T10:10", "--until", "2026-12-22T10:40", "--this-run", "--referrers"},
      {"--no-all-table", "--status", "4xx"},
      {"--history", "--referrers", "--this-run"},
  };
  const Threads threadCounts[] = {{"1", "0"}, {"2", "0"}, {"5", "0"}, {"2", "2"}, {"5", "5"}, {"8", "8"}, {"2", "8"}};
  for (std::size_t c = 0; c < choices.size(); ++c) {
    std::vector<std::vector<std::string>> outputs;  // per thread count
    for (std::size_t t = 0; t < std::size(threadCounts); ++t) {
      const std::string state = dir.Path("state-" + std::to_string(c) + "-" + std::to_string(t));
      outputs.push_back(RunsOnOneState(dir, choices[c], state, {threadCounts[t], threadCounts[t]}));
    }
    EXPECT_NE(std::string::npos, outputs[0][4].find(c == 5 ? "\"Status 4xx" : "\"Failures (4xx, 5xx)"))
        << outputs[0][4].substr(0, 400);
    for (std::size_t t = 1; t < outputs.size(); ++t) {
      ExpectTheSameRuns(outputs[0], outputs[t], "options " + std::to_string(c) + ", " + threadCounts[t].Name());
    }
  }
}

// A state written by a run that counted the table of every request in
// shards goes on in a run that counted it on one thread, and the reverse,
// as if one thread had counted both runs.
TEST(ProgramThreadsTest, AStateOfShardsGoesOnWithoutThemAndTheReverse) {
  TempDir dir;
  dir.Write("a.log", HostsLog(30000, 5));
  dir.Write("b.log", HostsLog(9000, 17));
  const Threads one{"1", "0"}, sharded{"8", "8"}, unsharded{"8", "0"}, fewer{"5", "2"};
  const std::vector<std::vector<Threads>> sequences = {
      {sharded, one}, {one, sharded}, {sharded, unsharded}, {unsharded, fewer}, {fewer, sharded}};
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--by-vhost", "--max-vhosts", "4", "--referrers", "--history"}}) {
    const std::vector<std::string> alone = RunsOnOneState(dir, options, dir.Path("state-one"), {one, one});
    for (std::size_t s = 0; s < sequences.size(); ++s) {
      const std::vector<Threads>& threads = sequences[s];
      ExpectTheSameRuns(
          alone, RunsOnOneState(dir, options, dir.Path("state-" + std::to_string(s)), threads),
          threads[0].Name() + " then " + threads[1].Name() + ", " + std::to_string(options.size()) + " options");
    }
  }
}
