// Logs that begin with the same lines, as many do: every IIS log begins
// with the same directives, exports repeat one #Fields: header in every
// file, and two virtual hosts' logs can begin with the same probe at the
// same second. Each is a log of its own, counted once over many runs, and a
// run with nothing new leaves page and state as they were. A W3C log read
// on after a cut or a change takes the layout of the #Fields: line before
// where it goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "host/LittleEndian.h"
#include "tests/HtmlProbe.h"
#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

const char kIisHead[] =
    "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-12-22 00:00:00\n"
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) "
    "cs(Referer) sc-status sc-substatus sc-win32-status time-taken\n";

// A line of an IIS log: `url` failed with 404 at second `second`.
std::string IisLine(const std::string& url, int second) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600 % 24, second / 60 % 60, second % 60);
  return std::string("2026-12-22 ") + time + " 10.0.0.1 GET " + url + " - 443 - 192.0.2.7 Mozilla/5.0 - 404 0 2 15\n";
}

std::string CombinedLine(const std::string& url, int second) {
  char line[200];
  std::snprintf(line, sizeof line,
                "10.0.0.1 - - [22/Dec/2026:%02d:%02d:%02d +0000] \"GET %s HTTP/1.1\" 404 7 \"-\" \"t\"\n",
                second / 3600 % 24, second / 60 % 60, second % 60, url.c_str());
  return line;
}

class SharedStartTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& logs) {
    std::vector<std::string> args = {"--plugin", TARNWELL_MODULE_PATH, "--top", "all",
                                     "--state",  dir.Path("state"),    "-o",    dir.Path("report.html")};
    for (const std::string& log : logs) args.push_back(dir.Path(log));
    const ProgramResult r = RunProgram(TARNWELL_BIN, args, dir.path());
    EXPECT_EQ(0, r.status) << r.err;
    return r;
  }

  // Hits per URL in the table of all requests.
  std::map<std::string, int> Hits() const {
    std::map<std::string, int> hits;
    const std::vector<std::string> tables = html_probe::InstanceTables(dir.Read("report.html"));
    if (tables.empty()) return hits;
    for (const auto& cells : html_probe::BodyRows("<table>" + tables[0] + "</table>")) {
      if (cells.size() < 3) continue;
      // "404 -  /url": the status, its words, the URL.
      const std::string key = html_probe::TextOf(cells[1]);
      const std::size_t url = key.find_first_not_of(' ', key.find(" - ") + 3);
      hits[key.substr(url)] += std::stoi(html_probe::TextOf(cells[2]));
    }
    return hits;
  }

  int Total() const {
    int total = 0;
    for (const auto& [url, n] : Hits()) total += n;
    return total;
  }

  // Removes the file `name` and makes an empty one there with the inode
  // it freed, as ext4 hands it out again; false where none gets it.
  bool ReplacedInPlace(const std::string& name) const { return FreedInodeGoesTo(name, name); }

  // Removes the file `name` and makes an empty file `to` with the inode it
  // freed; false where none gets it.
  bool FreedInodeGoesTo(const std::string& name, const std::string& to) const {
    struct stat before;
    if (::stat(dir.Path(name).c_str(), &before) != 0 || ::unlink(dir.Path(name).c_str()) != 0) return false;
    bool reused = false;
    std::vector<std::string> tried;
    for (int i = 0; i < 1000 && !reused; ++i) {
      tried.push_back(".new" + std::to_string(i));
      dir.Write(tried.back(), "");
      struct stat now;
      reused = ::stat(dir.Path(tried.back()).c_str(), &now) == 0 && now.st_ino == before.st_ino;
    }
    if (reused) {
      reused = std::rename(dir.Path(tried.back()).c_str(), dir.Path(to).c_str()) == 0;
      tried.pop_back();
    }
    for (const std::string& t : tried) ::unlink(dir.Path(t).c_str());
    return reused;
  }

  // Writes `content` to the file `name` (its inode kept, where it is
  // there) as gzip does.
  void WriteGzip(const std::string& name, const std::string& content) const {
    gzFile gz = gzopen(dir.Path(name).c_str(), "wb");
    ASSERT_NE(nullptr, gz);
    ASSERT_EQ(static_cast<int>(content.size()), gzwrite(gz, content.data(), static_cast<unsigned>(content.size())));
    ASSERT_EQ(Z_OK, gzclose(gz));
  }

  TempDir dir;
};

