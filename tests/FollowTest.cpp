// The program following its logs (--follow): what it stores and writes
// while they grow and rotate, what its signals do, that a batch run on its
// state is refused while it runs, and that a follow killed loses nothing
// the next run does not count again.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run/FollowedLogs.h"
#include "app/state/StateFile.h"
#include "tests/FollowRunner.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

std::string Line(const std::string& url) {
  return "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET " + url + " HTTP/1.1\" 404 7 \"-\" \"agent\"\n";
}

// The hits the page's table of all requests gives `url`; -1 for none.
int HitsOf(const TempDir& dir, const std::string& url) {
  const std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
  if (tables.empty()) return -1;
  for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
    if (cells.size() >= 3 && html_probe::ReadAnchor(cells[1]).text == url)
      return std::stoi(html_probe::TextOf(cells[2]));
  }
  return -1;
}

std::vector<std::string> Args(const TempDir& dir, const std::vector<std::string>& logs, const std::string& follow) {
  std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH,   "-s", dir.Path("state"),
                                   "-o",       dir.Path("report.html")};
  if (!follow.empty()) args.push_back("--follow=" + follow);
  for (const std::string& log : logs) args.push_back(dir.Path(log));
  return args;
}

ProgramResult Batch(const TempDir& dir, const std::vector<std::string>& logs) {
  return RunProgram(TARNWELL_BIN, Args(dir, logs, ""), dir.path());
}

// Each URL of `urls` counted once on the page.
void ExpectEachOnce(const TempDir& dir, const std::vector<std::string>& urls) {
  for (const std::string& url : urls) EXPECT_EQ(1, HitsOf(dir, url)) << url;
}

TEST(FollowTest, SigtermStoresWhatCameAndEndsWithAPageThatIsNoLongerLive) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("http-equiv=\"refresh\" content=\"3600\""));
  EXPECT_NE(std::string::npos, dir.Read("report.html").find("Live:"));
  dir.Append("access.log", Line("/b"));
  const ProgramResult r = follow.Stop(SIGTERM);
  EXPECT_EQ(0, r.status) << r.err;
  ExpectEachOnce(dir, {"/a", "/b"});
  EXPECT_EQ(std::string::npos, dir.Read("report.html").find("http-equiv=\"refresh\""));
  // The stored read points are where the follow ended.
  const ProgramResult after = Batch(dir, {"access.log"});
  EXPECT_EQ(0, after.status) << after.err;
  EXPECT_NE(std::string::npos, after.out.find("nothing new")) << after.out;
}

TEST(FollowTest, SigintEndsItAsSigtermDoes) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  // Its interval as a word of its own.
  std::vector<std::string> args = Args(dir, {}, "");
  args.insert(args.end(), {"--follow", "3600", dir.Path("access.log")});
  Following follow(TARNWELL_BIN, args, dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  dir.Append("access.log", Line("/b"));
  EXPECT_EQ(0, follow.Stop(SIGINT).status);
  ExpectEachOnce(dir, {"/a", "/b"});
}

// SIGHUP, by inotify and by looks alike: the renamed log is read to its
// end, the new one at its name from its start, at once.
TEST(FollowTest, SighupReadsARenamedLogToItsEndAndTheNewOneAtOnce) {
  for (const char* poll : {"0", "1"}) {
    SCOPED_TRACE(std::string("TARNWELL_FOLLOW_POLL=") + poll);
    TempDir dir;
    dir.Write("access.log", Line("/a"));
    setenv("TARNWELL_FOLLOW_POLL", poll, 1);
    Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
    unsetenv("TARNWELL_FOLLOW_POLL");
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    ASSERT_EQ(0, std::rename(dir.Path("access.log").c_str(), dir.Path("access.log-20261222").c_str()));
    dir.Write("access.log", Line("/new"));
    // The server writes on into the renamed file until it opens the name again.
    dir.Append("access.log-20261222", Line("/late"));
    ASSERT_TRUE(follow.LookAgain()) << follow.Said();
    ExpectEachOnce(dir, {"/a", "/late", "/new"});
    EXPECT_EQ(0, follow.Stop().status);
  }
}

