// Faults around the program: writes that fail, runs killed at any moment,
// inputs that vanish or break mid-run, and runs that race on one state.
// Each test fails if a count could be lost, counted twice or damaged.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state/StateFile.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/StateProbe.h"
#include "tests/TempDir.h"

namespace {

// `lines` records over `keys` distinct error URLs; every fourth is a 200.
std::string Log(int lines, int keys, const std::string& prefix) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const int status = i % 4 == 0 ? 200 : (i % 3 == 0 ? 500 : 404);
    log += "10.1.2.3 - - [22/Dec/2026:10:00:00 +0000] \"GET " + prefix + std::to_string(i % keys) + " HTTP/1.1\" " +
           std::to_string(status) + " 10 \"-\" \"t\"\n";
  }
  return log;
}

// The report's rows as "row text|hits", sorted: rows of equal counts come
// in the order of the tally's insertions, which a resumed run changes.
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  const std::vector<std::string> tables = html_probe::InstanceTables(page);
  if (tables.empty()) return rows;
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    if (cells.size() >= 3) rows.push_back(cells[1] + "|" + html_probe::TextOf(cells[2]));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Equal rows; on a difference, the first row that differs rather than all.
::testing::AssertionResult SameRows(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  if (expected == got) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  return ::testing::AssertionFailure() << expected.size() << " rows expected, " << got.size()
                                       << " got; first difference at " << i << ": "
                                       << (i < expected.size() ? expected[i] : "(none)") << " vs "
                                       << (i < got.size() ? got[i] : "(none)");
}

class FaultTest : public ::testing::Test {
 protected:
  std::vector<std::string> Args(const std::string& folder, std::vector<std::string> inputs) {
    std::vector<std::string> args = {
        "--plugin", TARNWELL_MODULE_PATH,   "-q", "--top", "all", "--state", folder + "/state",
        "--output", folder + "/report.html"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
  }

  ProgramResult Run(const std::string& folder, const std::vector<std::string>& inputs) {
    return Finish(StartProgram(TARNWELL_BIN, Args(folder, inputs), folder));
  }

  // The names in the folder other than the program's own files, which a
  // failed run must not leave behind (temporary files above all).
  std::vector<std::string> Strays(const TempDir& folder, const std::vector<std::string>& known) {
    std::vector<std::string> strays;
    for (const std::string& name : folder.List()) {
      bool expected = name == "state" || name == "state.bak" || name == "state.lock" || name == "report.html";
      for (const std::string& k : known) expected = expected || name == k;
      if (!expected) strays.push_back(name);
    }
    return strays;
  }

  // A run whose state could not be saved: it failed with `why` and said
  // that nothing was saved, and left the old files and no others.
  void ExpectNothingSaved(const ProgramResult& result, const std::string& why, const std::string& oldState,
                          const std::string& oldPage) {
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find(why)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("left as they were")) << result.err;
    EXPECT_EQ(oldState, dir.Read("state"));
    EXPECT_EQ(oldPage, dir.Read("report.html"));
    EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"a.log", "b.log"}));
  }

  TempDir dir;
};