// Two IIS daily logs of 100 lines, ten more lines in the second, over three
// runs: 210 hits, each line once.
TEST_F(SharedStartTest, IisLogsWithTheSameDirectivesAreTwoLogs) {
  std::string first = kIisHead, second = kIisHead;
  for (int i = 0; i < 100; ++i) first += IisLine("/one/" + std::to_string(i), i);
  for (int i = 0; i < 100; ++i) second += IisLine("/two/" + std::to_string(i), 200 + i);
  dir.Write("u_ex261221.log", first);
  dir.Write("u_ex261222.log", second);
  Run({"u_ex261221.log", "u_ex261222.log"});
  for (int i = 0; i < 10; ++i) dir.Append("u_ex261222.log", IisLine("/two/new" + std::to_string(i), 400 + i));
  Run({"u_ex261221.log", "u_ex261222.log"});
  const std::string state = dir.Read("state"), page = dir.Read("report.html");
  const ProgramResult third = Run({"u_ex261221.log", "u_ex261222.log"});
  EXPECT_NE(std::string::npos, third.out.find("nothing new in 2 inputs")) << third.out << third.err;
  EXPECT_TRUE(state == dir.Read("state") && page == dir.Read("report.html")) << "a run with nothing new wrote";
  EXPECT_EQ(210, Total());
  for (const auto& [url, n] : Hits()) EXPECT_EQ(1, n) << url;
}

// Two Combined logs whose first line is the same probe, left unchanged:
// counted once, and the runs after the first find nothing new, leaving
// page and state as they were.
TEST_F(SharedStartTest, CombinedLogsThatShareTheirFirstLineAreTwoLogsAndNothingNewIsANoOp) {
  const std::string probe = CombinedLine("/probe", 0);
  std::string a = probe, b = probe;
  for (int i = 1; i < 50; ++i) a += CombinedLine("/a/" + std::to_string(i), i);
  for (int i = 1; i < 50; ++i) b += CombinedLine("/b/" + std::to_string(i), i);
  dir.Write("a.log", a);
  dir.Write("b.log", b);
  Run({"a.log", "b.log"});
  const std::string state = dir.Read("state"), page = dir.Read("report.html");
  for (int run = 2; run <= 3; ++run) {
    const ProgramResult r = Run({"a.log", "b.log"});
    EXPECT_NE(std::string::npos, r.out.find("nothing new in 2 inputs")) << "run " << run << ": " << r.out << r.err;
    EXPECT_TRUE(state == dir.Read("state")) << "run " << run << " changed the state";
    EXPECT_TRUE(page == dir.Read("report.html")) << "run " << run << " changed the page";
  }
  EXPECT_EQ(100, Total());
  EXPECT_EQ(2, Hits()["/probe"]);
}

// Two logs that hold nothing but the same probe line: the very same first
// bytes, yet two logs, which the state keeps apart.
TEST_F(SharedStartTest, LogsWithTheVerySameBytesAreKeptApart) {
  const std::string probe = CombinedLine("/probe", 0);
  dir.Write("a.log", probe);
  dir.Write("b.log", probe);
  Run({"a.log", "b.log"});
  dir.Append("a.log", CombinedLine("/a", 1));
  dir.Append("b.log", CombinedLine("/b", 1));
  Run({"b.log", "a.log"});
  Run({"a.log", "b.log"});
  const std::map<std::string, int> expected = {{"/a", 1}, {"/b", 1}, {"/probe", 2}};
  EXPECT_EQ(expected, Hits());
}