// What happens to a followed log while the follow runs, each case a way
// a log is rotated or made: every line written is counted once, and a
// batch run after the follow finds nothing new.
TEST(FollowTest, RotationsWhileFollowingCountEveryLineOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> logs;  // followed
    void (*rotate)(const TempDir& dir);
  };
  const Case cases[] = {
      {"rename and a new file",
       {"access.log"},
       [](const TempDir& d) {
         std::rename(d.Path("access.log").c_str(), d.Path("access.log.1").c_str());
         d.Append("access.log.1", Line("/late"));
         d.Write("access.log", Line("/new"));
       }},
      {"copytruncate",
       {"access.log", "access.log.1"},
       [](const TempDir& d) {
         d.Append("access.log", Line("/late"));
         d.Write("access.log.1", d.Read("access.log"));
         truncate(d.Path("access.log").c_str(), 0);
         d.Append("access.log", Line("/new"));
       }},
      {"deleted and made again",
       {"access.log"},
       [](const TempDir& d) {
         d.Append("access.log", Line("/late"));
         std::remove(d.Path("access.log").c_str());
         d.Write("access.log", Line("/new"));
       }},
      {"a log that is not there yet",
       {"access.log", "other.log"},
       [](const TempDir& d) {
         d.Append("access.log", Line("/late"));
         d.Write("other.log", Line("/new"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("access.log", Line("/a"));
    Following follow(TARNWELL_BIN, Args(dir, c.logs, "1"), dir.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    c.rotate(dir);
    // Seen by inotify, stored at the interval.
    ASSERT_TRUE(follow.WaitForStores(1, "(the logs grew)", 20)) << follow.Said();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((HitsOf(dir, "/late") < 1 || HitsOf(dir, "/new") < 1) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ExpectEachOnce(dir, {"/a", "/late", "/new"});
    EXPECT_EQ(0, follow.Stop().status);
    ExpectEachOnce(dir, {"/a", "/late", "/new"});
    const ProgramResult after = Batch(dir, c.logs);
    EXPECT_NE(std::string::npos, after.out.find("nothing new")) << after.out << after.err;
  }
}

// A log rotated while the runs read it may get the server's last lines
// after they read it: the follow keeps it open, and the next runs read it
// on under its new name, or through its descriptor once it is deleted.
TEST(FollowTest, ALogRotatedWhileTheRunsReadItIsReadOnByTheNext) {
  for (const bool deleted : {false, true}) {
    TempDir dir;
    dir.Write("access.log", Line("/a"));
    FollowedLogs logs({dir.Path("access.log")}, {});
    logs.Look();
    ASSERT_EQ(std::vector<std::string>{dir.Path("access.log")}, logs.Next().present);
    // During the runs.
    ASSERT_EQ(0, rename(dir.Path("access.log").c_str(), dir.Path("access.log.1").c_str()));
    dir.Append("access.log.1", Line("/b"));
    if (deleted) {
      ASSERT_EQ(0, unlink(dir.Path("access.log.1").c_str()));
    }
    dir.Write("access.log", Line("/c"));
    logs.AfterRuns();
    logs.Look();
    const FollowedLogs::Inputs next = logs.Next();
    const std::vector<std::string>& old = deleted ? next.gone : next.present;
    EXPECT_EQ(1, std::count_if(old.begin(), old.end(),
                               [&](const std::string& path) {
                                 return deleted ? path.find("/proc/self/fd/") == 0 : path == dir.Path("access.log.1");
                               }))
        << (deleted ? "deleted" : "renamed");
  }
}

// A write that fails is made again at the next interval, also where the
// follow looks at the logs every second and sees them as they were.
TEST(FollowTest, AWriteThatFailedIsMadeAgainAtTheNextInterval) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  ASSERT_EQ(0, mkdir(dir.Path("data").c_str(), 0700));
  std::vector<std::string> args = Args(dir, {"access.log"}, "1");
  args.insert(args.begin(), {"--json", dir.Path("data/report.json")});
  setenv("TARNWELL_FOLLOW_POLL", "1", 1);
  Following follow(TARNWELL_BIN, args, dir.path());
  unsetenv("TARNWELL_FOLLOW_POLL");
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  ASSERT_EQ(0, unlink(dir.Path("data/report.json").c_str()));
  ASSERT_EQ(0, rmdir(dir.Path("data").c_str()));
  dir.Append("access.log", Line("/b"));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (follow.Said().find("trying again") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(std::string::npos, follow.Said().find("trying again in 1 second")) << follow.Said();
  ASSERT_EQ(0, mkdir(dir.Path("data").c_str(), 0700));
  EXPECT_TRUE(follow.WaitForStores(1, "(the logs grew)", 10)) << follow.Said();
  EXPECT_TRUE(dir.Exists("data/report.json"));
  EXPECT_EQ(0, follow.Stop().status);
  ExpectEachOnce(dir, {"/a", "/b"});
}

// The folder of the logs moved away or deleted, and made again: inotify
// watched the one that went, so the follow looks at the names instead.
TEST(FollowTest, ALogInAFolderMadeAgainIsStillFollowed) {
  for (const bool deleted : {false, true}) {
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.Path("logs").c_str(), 0700));
    dir.Write("logs/access.log", Line("/a"));
    Following follow(TARNWELL_BIN, Args(dir, {"logs/access.log"}, "1"), dir.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    if (deleted) {
      ASSERT_EQ(0, unlink(dir.Path("logs/access.log").c_str()));
      ASSERT_EQ(0, rmdir(dir.Path("logs").c_str()));
    } else {
      ASSERT_EQ(0, rename(dir.Path("logs").c_str(), dir.Path("logs.old").c_str()));
    }
    ASSERT_EQ(0, mkdir(dir.Path("logs").c_str(), 0700));
    dir.Write("logs/access.log", Line("/b"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    dir.Append("logs/access.log", Line("/c"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HitsOf(dir, "/c") != 1 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(1, HitsOf(dir, "/c")) << (deleted ? "deleted" : "moved") << "\n" << follow.Said();
    EXPECT_EQ(0, follow.Stop().status);
    ExpectEachOnce(dir, {"/a", "/b", "/c"});
  }
}

// Whoever may write in the logs' folder may put a link to the page or the
// state at a log's name: the runs refuse it while it is there, the follow
// goes on, and reads nothing of it once it is gone (they are in the logs'
// folder here, where a renamed log would be looked for).
TEST(FollowTest, ALinkToItsOwnFilesAtALogsNameDoesNotEndIt) {
  for (const char* own : {"report.html", "state"}) {
    TempDir dir;
    dir.Write("access.log", Line("/a"));
    Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "1"), dir.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    ASSERT_EQ(0, unlink(dir.Path("access.log").c_str()));
    ASSERT_EQ(0, symlink(own, dir.Path("access.log").c_str()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (follow.Said().find("trying again") == std::string::npos && !follow.Ended() &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(std::string::npos, follow.Said().find("is the same file as the input")) << follow.Said();
    ASSERT_FALSE(follow.Ended()) << follow.Said();
    ASSERT_EQ(0, unlink(dir.Path("access.log").c_str()));
    dir.Write("access.log", Line("/b"));
    EXPECT_TRUE(follow.WaitForStores(1, "(the logs grew)", 10)) << own << "\n" << follow.Said();
    EXPECT_EQ(0, follow.Stop().status) << own;
    ExpectEachOnce(dir, {"/a", "/b"});
  }
}

TEST(FollowTest, KilledItLosesOnlyWhatTheNextRunCountsAgain) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  {
    Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "1"), dir.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    dir.Append("access.log", Line("/b"));
    ASSERT_TRUE(follow.WaitForStores(2)) << follow.Said();
    dir.Append("access.log", Line("/c"));
    follow.LookAgain();
    dir.Append("access.log", Line("/d"));
    kill(follow.pid(), SIGHUP);
    EXPECT_EQ(-1, follow.Kill().status);
  }
  // The next follow goes on from the last store, wherever the kill fell.
  Following again(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path(), "again");
  ASSERT_TRUE(again.WaitForStores(1)) << again.Said();
  ExpectEachOnce(dir, {"/a", "/b", "/c", "/d"});
  EXPECT_EQ(0, again.Stop().status);
}

TEST(FollowTest, ABatchRunOnItsStateIsRefusedWithTheWayToStopIt) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  const std::string state = dir.Read("state");
  dir.Append("access.log", Line("/b"));
  for (const char* extra : {"", "--reprocess"}) {
    std::vector<std::string> args = Args(dir, {"access.log"}, "");
    if (*extra != '\0') args.push_back(extra);
    const ProgramResult refused = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("in use by another tarnwell run")) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("tarnwell --follow, process " + std::to_string(follow.pid())))
        << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("kill -TERM " + std::to_string(follow.pid()))) << refused.err;
    EXPECT_EQ(state, dir.Read("state"));
  }
  // A second follow is refused alike.
  const ProgramResult second = RunProgram(TARNWELL_BIN, Args(dir, {"access.log"}, "5"), dir.path());
  EXPECT_EQ(1, second.status);
  EXPECT_NE(std::string::npos, second.err.find("tarnwell --follow, process")) << second.err;
  EXPECT_EQ(0, follow.Stop().status);
  // Stopped, it takes back what it said of itself: a run refused by the
  // next holder is not sent to a process that is gone.
  EXPECT_EQ("", dir.Read("state.lock"));
  // Stopped, it leaves the lock to the next run, which is not told of it.
  dir.Append("access.log", Line("/c"));
  const ProgramResult after = Batch(dir, {"access.log"});
  EXPECT_EQ(0, after.status) << after.err;
  ExpectEachOnce(dir, {"/a", "/b", "/c"});
}

// The state named through a link is locked where the runs lock it: at the
// file the link leads to.
TEST(FollowTest, ABatchRunIsRefusedAlsoWhereTheStateIsNamedThroughALink) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  ASSERT_EQ(0, mkdir(dir.Path("real").c_str(), 0700));
  ASSERT_EQ(0, symlink("real/state", dir.Path("state").c_str()));
  Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  const std::string state = dir.Read("real/state");
  dir.Append("access.log", Line("/b"));
  const ProgramResult refused = Batch(dir, {"access.log"});
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("tarnwell --follow, process " + std::to_string(follow.pid())))
      << refused.err;
  EXPECT_TRUE(state == dir.Read("real/state")) << "the state changed";
  EXPECT_FALSE(dir.Exists("state.lock"));
  EXPECT_EQ(0, follow.Stop().status);
  ExpectEachOnce(dir, {"/a", "/b"});
}

TEST(FollowTest, ALineAppendedIsOnThePageWithinTheIntervalAndIdleRewritesNothing) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "1"), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  const auto appended = std::chrono::steady_clock::now();
  dir.Append("access.log", Line("/b"));
  while (HitsOf(dir, "/b") != 1 && std::chrono::steady_clock::now() - appended < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A generous bound: the target, SECONDS + 1, is the bench's.
  EXPECT_LT(std::chrono::steady_clock::now() - appended, std::chrono::seconds(10));
  EXPECT_EQ(1, HitsOf(dir, "/b"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  struct stat page, state;
  ASSERT_EQ(0, stat(dir.Path("report.html").c_str(), &page));
  ASSERT_EQ(0, stat(dir.Path("state").c_str(), &state));
  const int stores = follow.Stores();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  struct stat pageLater, stateLater;
  ASSERT_EQ(0, stat(dir.Path("report.html").c_str(), &pageLater));
  ASSERT_EQ(0, stat(dir.Path("state").c_str(), &stateLater));
  EXPECT_EQ(page.st_ino, pageLater.st_ino);
  EXPECT_EQ(page.st_mtim.tv_nsec, pageLater.st_mtim.tv_nsec);
  EXPECT_EQ(state.st_ino, stateLater.st_ino);
  EXPECT_EQ(stores, follow.Stores()) << follow.Said();
  EXPECT_EQ(0, follow.Stop().status);
}

// The run's history, as its JSON gives it; each document kept where it is.
struct HistoryJson {
  std::deque<simdjson::dom::parser> parsers;

  simdjson::dom::element Of(const TempDir& dir) {
    parsers.emplace_back();
    return parsers.back().load(dir.Path("report.json"))["history"];
  }
  static std::set<std::string> Urls(simdjson::dom::element list) {
    std::set<std::string> urls;
    for (simdjson::dom::element row : list["rows"].get_array()) urls.insert(std::string(std::string_view(row["url"])));
    return urls;
  }
  // Each pair's hits by day, as "status url date=hits ...".
  static std::map<std::string, std::string> Days(simdjson::dom::element history) {
    std::map<std::string, std::string> days;
    for (simdjson::dom::element e : history["entries"].get_array()) {
      std::string& text = days[std::to_string(int64_t(e["status"])) + " " + std::string(std::string_view(e["url"]))];
      for (simdjson::dom::element d : e["days"].get_array()) {
        text += std::string(std::string_view(d["date"])) + "=" + std::to_string(uint64_t(d["hits"])) + " ";
      }
    }
    return days;
  }
};

// A log's lines in `chunks` pieces: URLs that come again and new ones,
// of several statuses, so that each piece adds to counts the pieces
// before it made and to new ones.
std::vector<std::string> Chunks(int chunks) {
  static const char* const kStatuses[] = {"404", "500", "200", "403", "301", "404", "503"};
  std::vector<std::string> made;
  for (int k = 0; k < chunks; ++k) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
      const std::string url = "/u" + std::to_string((i * 7919 + k * 104729) % (150 + 60 * k));
      text += "10.0.0.1 - - [22/Dec/2026:1" + std::to_string(k) + ":00:00 +0000] \"GET " + url + " HTTP/1.1\" " +
              kStatuses[(i + k) % 7] + " 7 \"http://example.org/from" + std::to_string(i % 3) + "\" \"agent\"\n";
    }
    made.push_back(text);
  }
  return made;
}

// The tables' tallies the state in `dir` holds, by name.
std::map<std::string, std::vector<unsigned char>> TalliesIn(const TempDir& dir) {
  std::vector<StateFile::Entry> entries;
  EXPECT_TRUE(StateFile::Load(dir.Path("state"), entries));
  std::map<std::string, std::vector<unsigned char>> counts;
  for (const StateFile::Entry& e : entries) {
    if (e.kind == StateFile::kInstance) counts[e.name] = e.payload;
  }
  return counts;
}

// The names of the tallies that differ between `a` and `b`.
std::string Differing(const std::map<std::string, std::vector<unsigned char>>& a,
                      const std::map<std::string, std::vector<unsigned char>>& b) {
  std::string names;
  for (const auto& [name, payload] : a) {
    const auto there = b.find(name);
    if (there == b.end() || there->second != payload) names += "[" + name + "]";
  }
  for (const auto& [name, payload] : b) {
    if (a.count(name) == 0) names += "[" + name + " only in the second]";
  }
  return names;
}

// Each table's rows on the page, each its URL and hits, in the order of
// their texts: what the table counts, whatever the order of its rows.
std::vector<std::vector<std::string>> RowsByText(const std::string& page) {
  std::vector<std::vector<std::string>> tables;
  for (const std::string& table : html_probe::InstanceTables(page)) {
    std::vector<std::string> rows;
    for (const auto& cells : html_probe::BodyRows("<table>" + table + "</table>")) {
      if (cells.size() >= 3) rows.push_back(cells[1] + " " + cells[2]);
    }
    std::sort(rows.begin(), rows.end());
    tables.push_back(rows);
  }
  return tables;
}

// A follow goes on from one store to the next with the tables it counted
// with: after its stores its state holds, byte for byte, the counts of one
// batch run over the same lines (each table's pairs in the same order, so
// that rows of equal hits come in the same order on the page), where a
// table restored at each store would hold its pairs in another order. A
// table counted in shards is put together again, in a fresh instance, at
// each store: its counts are the batch run's, in another order.
TEST(FollowTest, ItsStoresHoldTheCountsOfOneBatchRunOverTheSameLines) {
  struct Case {
    std::vector<std::string> options;
    bool sameOrder;
  };
  const Case cases[] = {
      {{}, true},
      {{"--filter", "/u1*", "--status", "5xx", "--referrers"}, true},
      {{"--shards", "3"}, false},
  };
  const std::vector<std::string> chunks = Chunks(4);
  for (const Case& c : cases) {
    const std::vector<std::string>& options = c.options;
    SCOPED_TRACE(options.empty() ? std::string("the tables by default") : options.front());
    TempDir follows, once;
    const auto with = [&options](std::vector<std::string> args) {
      args.insert(args.begin(), options.begin(), options.end());
      return args;
    };
    follows.Write("access.log", chunks[0]);
    Following follow(TARNWELL_BIN, with(Args(follows, {"access.log"}, "3600")), follows.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    std::string all = chunks[0];
    for (std::size_t k = 1; k < chunks.size(); ++k) {
      follows.Append("access.log", chunks[k]);
      all += chunks[k];
      ASSERT_TRUE(follow.LookAgain()) << follow.Said();
    }
    EXPECT_EQ(0, follow.Stop().status);
    once.Write("access.log", all);
    ASSERT_EQ(0, RunProgram(TARNWELL_BIN, with(Args(once, {"access.log"}, "")), once.path()).status);
    const std::vector<std::vector<std::string>> counted = RowsByText(once.Read("report.html"));
    ASSERT_FALSE(counted.empty());
    EXPECT_LT(100u, counted.front().size());
    EXPECT_EQ(counted, RowsByText(follows.Read("report.html")));
    if (!c.sameOrder) continue;
    EXPECT_EQ("", Differing(TalliesIn(once), TalliesIn(follows)));
    EXPECT_EQ(html_probe::InstanceTables(once.Read("report.html")),
              html_probe::InstanceTables(follows.Read("report.html")));
  }
}

// A state put in place of the follow's behind its back, the lock ignored
// (written over it, or renamed onto its name), is the one its next store
// goes on from: what the follow kept of its own is never stored over it.
TEST(FollowTest, AStateReplacedBehindItsBackIsReadAgainNotOverwritten) {
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed onto its name" : "written over it");
    TempDir dir, other;
    other.Write("access.log", Line("/x"));
    ASSERT_EQ(0, Batch(other, {"access.log"}).status);
    dir.Write("access.log", Line("/a"));
    Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
    ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
    if (renamed) {
      ASSERT_EQ(0, std::rename(other.Path("state").c_str(), dir.Path("state").c_str()));
    } else {
      dir.Write("state", other.Read("state"));
    }
    dir.Append("access.log", Line("/b"));
    ASSERT_TRUE(follow.LookAgain()) << follow.Said();
    // That state knows nothing of this log: all of it is counted into it.
    EXPECT_EQ(1, HitsOf(dir, "/x"));
    ExpectEachOnce(dir, {"/a", "/b"});
    EXPECT_EQ(0, follow.Stop().status);
    EXPECT_EQ(1, HitsOf(dir, "/x"));
  }
}

std::vector<std::string> HistoryArgs(const TempDir& dir, const std::string& follow,
                                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = Args(dir, {"access.log"}, follow);
  args.insert(args.begin(), {"--history", "--json", dir.Path("report.json")});
  args.insert(args.begin(), more.begin(), more.end());
  return args;
}

TEST(FollowTest, AFailureFirstSeenWhileFollowingIsNewSinceThePreviousPageThenStillSinceTheStart) {
  TempDir dir;
  const std::string before = Line("/old") + Line("/old");
  dir.Write("access.log", before);
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(dir, ""), dir.path()).status);
  Following follow(TARNWELL_BIN, HistoryArgs(dir, "1"), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  HistoryJson json;
  EXPECT_TRUE(HistoryJson::Urls(json.Of(dir)["new_since_follow"]).empty());
  dir.Append("access.log", Line("/new"));
  ASSERT_TRUE(follow.WaitForStores(2)) << follow.Said();
  const simdjson::dom::element grown = json.Of(dir);
  EXPECT_EQ(std::set<std::string>{"/new"}, HistoryJson::Urls(grown["new"]));
  EXPECT_EQ(std::set<std::string>{"/new"}, HistoryJson::Urls(grown["new_since_follow"]));
  const std::string page = dir.Read("report.html");
  EXPECT_NE(std::string::npos, page.find("id=\"history-new-follow\"")) << page;
  EXPECT_NE(std::string::npos, page.find("following since ")) << page;
  // A further store with nothing new for it: no longer new since the
  // previous page, still new since the start.
  dir.Append("access.log", Line("/old") + Line("/new"));
  ASSERT_TRUE(follow.WaitForStores(3)) << follow.Said();
  const simdjson::dom::element later = json.Of(dir);
  EXPECT_TRUE(HistoryJson::Urls(later["new"]).empty());
  EXPECT_EQ(std::set<std::string>{"/new"}, HistoryJson::Urls(later["new_since_follow"]));
  EXPECT_EQ(0, follow.Stop().status);
  // Every pair's hits by day are those of one batch run over the lines.
  TempDir batch;
  batch.Write("access.log", dir.Read("access.log"));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(batch, ""), batch.path()).status);
  const std::map<std::string, std::string> once = HistoryJson::Days(json.Of(batch));
  EXPECT_EQ(2u, once.size());
  EXPECT_EQ(once, HistoryJson::Days(json.Of(dir)));
  // A batch run after the follow has no list since a follow's start.
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(dir, ""), dir.path()).status);
  EXPECT_TRUE(json.Of(dir)["new_since_follow"].is_null());
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(FollowTest, TheSummaryTheCsvAndTheMetricsCarryTheFailuresNewSinceTheFollowBegan) {
  TempDir dir;
  dir.Write("access.log", Line("/old"));
  const std::vector<std::string> outputs = {"--summary", dir.Path("summary.txt"), "--csv", dir.Path("report.csv"),
                                            "--metrics", dir.Path("report.prom")};
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(dir, "", outputs), dir.path()).status);
  const char* series = "tarnwell_history_new_since_follow_failures{";
  EXPECT_TRUE(LinesWith(dir.Read("report.prom"), series).empty());
  Following follow(TARNWELL_BIN, HistoryArgs(dir, "1", outputs), dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  EXPECT_EQ(1u, LinesWith(dir.Read("summary.txt"), "New since the follow began: 0 (0 4xx, 0 5xx)").size())
      << dir.Read("summary.txt");
  EXPECT_EQ(
      (std::vector<std::string>{std::string(series) + "class=\"4xx\"} 0", std::string(series) + "class=\"5xx\"} 0"}),
      LinesWith(dir.Read("report.prom"), series));
  dir.Append("access.log", Line("/new"));
  ASSERT_TRUE(follow.WaitForStores(2)) << follow.Said();
  // Then a store with nothing new since the previous page: still new
  // since the follow began.
  dir.Append("access.log", Line("/old") + Line("/new"));
  ASSERT_TRUE(follow.WaitForStores(3)) << follow.Said();
  const std::string summary = dir.Read("summary.txt");
  EXPECT_EQ(1u, LinesWith(summary, "New failures: 0 (0 4xx, 0 5xx)").size()) << summary;
  const std::size_t since = summary.find("New since the follow began: 1 (1 4xx, 0 5xx), first seen by run 2");
  ASSERT_NE(std::string::npos, since) << summary;
  EXPECT_EQ(summary.find('\n', since) + 1, summary.find("  404 /new: 2 hits", since)) << summary;
  EXPECT_EQ((std::vector<std::string>{
                "\"New since the follow began\",\"404\",\"/new\",\"2\",\"\",\"\",\"history-new-follow\"\r"}),
            LinesWith(dir.Read("report.csv"), "history-new-follow"));
  EXPECT_EQ(
      (std::vector<std::string>{std::string(series) + "class=\"4xx\"} 1", std::string(series) + "class=\"5xx\"} 0"}),
      LinesWith(dir.Read("report.prom"), series));
  EXPECT_EQ(0, follow.Stop().status);
  // A batch run afterwards has no follow, and none of its list.
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(dir, "", outputs), dir.path()).status);
  EXPECT_EQ(std::string::npos, dir.Read("summary.txt").find("follow")) << dir.Read("summary.txt");
  EXPECT_TRUE(LinesWith(dir.Read("report.csv"), "history-new-follow").empty());
  EXPECT_TRUE(LinesWith(dir.Read("report.prom"), series).empty());
}