// A full disk or a file size limit stops the state write: the old state and
// the old page stay whole and the message says so. When only the page
// cannot be written, the state is saved and the message says that instead.
TEST_F(FaultTest, AFailedWriteKeepsThePreviousFiles) {
  dir.Write("a.log", Log(200, 20, "/a"));
  dir.Write("b.log", Log(20000, 4000, "/b"));
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
  const std::string oldState = dir.Read("state"), oldPage = dir.Read("report.html");

  // The sizes of what the second run writes, from a run without a limit.
  TempDir reference;
  reference.Write("state", oldState);
  ASSERT_EQ(0, Run(reference.path(), {dir.Path("a.log"), dir.Path("b.log")}).status);
  const long newState = static_cast<long>(reference.Read("state").size());
  const long newPage = static_cast<long>(reference.Read("report.html").size());
  ASSERT_LT(newState, newPage);

  const ProgramResult noRoom =
      Finish(StartProgram(TARNWELL_BIN, Args(dir.path(), {dir.Path("a.log"), dir.Path("b.log")}), dir.path(), "limited",
                          "/dev/null", newState / 2));
  ExpectNothingSaved(noRoom, "cannot write state file", oldState, oldPage);

  // The page is written while the state is saved: when only the state
  // fails (its backup cannot take the place of a folder), the page that was
  // written must not take the old one's place either.
  ASSERT_EQ(0, mkdir(dir.Path("state.bak").c_str(), 0755));
  dir.Write("state.bak/keep", "");
  const ProgramResult noBackup = Run(dir.path(), {dir.Path("a.log"), dir.Path("b.log")});
  ExpectNothingSaved(noBackup, "cannot keep a backup", oldState, oldPage);
  ASSERT_EQ(0, unlink(dir.Path("state.bak/keep").c_str()));
  ASSERT_EQ(0, rmdir(dir.Path("state.bak").c_str()));

  const ProgramResult pageOnly =
      Finish(StartProgram(TARNWELL_BIN, Args(dir.path(), {dir.Path("a.log"), dir.Path("b.log")}), dir.path(), "limited",
                          "/dev/null", (newState + newPage) / 2));
  EXPECT_EQ(1, pageOnly.status);
  EXPECT_NE(std::string::npos, pageOnly.err.find("cannot write report")) << pageOnly.err;
  EXPECT_NE(std::string::npos, pageOnly.err.find("the report is left as it was; the state was saved")) << pageOnly.err;
  EXPECT_EQ(oldPage, dir.Read("report.html"));
  EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"a.log", "b.log"}));
  // The saved state is the complete one: the next run counts nothing again
  // and shows what the run without a limit showed.
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log"), dir.Path("b.log")}).status);
  EXPECT_TRUE(SameRows(Rows(reference.Read("report.html")), Rows(dir.Read("report.html"))));
}

// Memory that runs out while the page is written, after the state was
// saved, is told as what it is: the state was saved, the page was not, and
// the next run shows the counts without counting anything again.
TEST_F(FaultTest, MemoryRunningOutForThePageSaysTheStateWasSaved) {
  dir.Write("a.log", Log(200, 20, "/a"));
  std::vector<std::string> args = Args(dir.path(), {dir.Path("a.log")});
  args[1] = TARNWELL_FAILING_MODULE_PATH;
  const ProgramResult failed = Finish(StartProgram(TARNWELL_BIN, args, dir.path()));
  EXPECT_EQ(1, failed.status);
  EXPECT_NE(std::string::npos, failed.err.find("out of memory (the report is left as it was; the state was saved"))
      << failed.err;
  EXPECT_EQ(std::string::npos, failed.err.find("nothing was written")) << failed.err;
  EXPECT_TRUE(dir.Exists("state"));
  EXPECT_FALSE(dir.Exists("report.html"));
  EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"a.log"}));

  TempDir reference;
  ASSERT_EQ(0, Run(reference.path(), {dir.Path("a.log")}).status);
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
  EXPECT_TRUE(SameRows(Rows(reference.Read("report.html")), Rows(dir.Read("report.html"))));
}

// Memory that runs out while the rows for the JSON file are listed, while
// the state is being saved, is told once the state's outcome is known: the
// state was saved, so the message must not say that nothing was written.
TEST_F(FaultTest, MemoryRunningOutForTheRowsNeverSaysNothingWasWrittenOfASavedState) {
  dir.Write("a.log", Log(200, 20, "/a"));
  std::vector<std::string> args = Args(dir.path(), {dir.Path("a.log")});
  args[1] = TARNWELL_FAILING_ROWS_MODULE_PATH;
  args.insert(args.end() - 1, {"--json", dir.Path("report.json")});
  const ProgramResult failed = Finish(StartProgram(TARNWELL_BIN, args, dir.path()));
  EXPECT_EQ(1, failed.status);
  EXPECT_FALSE(dir.Exists("state") && failed.err.find("nothing was written") != std::string::npos)
      << "the state was saved, and the run said: " << failed.err;
  EXPECT_FALSE(dir.Exists("report.json"));
}