// W3C exports with one shared header, a new file each run: every file
// counted, none of its lines taken for another file's.
TEST_F(SharedStartTest, W3cFilesWithOneSharedHeaderAreEachCounted) {
  const std::string head = "#Version: 1.0\n#Fields: date time cs-uri-stem sc-status\n";
  std::vector<std::string> files;
  for (int day = 0; day < 4; ++day) {
    std::string log = head;
    for (int i = 0; i < 20; ++i) {
      log += "2026-12-2" + std::to_string(day) + " 10:00:" + (i < 10 ? "0" : "") + std::to_string(i) + " /d" +
             std::to_string(day) + "/" + std::to_string(i) + " 404\n";
    }
    files.push_back("export-" + std::to_string(day) + ".log");
    dir.Write(files.back(), log);
    const ProgramResult r = Run(files);
    EXPECT_EQ(std::string::npos, r.err.find("skipped")) << r.err;
  }
  EXPECT_EQ(80, Total());
  for (const auto& [url, n] : Hits()) EXPECT_EQ(1, n) << url;
}

// A W3C log whose server restarted with another field order, then cut back
// to before that change and written on in the first layout: the lines
// after the cut are read with the layout in force there, none lost or
// taken under a wrong URL.
TEST_F(SharedStartTest, AW3cLogCutBackBeforeAFieldsChangeIsReadOnInTheLayoutThere) {
  const std::string layoutA = "#Fields: date time cs-uri-stem sc-status cs(Referer)\n";
  const std::string layoutB = "#Fields: date time cs(Referer) sc-status cs-uri-stem\n";
  std::string log = "#Version: 1.0\n" + layoutA;
  for (int i = 0; i < 300; ++i) {
    log += "2026-12-22 10:" + std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) + " /a/" +
           std::to_string(i) + " 404 http://ref.example/r" + std::to_string(i) + "\n";
  }
  const std::size_t cut = log.size();
  std::string restarted = log + "#Version: 1.0\n" + layoutB;
  for (int i = 0; i < 50; ++i) {
    restarted += "2026-12-22 11:00:00 http://ref.example/x 404 /b/" + std::to_string(i) + "\n";
  }
  dir.Write("ex.log", restarted);
  Run({"ex.log"});
  // Cut back to before the restart, and written on in the first layout.
  std::string after = log.substr(0, cut);
  for (int i = 0; i < 30; ++i) {
    after += "2026-12-22 12:00:00 /c/" + std::to_string(i) + " 404 http://ref.example/c\n";
  }
  dir.Write("ex.log.new", after);
  ASSERT_EQ(0, std::rename(dir.Path("ex.log.new").c_str(), dir.Path("ex.log").c_str()));
  const ProgramResult r = Run({"ex.log"});
  // Lines between the checkpoint it goes on from and the cut may be
  // counted twice, as the run says; no more.
  const std::size_t said = r.err.find("up to ");
  const int doubt = said == std::string::npos ? 0 : std::stoi(r.err.substr(said + 6));
  const std::map<std::string, int> hits = Hits();
  for (int i = 0; i < 30; ++i) EXPECT_EQ(1, hits.count("/c/" + std::to_string(i))) << "/c/" << i << " lost";
  int twice = 0;
  for (const auto& [url, n] : hits) {
    EXPECT_EQ(0u, url.find('/')) << url << ": a line read in the wrong layout";
    EXPECT_LE(n, 2) << url;
    twice += n - 1;
  }
  EXPECT_LE(twice, doubt) << r.err;
}

// A small W3C log cut inside its first kilobyte and grown again: it keeps
// its layout, in the state too, and every new line is counted.
TEST_F(SharedStartTest, ASmallW3cLogCutInsideItsStartKeepsItsLayout) {
  const std::string head = "#Version: 1.0\n#Fields: date time cs-uri-stem sc-status\n";
  std::string log = head;
  for (int i = 0; i < 5; ++i) log += "2026-12-22 10:00:0" + std::to_string(i) + " /old/" + std::to_string(i) + " 404\n";
  dir.Write("ex.log", log);
  Run({"ex.log"});
  std::string grown = head + "2026-12-22 10:00:00 /old/0 404\n";
  for (int i = 0; i < 5; ++i) {
    grown += "2026-12-22 11:00:0" + std::to_string(i) + " /new/" + std::to_string(i) + " 404\n";
  }
  dir.Write("ex.log", grown);
  const ProgramResult r = Run({"ex.log"});
  EXPECT_EQ(std::string::npos, r.err.find("no #Fields:")) << r.err;
  dir.Append("ex.log", "2026-12-22 12:00:00 /later 404\n");
  const ProgramResult later = Run({"ex.log"});
  EXPECT_EQ(std::string::npos, later.err.find("no #Fields:")) << later.err;
  const std::map<std::string, int> hits = Hits();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(1, hits.count("/new/" + std::to_string(i))) << "/new/" << i;
  EXPECT_EQ(1, hits.count("/later"));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(1, hits.at("/old/" + std::to_string(i))) << "/old/" << i;
}