// A summary's list of New failures, up to the list after it.
std::string NewFailuresOf(const std::string& summary) {
  const std::size_t at = summary.find("New failures");
  if (at == std::string::npos) return "";
  return summary.substr(at, summary.find("\nNew since the follow began", at) - at);
}

TEST(FollowTest, AnAlertIsToldAtTheStoreThatMatchedItAndMakesTheFollowEndWithItsStatus) {
  TempDir dir;
  dir.Write("access.log", Line("/old"));
  ASSERT_EQ(0, RunProgram(TARNWELL_BIN, HistoryArgs(dir, ""), dir.path()).status);
  Following follow(TARNWELL_BIN, HistoryArgs(dir, "1", {"--alert", "new", "--summary", dir.Path("summary.txt")}),
                   dir.path());
  ASSERT_TRUE(follow.WaitForStores(1)) << follow.Said();
  EXPECT_EQ(std::string::npos, follow.Said().find("alert")) << follow.Said();
  EXPECT_EQ(std::string::npos, dir.Read("summary.txt").find("/new"));
  dir.Append("access.log", Line("/new"));
  ASSERT_TRUE(follow.WaitForStores(2)) << follow.Said();
  EXPECT_NE(std::string::npos, follow.Said().find("tarnwell: alert: new")) << follow.Said();
  EXPECT_NE(std::string::npos, NewFailuresOf(dir.Read("summary.txt")).find("/new"));
  // Later stores match nothing; the follow still ends with the alert's
  // status. The summary's new failures are those of its store (the list
  // since the follow began keeps /new).
  dir.Append("access.log", Line("/old"));
  ASSERT_TRUE(follow.WaitForStores(3)) << follow.Said();
  EXPECT_EQ(std::string::npos, NewFailuresOf(dir.Read("summary.txt")).find("/new")) << dir.Read("summary.txt");
  EXPECT_NE(std::string::npos, NewFailuresOf(dir.Read("summary.txt")).find("New failures: 0"))
      << dir.Read("summary.txt");
  const ProgramResult r = follow.Stop(SIGTERM);
  EXPECT_EQ(3, r.status) << r.err;
}