// Memory that runs out while the metrics are written, after state and page
// were put in place, is told as such, never as "nothing was written".
TEST_F(FaultTest, MemoryRunningOutForTheMetricsSaysStateAndPageWereSaved) {
#if defined(TARNWELL_CHECKS_LEAKS) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded, before any preloaded one";
#endif
  dir.Write("a.log", Log(200, 20, "/a"));
  std::vector<std::string> args = Args(dir.path(), {dir.Path("a.log")});
  args.insert(args.end() - 1, {"--metrics", dir.Path("m.prom")});
  setenv("LD_PRELOAD", TARNWELL_FAIL_AFTER_RENAME_PATH, 1);
  setenv("TARNWELL_FAIL_AFTER_RENAME_TO", dir.Path("report.html").c_str(), 1);
  const ProgramResult failed = Finish(StartProgram(TARNWELL_SYSTEM_ALLOCATOR_BIN, args, dir.path()));
  unsetenv("LD_PRELOAD");
  unsetenv("TARNWELL_FAIL_AFTER_RENAME_TO");
  EXPECT_EQ(1, failed.status) << failed.err;
  EXPECT_NE(std::string::npos, failed.err.find("out of memory (the state and the report were saved)")) << failed.err;
  EXPECT_EQ(std::string::npos, failed.err.find("nothing was written")) << failed.err;
  EXPECT_TRUE(dir.Exists("state"));
  EXPECT_TRUE(dir.Exists("report.html"));
  EXPECT_FALSE(dir.Exists("m.prom"));
}

// A log of `keys` distinct error URLs, one request each, written to `path`.
void WriteManyKeys(const std::string& path, int keys) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < keys; ++i) {
    out << "10.1.2.3 - - [22/Dec/2026:10:00:00 +0000] \"GET /shop/item-" << i
        << "?ref=mail HTTP/1.1\" 404 10 \"-\" \"t\"\n";
  }
}

// Memory that runs out while a run counts, with either allocator, on one
// thread as on several, ends the run with a message and exit 1, and leaves
// state and page byte for byte as they were: never an abort with no word.
// A million keys need about 370 MB (docs/manual.md, "Memory"); under an
// address-space limit of 192 MiB a small run still goes through, so what
// runs out is the tally's memory, not the program's start.
TEST_F(FaultTest, MemoryRunningOutWhileCountingSaysSoAndChangesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run under an address-space limit";
#endif
  const long kLimit = 192L << 20;
  dir.Write("a.log", Log(200, 20, "/a"));
  WriteManyKeys(dir.Path("keys.log"), 1000000);
  const struct {
    const char* allocator;
    const char* program;
  } builds[] = {{"the default allocator", TARNWELL_BIN}, {"the system allocator", TARNWELL_SYSTEM_ALLOCATOR_BIN}};
  for (const auto& build : builds) {
    for (const char* threads : {"1", "4"}) {
      const std::string which = std::string(build.allocator) + ", -j " + threads;
      std::remove(dir.Path("state").c_str());
      std::remove(dir.Path("report.html").c_str());
      std::vector<std::string> small = Args(dir.path(), {dir.Path("a.log")});
      small.insert(small.begin(), {"--threads", threads});
      const ProgramResult first =
          Finish(StartProgram(build.program, small, dir.path(), "small", "/dev/null", 0, kLimit));
      ASSERT_EQ(0, first.status) << which << ": a small run does not fit in the limit: " << first.err;
      const std::string oldState = dir.Read("state"), oldPage = dir.Read("report.html");

      std::vector<std::string> large = Args(dir.path(), {dir.Path("keys.log")});
      large.insert(large.begin(), {"--threads", threads});
      const ProgramResult r = Finish(StartProgram(build.program, large, dir.path(), "large", "/dev/null", 0, kLimit));
      EXPECT_EQ(1, r.status) << which << ": " << r.err;
      EXPECT_EQ("tarnwell: out of memory; nothing was written\n", r.err) << which;
      EXPECT_EQ(oldState, dir.Read("state")) << which;
      EXPECT_EQ(oldPage, dir.Read("report.html")) << which;
      EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"a.log", "keys.log"})) << which;
    }
  }
}