// A state of the format before inputs were known by their files, whose
// records are named by their first bytes: it loads, and its logs go on
// from where they were read to.
TEST_F(SharedStartTest, AStateOfTheFormerFormatReadsOn) {
  std::string log;
  for (int i = 0; i < 10; ++i) log += CombinedLine("/x/" + std::to_string(i), i);
  dir.Write("a.log", log);
  Run({"a.log"});
  // The same state as the former format wrote it.
  std::vector<StateFile::Entry> entries;
  ASSERT_TRUE(StateFile::Load(dir.Path("state"), entries));
  std::map<std::string, std::string> prefixOf;
  for (StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInputFile) continue;
    const std::uint32_t length = little_endian::Load32(e.payload, 32);
    const std::string prefix(e.payload.begin() + 36, e.payload.begin() + 36 + length);
    std::vector<unsigned char> payload(e.payload.begin(), e.payload.begin() + 16);
    payload.insert(payload.end(), e.payload.begin() + 36 + length, e.payload.end());
    prefixOf[e.name] = prefix;
    e = StateFile::Entry{StateFile::kInput, prefix, payload};
  }
  ASSERT_EQ(1u, prefixOf.size());
  for (StateFile::Entry& e : entries) {
    if (e.kind != StateFile::kInput && prefixOf.count(e.name) > 0) e.name = prefixOf[e.name];
  }
  const std::vector<unsigned char> bytes = StateFile::Encode(entries, 4);
  dir.Write("state", std::string(bytes.begin(), bytes.end()));

  dir.Append("a.log", CombinedLine("/y", 20));
  Run({"a.log"});
  std::map<std::string, int> expected = {{"/y", 1}};
  for (int i = 0; i < 10; ++i) expected["/x/" + std::to_string(i)] = 1;
  EXPECT_EQ(expected, Hits());
  const ProgramResult again = Run({"a.log"});
  EXPECT_NE(std::string::npos, again.out.find("nothing new in 1 input")) << again.out;
}

// An IIS log copied away (by logrotate's copytruncate, or renamed and
// compressed) and a file at its name that begins the next day with the
// same first directives: the log's own file cut in place, or a new file
// that the file system gave the very inode the log freed, as ext4 does at
// once. The copy goes on where the last run stopped; the file is a new log.
TEST_F(SharedStartTest, AnIisLogCopiedAwayIsCountedOnceBesideTheNewLogInItsFile) {
  for (const bool freedInode : {false, true}) {
    SCOPED_TRACE(freedInode ? "a new file given the freed inode" : "cut in place");
    std::remove(dir.Path("state").c_str());
    std::string log = kIisHead;
    for (int i = 0; i < 30; ++i) log += IisLine("/d22/" + std::to_string(i), i);
    dir.Write("ex.log", log);
    Run({"ex.log"});
    for (int i = 30; i < 35; ++i) log += IisLine("/d22/" + std::to_string(i), i);
    dir.Write("ex.log.1", log);
    if (freedInode && !ReplacedInPlace("ex.log")) GTEST_SKIP() << "this file system gave no new file the freed inode";
    std::string next = kIisHead;  // the same directives, #Date: too
    for (int i = 0; i < 10; ++i) next += IisLine("/d23/" + std::to_string(i), i);
    dir.Write("ex.log", next);
    const ProgramResult r = Run({"ex.log", "ex.log.1"});
    int twice = 0;
    for (const auto& [url, n] : Hits()) twice += n != 1;
    EXPECT_EQ(0, twice) << r.err;
    EXPECT_EQ(45, Total()) << r.err;
  }
}

