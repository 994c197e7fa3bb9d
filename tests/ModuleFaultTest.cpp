// Plug-in modules that fail the host: one that registers nothing, one
// that registers another plug-in, a plug-in that allows fewer instances
// than a run needs, and a referrer plug-in that fails on the thread it
// counts on. Each run says what went wrong and leaves the state and the
// page as they were.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

// `lines` records, errors among them; with `vhosts`, each names one of two
// virtual hosts first.
std::string Log(int lines, int from = 0, bool vhosts = false) {
  std::string log;
  for (int i = from; i < from + lines; ++i) {
    if (vhosts) log += i % 2 == 0 ? "a.example " : "b.example ";
    log += "10.1.2.3 - - [22/Dec/2026:10:00:00 +0000] \"GET /a/p" + std::to_string(i % 11) + " HTTP/1.1\" " +
           (i % 3 == 0   ? "200"
            : i % 3 == 1 ? "404"
                         : "500") +
           " 10 \"https://r.example/\" \"agent\"\n";
  }
  return log;
}

class ModuleFaultTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::string& module, const std::vector<std::string>& options,
                    const std::vector<std::string>& inputs = {"a.log"}) {
    std::vector<std::string> args = {
        "--plugin", module, "-q", "--state", dir.Path("state"), "-o", dir.Path("report.html")};
    args.insert(args.end(), options.begin(), options.end());
    for (const std::string& input : inputs) args.push_back(dir.Path(input));
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  // What a refused or failed run must leave: the files as they were, none
  // of the outputs it was asked for, no temporary file.
  void ExpectNothingWritten(const std::string& state, const std::string& page) {
    EXPECT_TRUE(state == dir.Read("state")) << "the state file was changed";
    EXPECT_TRUE(page == dir.Read("report.html")) << "the page was changed";
    for (const std::string& name : dir.List()) {
      const bool known = name == "state" || name == "state.lock" || name == "report.html" || name == "a.log" ||
                         name == "b.log" || name == "modules";
      EXPECT_TRUE(known) << "left behind: " << name;
    }
  }

  TempDir dir;
};

// A module that loads but hands the host no plug-in, or none of the name
// it is loaded for, is refused with its file's name before anything else.
TEST_F(ModuleFaultTest, AModuleWithoutThePluginIsRefusedByName) {
  struct Case {
    const char* module;
    std::string said;
  };
  const Case cases[] = {
      {TARNWELL_EMPTY_MODULE_PATH,
       std::string("plug-in module ") + TARNWELL_EMPTY_MODULE_PATH + " registered no plug-in"},
      {TARNWELL_REFERRERS_MODULE_PATH,
       std::string("plug-in module ") + TARNWELL_REFERRERS_MODULE_PATH + " registers no plug-in called Tarnwell"},
  };
  dir.Write("a.log", Log(30));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const ProgramResult result = Run(c.module, {});
    EXPECT_EQ(1, result.status) << result.err;
    EXPECT_EQ("tarnwell: " + c.said + "\n", result.err);
    EXPECT_FALSE(dir.Exists("state"));
    EXPECT_FALSE(dir.Exists("report.html"));
  }
}

// The plug-in's record allows three instances: a run that may make more
// is refused before it counts, saying how many it needs; one that makes
// three (the failures, all requests and one asked for) counts as any
// other.
TEST_F(ModuleFaultTest, ARunNeedingMoreInstancesThanThePluginAllowsIsRefusedBeforeItCounts) {
  struct Case {
    std::vector<std::string> options;
    std::size_t tables;  // on the page of a run that is not refused
    const char* said;    // in the message of one that is
  };
  const Case cases[] = {
      {{"--status", "4xx"}, 3, nullptr},
      {{"--no-state", "--no-all-table", "--filter", "/a/*", "--status", "5xx"}, 2, nullptr},
      {{"--filter", "/a/*", "--status", "5xx"}, 0, "allows 3 instances, and 4 were asked for"},
      {{"--this-run", "--filter", "/a/*"}, 0, "allows 3 instances, and 4 were asked for"},
      // The state keeps the tables of the failures and of all requests,
      // which it counts off the page.
      {{"--no-all-table", "--filter", "/a/*", "--status", "5xx"}, 0, "allows 3 instances, and 4 were asked for"},
      {{"--by-vhost", "--max-vhosts", "1"}, 0, "allows 3 instances, and 4 were asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    dir.Write("a.log", Log(30, 0, true));
    for (const char* name : {"state", "state.bak"}) unlink(dir.Path(name).c_str());
    ASSERT_EQ(0, Run(TARNWELL_LIMITED_MODULE_PATH, {}).status);
    const std::string state = dir.Read("state"), page = dir.Read("report.html");
    dir.Append("a.log", Log(30, 30, true));
    const ProgramResult result = Run(TARNWELL_LIMITED_MODULE_PATH, c.options);
    if (c.said == nullptr) {
      EXPECT_EQ(0, result.status) << result.err;
      EXPECT_EQ(c.tables, html_probe::InstanceTables(dir.Read("report.html")).size());
      continue;
    }
    EXPECT_EQ(1, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.err.find(std::string("plug-in \"Tarnwell\" ") + c.said)) << result.err;
    ExpectNothingWritten(state, page);
  }
}

// The referrer plug-in counts on a thread of its own. When it runs out of
// memory or throws there, the run ends with what happened, and what the
// lanes counted of this run's records, in either plug-in, is kept nowhere.
TEST_F(ModuleFaultTest, AFailureOnTheReferrerPluginsThreadEndsTheRunAndSavesNothing) {
  ASSERT_EQ(0, mkdir(dir.Path("modules").c_str(), 0755));
  ASSERT_EQ(0, symlink(TARNWELL_MODULE_PATH, dir.Path("modules/tarnwell-plugin.so").c_str()));
  ASSERT_EQ(0, symlink(TARNWELL_FAILING_REFERRERS_PATH, dir.Path("modules/tarnwell-referrers.so").c_str()));
  const std::vector<std::string> options = {"--referrers",    "-j", "2", "--json", dir.Path("r.json"), "--csv",
                                            dir.Path("r.csv")};
  const struct {
    const char* how;
    const char* said;
  } cases[] = {
      {"memory", "tarnwell: out of memory; nothing was written\n"},
      {"error", "tarnwell: the referrer plug-in failed at its record 5000\n"},
      {"other", "tarnwell: an unknown failure; nothing was written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    dir.Write("a.log", Log(100));
    for (const char* name : {"state", "state.bak"}) unlink(dir.Path(name).c_str());
    ASSERT_EQ(0, Run(TARNWELL_MODULE_PATH, {"--referrers"}).status);
    const std::string state = dir.Read("state"), page = dir.Read("report.html");
    dir.Append("a.log", Log(100, 100));
    dir.Write("b.log", Log(20000, 200));
    setenv("TARNWELL_TEST_REFERRERS_FAIL", c.how, 1);
    const ProgramResult result = Run(dir.Path("modules/tarnwell-plugin.so"), options, {"a.log", "b.log"});
    unsetenv("TARNWELL_TEST_REFERRERS_FAIL");
    EXPECT_EQ(1, result.status) << result.err;
    EXPECT_EQ(c.said, result.err);
    ExpectNothingWritten(state, page);
  }
}

}  // namespace