// Under an address-space limit so small (32 MiB or less) that the default
// build cannot make even the exception that tells memory ran out, a run still
// ends with a word and exit 1 (or, where it fits, succeeds), never with an
// abort; a failed run leaves the state as it was.
TEST_F(FaultTest, MemoryTooShortToTellItAsUsualStillEndsWithAWord) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime does not run under an address-space limit";
#endif
  dir.Write("a.log", Log(200, 20, "/a"));
  dir.Write("b.log", Log(200, 20, "/b"));
  int ranOut = 0;
  for (const char* program : {TARNWELL_BIN, TARNWELL_SYSTEM_ALLOCATOR_BIN}) {
    for (const char* threads : {"1", "4"}) {
      // From 32 MiB down, halved until a run runs out: what a build needs
      // differs (32-bit, its allocator).
      for (long limit = 32L << 20; limit >= (2L << 20); limit /= 2) {
        const std::string which =
            std::string(program) + " -j " + threads + " under " + std::to_string(limit >> 20) + " MiB";
        std::remove(dir.Path("state").c_str());
        ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
        const std::string oldState = dir.Read("state");
        std::vector<std::string> args = Args(dir.path(), {dir.Path("a.log"), dir.Path("b.log")});
        args.insert(args.begin(), {"--threads", threads});
        const ProgramResult r = Finish(StartProgram(program, args, dir.path(), "tiny", "/dev/null", 0, limit));
        // Below some limit the loader cannot map the libraries: no run starts.
        if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) break;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << which << " ended on a signal: " << r.err;
        if (r.status == 0) continue;
        ++ranOut;
        EXPECT_EQ(0u, r.err.find("tarnwell: out of memory")) << which << ": " << r.err;
        EXPECT_EQ(oldState, dir.Read("state")) << which;
        break;
      }
    }
  }
  EXPECT_GT(ranOut, 0) << "no run ran out of memory under the limit: it tells nothing";
}

// An instance's state damaged inside a state file that is whole (its
// checksum right) is found only when the first record needs it, on the
// thread that passes records on while the reader runs: the run still ends
// with a message naming it, exit 1, nothing written and the file as it was,
// at every thread count.
TEST_F(FaultTest, ADamagedInstanceStateInAWholeFileIsRefusedAtAnyThreadCount) {
  dir.Write("a.log", Log(2000, 300, "/a"));
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
  dir.Write("b.log", Log(50000, 5000, "/b"));
  const std::string whole = dir.Read("state");
  const std::vector<unsigned char> bytes(whole.begin(), whole.end());
  const std::vector<StateFile::Entry> entries = StateFile::Decode(bytes, "state");
  std::size_t instance = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == StateFile::kInstance && entries[i].name == "0Tarnwell") instance = i;
  }
  ASSERT_LT(instance, entries.size());
  const struct {
    const char* what;
    void (*damage)(std::vector<unsigned char>&);
  } damages[] = {
      {"cut", [](std::vector<unsigned char>& p) { p.resize(p.size() - 3); }},
      {"a byte more", [](std::vector<unsigned char>& p) { p.push_back(1); }},
      {"more pairs than stored", [](std::vector<unsigned char>& p) { p[9 + 9 + 9 + 5 + 3] = 0x7f; }},
  };
  for (const auto& d : damages) {
    std::vector<StateFile::Entry> damaged = entries;
    d.damage(damaged[instance].payload);
    const std::vector<unsigned char> file = StateFile::Encode(damaged);
    for (const char* threads : {"1", "2", "4"}) {
      dir.Write("state", std::string(file.begin(), file.end()));
      std::remove(dir.Path("report.html").c_str());
      std::vector<std::string> args = Args(dir.path(), {dir.Path("a.log"), dir.Path("b.log")});
      args.insert(args.begin(), {"--threads", threads});
      const ProgramResult r = Finish(StartProgram(TARNWELL_BIN, args, dir.path()));
      EXPECT_EQ(1, r.status) << d.what << ", " << threads << " threads: " << r.err;
      EXPECT_NE(std::string::npos, r.err.find("the state of 0Tarnwell")) << d.what << ": " << r.err;
      EXPECT_NE(std::string::npos, r.err.find("the file was left unchanged")) << d.what << ": " << r.err;
      EXPECT_EQ(std::string(file.begin(), file.end()), dir.Read("state")) << d.what << ", " << threads;
      EXPECT_FALSE(dir.Exists("report.html")) << d.what << ", " << threads;
      EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"a.log", "b.log", "state", "state.bak", "state.lock"}))
          << d.what << ", " << threads;
    }
  }
}