// A log moved to another directory (logrotate's olddir) and a new log at
// its name, given its freed inode and grown past where the old one was
// read to: a run over the moved log alone goes on where the last run
// stopped, for the file at the old name is another log.
TEST_F(SharedStartTest, AMovedLogWhoseInodeANewLogGotGoesOn) {
  std::string log;
  for (int i = 0; i < 10; ++i) log += CombinedLine("/old/" + std::to_string(i), i);
  dir.Write("access.log", log);
  Run({"access.log"});
  for (int i = 10; i < 15; ++i) log += CombinedLine("/old/" + std::to_string(i), i);
  dir.Write("access.log.1", log);  // the copy that a move to another disk makes
  if (!ReplacedInPlace("access.log")) GTEST_SKIP() << "this file system gave no new file the freed inode";
  std::string next;
  for (int i = 0; i < 30; ++i) next += CombinedLine("/new/" + std::to_string(i), 100 + i);
  dir.Write("access.log", next);
  const ProgramResult r = Run({"access.log.1"});
  EXPECT_EQ(15, Total()) << r.err;
  EXPECT_EQ(1, Hits()["/old/0"]) << r.err;
}

// Two servers' logs that begin with the same probe, renamed and compressed
// one after the other as logrotate does, where the file system gives the
// second's compressed copy the inode that the first's freed: that copy
// begins as the first log did (with the probe alone, which its server
// wrote and nothing after it), under a name that is not the first's. The
// first's compressed copy is still that log, read to its end; the second's
// is its own.
TEST_F(SharedStartTest, ALogsFreedInodeGivenToAnotherLogsCopyLeavesItsOwnCopyTheLog) {
  const std::string probe = CombinedLine("/probe", 1);
  dir.Write("a.log", probe + CombinedLine("/a", 2));
  dir.Write("b.log", probe);
  Run({"a.log", "b.log"});
  ASSERT_EQ(0, std::rename(dir.Path("a.log").c_str(), dir.Path("a.log.1").c_str()));
  WriteGzip("a.log.1.gz", dir.Read("a.log.1"));
  ASSERT_EQ(0, std::rename(dir.Path("b.log").c_str(), dir.Path("b.log.1").c_str()));
  if (!FreedInodeGoesTo("a.log.1", "b.log.1.gz")) GTEST_SKIP() << "this file system gave no new file the freed inode";
  WriteGzip("b.log.1.gz", dir.Read("b.log.1"));
  ASSERT_EQ(0, ::unlink(dir.Path("b.log.1").c_str()));
  dir.Write("a.log", "");
  dir.Write("b.log", "");
  const ProgramResult r = Run({"a.log", "a.log.1.gz", "b.log", "b.log.1.gz"});
  EXPECT_EQ(2, Hits()["/probe"]) << r.err;
  EXPECT_EQ(1, Hits()["/a"]) << r.err;
  EXPECT_EQ(3, Total()) << r.err;
}

// A log moved to another file system (a new file, the old one gone) in a
// run that finds nothing new in it: the next run still knows it by its new
// file, and a copy of it named beside it is a log of its own, not a tie
// that makes both new.
TEST_F(SharedStartTest, ALogMovedWithNothingNewIsKnownByItsNewFile) {
  std::string log;  // more than the first kilobyte, which tells a moved copy under any name
  for (int i = 0; i < 20; ++i) log += CombinedLine("/a/" + std::to_string(i), i);
  dir.Write("access.log", log);
  Run({"access.log"});
  dir.Write("moved.log", log);
  // Its old inode is held elsewhere, so that no file here gets it again.
  ASSERT_EQ(0, ::link(dir.Path("access.log").c_str(), dir.Path(".held").c_str()));
  ASSERT_EQ(0, ::unlink(dir.Path("access.log").c_str()));
  Run({"moved.log"});
  dir.Write("saved.log", log);
  dir.Append("moved.log", CombinedLine("/a/new", 20));
  const ProgramResult r = Run({"moved.log", "saved.log"});
  // Its twenty lines twice, for the copy; the new one once.
  EXPECT_EQ(41, Total()) << r.err;
  EXPECT_EQ(1, Hits()["/a/new"]) << r.err;
}

}  // namespace
