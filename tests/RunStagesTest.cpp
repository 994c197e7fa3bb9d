// The stages of a run driven one by one, as RunTarnwell does, with their
// results passed on between them.

#include "app/run/RunStages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "app/run/Run.h"
#include "tests/TempDir.h"

namespace {

// `n` requests, each a 404 of its own URL under `prefix`.
std::string Failures(int n, const std::string& prefix) {
  std::string log;
  for (int i = 0; i < n; ++i) {
    log += "10.1.2.3 - - [22/Dec/2026:10:00:00 +0000] \"GET " + prefix + std::to_string(i) +
           " HTTP/1.1\" 404 10 \"-\" \"t\"\n";
  }
  return log;
}

RunOptions OptionsIn(const TempDir& dir, const std::string& log) {
  RunOptions options;
  options.inputs = {dir.Path(log)};
  options.statePath = dir.Path("state");
  options.outputPath = dir.Path("report.html");
  options.modulePath = TARNWELL_MODULE_PATH;
  options.quiet = true;
  options.threads = 1;
  return options;
}

// The instances restore the earlier runs' counts when they first count,
// from what loading left: a Loaded cannot be moved away from them, and
// kept in place it gives the tables the earlier runs' counts beside this
// run's.
static_assert(!std::is_move_constructible<RunStages::Loaded>::value &&
                  !std::is_copy_constructible<RunStages::Loaded>::value,
              "the instances' pending states point into a Loaded");

TEST(RunStagesTest, WhatLoadingLeftCountsTheEarlierRunsBesideThisOnes) {
  TempDir dir;
  dir.Write("a.log", Failures(30, "/a"));
  dir.Write("b.log", Failures(12, "/b"));
  std::ostringstream out, err;
  ASSERT_EQ(0, RunTarnwell(OptionsIn(dir, "a.log"), out, err)) << err.str();

  RunStages run(OptionsIn(dir, "b.log"), out, err);
  RunStages::Loaded loaded;
  run.Load(loaded);
  RunStages::ReadResult counted = run.Read(loaded);
  const std::vector<TableFigures> figures = loaded.tables->Figures();
  ASSERT_FALSE(figures.empty());
  EXPECT_EQ(12u, counted.page.run.errorHits);
  EXPECT_EQ(42u, figures[0].hits) << "the earlier run's 30 error hits were not restored";
  EXPECT_EQ(42u, figures[0].rows);
}

}  // namespace