// A run killed at any moment leaves the state as it was or complete; a
// later run then shows exactly the counts of a run never interrupted.
TEST_F(FaultTest, ARunKilledAtAnyMomentLosesNothingAndCountsNothingTwice) {
  dir.Write("a.log", Log(500, 50, "/a"));
  dir.Write("b.log", Log(200000, 40000, "/b"));
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
  const std::string oldState = dir.Read("state");

  TempDir reference;
  reference.Write("state", oldState);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Run(reference.path(), {dir.Path("a.log"), dir.Path("b.log")}).status);
  const auto whole = std::chrono::steady_clock::now() - start;
  const std::string newState = WithoutPageRecord(reference.Read("state"));
  const std::vector<std::string> expected = Rows(reference.Read("report.html"));
  ASSERT_GT(expected.size(), 1000u);

  int keptOld = 0, keptNew = 0;
  for (int step = 1; step <= 12; ++step) {
    TempDir run;
    run.Write("state", oldState);
    const StartedProgram started =
        StartProgram(TARNWELL_BIN, Args(run.path(), {dir.Path("a.log"), dir.Path("b.log")}), run.path(), "killed");
    std::this_thread::sleep_for(whole * step / 12);
    kill(started.pid, SIGKILL);
    Finish(started);
    const std::string state = run.Read("state");
    ASSERT_TRUE(state == oldState || WithoutPageRecord(state) == newState)
        << "killed at step " << step << ": the state is damaged";
    (state == oldState ? keptOld : keptNew) += 1;
    const ProgramResult again = Run(run.path(), {dir.Path("a.log"), dir.Path("b.log")});
    ASSERT_EQ(0, again.status) << "step " << step << ": " << again.err;
    EXPECT_TRUE(SameRows(expected, Rows(run.Read("report.html")))) << "step " << step;
  }
  // Some kills landed before the new state was in place (at least the
  // earliest ones); which others did depends on the machine's speed.
  EXPECT_GT(keptOld, 0);
  RecordProperty("kills_before_the_state_was_replaced", keptOld);
  RecordProperty("kills_after", keptNew);
}

