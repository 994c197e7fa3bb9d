// An input that is not there, or that this user may not read, as cat
// treats one: named on standard error and on the page, left out, and the
// other inputs counted and saved, with exit status 1. What earlier runs
// read of it stays in the state, so that it is read on when it is back.
// End to end: the real program and module.

#include <gtest/gtest.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

std::string Line(int status, const std::string& url) {
  return "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" " + std::to_string(status) +
         " 5 \"-\" \"agent\"\n";
}

typedef std::vector<std::pair<std::string, int>> Hits;

// A run on the state in `dir`, with a page, JSON and metrics there too.
ProgramResult RunOn(const TempDir& dir, const std::vector<std::string>& inputs) {
  std::vector<std::string> args = {
      "--plugin", TARNWELL_MODULE_PATH,    "-s",     dir.Path("state"),  "--top",     "all",
      "-o",       dir.Path("report.html"), "--json", dir.Path("r.json"), "--metrics", dir.Path("m.prom")};
  for (const std::string& name : inputs) args.push_back(dir.Path(name));
  return RunProgram(TARNWELL_BIN, args, dir.path());
}

// The hits of each URL in the page's first table, by URL.
Hits HitsOnThePage(const TempDir& dir) {
  Hits hits;
  const std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
  if (tables.empty()) return hits;
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    if (cells.size() < 3) continue;
    hits.emplace_back(html_probe::ReadAnchor(cells[1]).text, std::stoi(html_probe::TextOf(cells[2])));
  }
  std::sort(hits.begin(), hits.end());
  return hits;
}

// The last line of `text`, without its line end.
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const std::size_t before = text.rfind('\n', end);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  return text.substr(start, end + 1 - start);
}

// Each way an input cannot be opened, how it is made so, what is said of
// it, and how it is brought back.
struct Absence {
  const char* what;
  std::function<void(const TempDir&)> make;
  const char* reason;
  std::function<void(const TempDir&)> bringBack;  // with b.log's lines in place
  bool asRootToo;
};