// The notices a service of Type=notify gets, in order, as datagrams on
// the socket NOTIFY_SOCKET names; at most `count`, each within 5 s.
std::vector<std::string> Notices(int socket, int count) {
  std::vector<std::string> got;
  pollfd wait = {socket, POLLIN, 0};
  while (static_cast<int>(got.size()) < count && poll(&wait, 1, 5000) == 1) {
    char notice[256];
    const ssize_t n = recv(socket, notice, sizeof notice, 0);
    if (n > 0) got.emplace_back(notice, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(FollowTest, AsAServiceItTellsSystemdItIsReadyAliveAndStopping) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.Path("notify");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(0, bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  setenv("NOTIFY_SOCKET", path.c_str(), 1);
  setenv("WATCHDOG_USEC", "200000", 1);
  Following follow(TARNWELL_BIN, Args(dir, {"access.log"}, "3600"), dir.path());
  unsetenv("NOTIFY_SOCKET");
  unsetenv("WATCHDOG_USEC");
  // Ready once its first store is made; then alive, idle as it is, at
  // least every half period.
  const std::vector<std::string> first = Notices(socket, 3);
  ASSERT_EQ(3u, first.size());
  EXPECT_EQ("READY=1", first[0]);
  EXPECT_EQ(1, follow.Stores());
  EXPECT_EQ("WATCHDOG=1", first[1]);
  EXPECT_EQ("WATCHDOG=1", first[2]);
  kill(follow.pid(), SIGTERM);
  std::vector<std::string> next = Notices(socket, 1);
  for (int alive = 0; !next.empty() && next[0] == "WATCHDOG=1" && alive < 20; ++alive) next = Notices(socket, 1);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ("STOPPING=1", next[0]);
  EXPECT_EQ(0, follow.Stop().status);
  close(socket);
}

// The test's working folder for as long as it lives: a log named by a
// relative name, as a user gives it.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(getcwd(nullptr, 0)) { EXPECT_EQ(0, chdir(folder.c_str())); }
  ~InFolder() {
    EXPECT_EQ(0, chdir(before_));
    free(before_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  char* before_;
};

// Options given after those of Args, and what the program says of them.
struct WordsAndSaid {
  std::vector<std::string> args;
  const char* said;
};

// The program's end within 20 s, or -1 as its status where it went on
// (as a follow that took a word for a log).
ProgramResult EndedWithin(const std::vector<std::string>& args, const TempDir& dir) {
  Following run(TARNWELL_BIN, args, dir.path(), "usage");
  for (int waited = 0; waited < 2000 && !run.Ended(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = run.Ended();
  ProgramResult r = run.Kill();
  if (!ended) r.status = -1;
  return r;
}

TEST(FollowTest, WhatCannotBeFollowedIsRefusedAsUsage) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  const std::string log = dir.Path("access.log");
  const InFolder inDir(dir.path());
  const WordsAndSaid cases[] = {
      {{"--follow", "--no-state", log}, "does not go with --no-state"},
      {{"--follow", "-o", "-", log}, "give it a file with -o"},
      {{"--follow", "-"}, "standard input has none"},
      {{"--follow=0", log}, "--follow wants a whole number from 1 to 86400, not '0'"},
      {{"--follow", "0", log}, "--follow wants a whole number from 1 to 86400, not '0'"},
      {{"--follow", "-1", log}, "--follow wants a whole number from 1 to 86400, not '-1'"},
      {{"--follow=-1", log}, "--follow wants a whole number from 1 to 86400, not '-1'"},
      {{"--follow", "99999999999", log}, "--follow wants a whole number from 1 to 86400, not '99999999999'"},
      {{"--follow=99999999999999999999", log}, "not '99999999999999999999'"},
      {{"--follow", "86401", log}, "not '86401'"},
      {{"--follow", "1.5", log}, "--follow wants a whole number from 1 to 86400, not '1.5'"},
      {{"--follow", "5s", log}, "--follow wants a whole number from 1 to 86400, not '5s'"},
      {{"--follow", "1e3", log}, "--follow wants a whole number from 1 to 86400, not '1e3'"},
      {{"--follow", "0x10", log}, "--follow wants a whole number from 1 to 86400, not '0x10'"},
      {{"--follow", log, "0x10"}, "the log '0x10' is not there"},
      {{"--foll", "-1", log}, "--follow wants a whole number from 1 to 86400, not '-1'"},
      {{"--fo", "5", log}, "option --fo is ambiguous: it starts --format, --follow; write more of it"},
      {{"--follow=", log}, "--follow wants a whole number from 1 to 86400, not ''"},
      // A number among the logs that names no file is SECONDS misplaced.
      {{"--follow", log, "5"}, "the log '5' is not there"},
      {{"--follow", "3", log, "5"}, "the log '5' is not there"},
      {{"--follow", "--", "5"}, "the log '5' is not there"},
      {{"--follow", log, "2.5"}, "the log '2.5' is not there"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = Args(dir, {}, "");
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = EndedWithin(args, dir);
    EXPECT_EQ(2, r.status) << c.said;
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << c.said << ": " << r.err;
  }
}

// Each form of --follow's SECONDS: its own word, joined by "=", after a
// shortened --follow as after the whole one, and left out.
TEST(FollowTest, TheIntervalIsReadInEveryFormAnOptionalValueTakes) {
  TempDir dir;
  dir.Write("access.log", Line("/a"));
  dir.Write("7", Line("/seven"));
  const std::string log = dir.Path("access.log");
  const InFolder inDir(dir.path());
  const WordsAndSaid cases[] = {
      {{"--follow", "5", log}, "following 1 log, written every 5 seconds"},
      {{"--follow=5", log}, "following 1 log, written every 5 seconds"},
      {{log, "--follow", "5"}, "following 1 log, written every 5 seconds"},
      {{"--foll", "5", log}, "following 1 log, written every 5 seconds"},
      {{"--fol=5", log}, "following 1 log, written every 5 seconds"},
      {{"--follow", "1", log}, "following 1 log, written every 1 second"},
      {{"--follow", "86400", log}, "following 1 log, written every 86,400 seconds"},
      {{"--follow", "+5", log}, "following 1 log, written every 5 seconds"},
      {{"--follow", log}, "following 1 log, written every 10 seconds"},
      {{log, "--follow"}, "following 1 log, written every 10 seconds"},
      // A log spelt as a number that is there is a log.
      {{"--follow", "5", log, "7"}, "following 2 logs, written every 5 seconds"},
      {{"--follow", "--", "7"}, "following 1 log, written every 10 seconds"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = Args(dir, {}, "");
    args.insert(args.end(), c.args.begin(), c.args.end());
    Following follow(TARNWELL_BIN, args, dir.path());
    EXPECT_TRUE(follow.WaitForStores(1)) << c.said << ": " << follow.Said();
    EXPECT_NE(std::string::npos, follow.Said().find(c.said)) << follow.Said();
    EXPECT_EQ(0, follow.Stop(SIGTERM).status) << c.said;
  }
}

}  // namespace