// An input that is gone or breaks when the run reaches it ends the run with
// an error naming it; nothing of the run is saved.
TEST_F(FaultTest, AnInputLostMidRunSavesNothing) {
  dir.Write("a.log", Log(100, 10, "/a"));
  ASSERT_EQ(0, Run(dir.path(), {dir.Path("a.log")}).status);
  const std::string oldState = dir.Read("state"), oldPage = dir.Read("report.html");

  // A compressed log cut short: the error shows only when its end is read.
  std::string content = Log(50000, 5000, "/gz");
  gzFile gz = gzopen(dir.Path("full.gz").c_str(), "wb");
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
  const std::string whole = dir.Read("full.gz");
  dir.Write("cut.gz", whole.substr(0, whole.size() * 3 / 4));
  dir.Write("b.log", Log(100, 10, "/b"));
  const ProgramResult cut = Run(dir.path(), {dir.Path("b.log"), dir.Path("cut.gz")});
  EXPECT_EQ(1, cut.status);
  EXPECT_NE(std::string::npos, cut.err.find("cut.gz")) << cut.err;
  EXPECT_EQ(oldState, dir.Read("state"));
  EXPECT_EQ(oldPage, dir.Read("report.html"));

  // A log removed while an earlier input is still being read. The input
  // after the one being read is opened then, so a log two inputs later is
  // opened when its turn comes, and is gone by then.
  ASSERT_EQ(0, mkfifo(dir.Path("pipe").c_str(), 0600));
  dir.Write("empty.log", "");
  const std::string lines = Log(1000, 10, "/p");
  const auto readPipeThenRemove = [&](const std::string& removed) {
    std::vector<std::string> inputs = {dir.Path("pipe"), dir.Path(removed)};
    if (removed == "a.log") inputs.insert(inputs.begin() + 1, dir.Path("empty.log"));
    std::vector<std::string> args = Args(dir.path(), inputs);
    args.insert(args.begin(), {"--read-ahead", "16"});
    const StartedProgram started = StartProgram(TARNWELL_BIN, args, dir.path(), "fifo");
    FILE* pipe = std::fopen(dir.Path("pipe").c_str(), "w");  // waits for the program to open it
    EXPECT_NE(nullptr, pipe);
    if (pipe == nullptr) return Finish(started);
    std::fwrite(lines.data(), 1, lines.size(), pipe);
    std::fflush(pipe);
    EXPECT_EQ(0, unlink(dir.Path(removed).c_str()));
    std::fclose(pipe);
    return Finish(started);
  };
  const ProgramResult gone = readPipeThenRemove("a.log");
  EXPECT_EQ(1, gone.status);
  EXPECT_NE(std::string::npos, gone.err.find("a.log")) << gone.err;
  EXPECT_EQ(oldState, dir.Read("state"));
  EXPECT_EQ(oldPage, dir.Read("report.html"));
  EXPECT_EQ(std::vector<std::string>{}, Strays(dir, {"b.log", "full.gz", "cut.gz", "pipe", "empty.log"}));

  // The input after the one being read, new, is opened and read ahead
  // meanwhile: removed then, it is counted whole.
  const ProgramResult readAhead = readPipeThenRemove("b.log");
  if (std::thread::hardware_concurrency() < 2) return;
  EXPECT_EQ(0, readAhead.status) << readAhead.err;
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("/b9")) << "the log read ahead was not counted";
}

// Runs started together on one state: each either runs alone or fails at
// once, saying why. Interleaved runs would both start from the old state and
// the later save would drop what the earlier one counted: every run that
// succeeded must have its counts in the end.
TEST_F(FaultTest, RunsAtOnceOnOneStateNeverInterleave) {
  const int kRuns = 8;
  std::vector<StartedProgram> started;
  for (int i = 0; i < kRuns; ++i) {
    const std::string log = "log" + std::to_string(i);
    dir.Write(log, Log(20000, 50, "/k" + std::to_string(i) + "-"));
    started.push_back(StartProgram(TARNWELL_BIN, Args(dir.path(), {dir.Path(log)}), dir.path(), "race" + log));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * i));
  }
  std::vector<std::string> counted;
  for (int i = 0; i < kRuns; ++i) {
    const ProgramResult r = Finish(started[i]);
    if (r.status == 0) {
      counted.push_back(dir.Path("log" + std::to_string(i)));
    } else {
      EXPECT_EQ(1, r.status);
      EXPECT_NE(std::string::npos, r.err.find("in use by another tarnwell run")) << r.err;
    }
  }
  ASSERT_FALSE(counted.empty());
  TempDir reference;
  ASSERT_EQ(0, Run(reference.path(), counted).status);
  EXPECT_TRUE(SameRows(Rows(reference.Read("report.html")), Rows(dir.Read("report.html"))))
      << counted.size() << " runs succeeded";
}

}  // namespace