TEST(MissingInputTest, AnInputThatCannotBeOpenedIsToldAndTheOthersAreCounted) {
  const Absence absences[] = {
      {"not there", [](const TempDir&) {}, "No such file or directory",
       [](const TempDir& d) { d.Write("b.log", Line(500, "/b")); }, true},
      {"a link to nowhere", [](const TempDir& d) { ASSERT_EQ(0, symlink("b.target", d.Path("b.log").c_str())); },
       "No such file or directory", [](const TempDir& d) { d.Write("b.target", Line(500, "/b")); }, true},
      {"not readable by this user",
       [](const TempDir& d) {
         d.Write("b.log", Line(500, "/b"));
         ASSERT_EQ(0, chmod(d.Path("b.log").c_str(), 0));
       },
       "Permission denied", [](const TempDir& d) { ASSERT_EQ(0, chmod(d.Path("b.log").c_str(), 0644)); }, false},
  };
  for (const Absence& absent : absences) {
    SCOPED_TRACE(absent.what);
    if (!absent.asRootToo && geteuid() == 0) continue;  // root reads it; the run as a plain user checks it
    TempDir dir;
    dir.Write("a.log", Line(404, "/a") + Line(404, "/a") + Line(200, "/ok"));
    absent.make(dir);
    ProgramResult r = RunOn(dir, {"a.log", "b.log"});
    EXPECT_EQ(1, r.status) << r.err;
    const std::string told = "input " + dir.Path("b.log") + ": " + absent.reason;
    EXPECT_NE(std::string::npos, LastLine(r.err).find(told)) << "told last, so that cron mail ends with it:\n" << r.err;
    EXPECT_NE(std::string::npos, r.out.find("3 requests (1 input, 1 missing,")) << r.out;
    EXPECT_EQ((Hits{{"/a", 2}}), HitsOnThePage(dir));
    EXPECT_TRUE(dir.Exists("state"));
    const std::string page = dir.Read("report.html");
    EXPECT_NE(std::string::npos, page.find("<dt>Inputs missing</dt><dd>1</dd>")) << page;
    EXPECT_NE(std::string::npos,
              page.find(dir.Path("b.log") + ": 0 lines, 0 skipped (cannot be opened: " + absent.reason))
        << page;
    EXPECT_NE(std::string::npos, dir.Read("m.prom").find("\ntarnwell_run_inputs_missing 1\n"));
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.load(dir.Path("r.json")).get(doc) == simdjson::SUCCESS) {
      EXPECT_EQ(3u, uint64_t(doc["run"]["requests"]));
      EXPECT_FALSE(bool(doc["inputs"].at(0)["missing"]));
      EXPECT_TRUE(bool(doc["inputs"].at(1)["missing"]));
    } else {
      ADD_FAILURE() << "no JSON file: " << r.err;  // and on to the next case
    }

    // Once it is there, the next run counts it, and the other log's lines
    // only once.
    absent.bringBack(dir);
    r = RunOn(dir, {"a.log", "b.log"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ((Hits{{"/a", 2}, {"/b", 1}}), HitsOnThePage(dir));
    EXPECT_EQ(std::string::npos, dir.Read("report.html").find("Inputs missing"));
    EXPECT_NE(std::string::npos, dir.Read("m.prom").find("\ntarnwell_run_inputs_missing 0\n"));
  }
}

// A log that is away for a run (moved, on a share that is not mounted) is
// read on from where the run before it read it to: nothing of it is
// counted twice, and nothing new in it is lost.
TEST(MissingInputTest, ALogAwayForARunIsReadOnWhereItWasReadToWhenItIsBack) {
  TempDir dir;
  dir.Write("a.log", Line(404, "/a"));
  dir.Write("b.log", Line(500, "/b") + Line(500, "/b"));
  ASSERT_EQ(0, RunOn(dir, {"a.log", "b.log"}).status);
  ASSERT_EQ(0, std::rename(dir.Path("b.log").c_str(), dir.Path("b.away").c_str()));
  dir.Append("a.log", Line(404, "/a"));
  EXPECT_EQ(1, RunOn(dir, {"a.log", "b.log"}).status);
  EXPECT_EQ((Hits{{"/a", 2}, {"/b", 2}}), HitsOnThePage(dir));
  ASSERT_EQ(0, std::rename(dir.Path("b.away").c_str(), dir.Path("b.log").c_str()));
  dir.Append("b.log", Line(503, "/b-new"));
  const ProgramResult r = RunOn(dir, {"a.log", "b.log"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((Hits{{"/a", 2}, {"/b", 2}, {"/b-new", 1}}), HitsOnThePage(dir));
}

// With no input to read, a run has nothing to tell: it says which are
// missing, changes nothing and exits 1. An input of the wrong kind (a
// folder) still stops the run before anything is written.
TEST(MissingInputTest, ARunWithNoInputToReadOrAFolderForOneChangesNothing) {
  TempDir dir;
  dir.Write("a.log", Line(404, "/a"));
  ASSERT_EQ(0, RunOn(dir, {"a.log"}).status);
  ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0755));
  const std::string state = dir.Read("state"), page = dir.Read("report.html"), json = dir.Read("r.json");
  const struct {
    std::vector<std::string> inputs;
    std::vector<std::string> told;
  } cases[] = {
      {{"x.log", "y.log"},
       {"input " + dir.Path("x.log") + ": No such file or directory",
        "input " + dir.Path("y.log") + ": No such file or directory", "nothing was written"}},
      {{"a.log", "folder", "x.log"}, {dir.Path("folder") + ": it is a folder"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs.back());
    dir.Append("a.log", Line(404, "/a"));
    const ProgramResult r = RunOn(dir, c.inputs);
    EXPECT_EQ(1, r.status) << r.err;
    for (const std::string& told : c.told) EXPECT_NE(std::string::npos, r.err.find(told)) << r.err;
    EXPECT_EQ(state, dir.Read("state"));
    EXPECT_EQ(page, dir.Read("report.html"));
    EXPECT_EQ(json, dir.Read("r.json"));
  }
}

}  // namespace
