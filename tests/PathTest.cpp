// Where a run writes: a page or state path that names one of the run's own
// files, a special file, a folder or a symbolic link, and the permissions
// of what it writes. Each case checks the bytes of every file afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRunner.h"
#include "tests/TempDir.h"

namespace {

const std::string kLog =
    "10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] \"GET /missing HTTP/1.1\" 404 12 \"-\" \"agent\"\n"
    "10.0.0.1 - - [22/Dec/2026:10:00:01 +0000] \"GET /broken HTTP/1.1\" 500 12 \"-\" \"agent\"\n";

bool IsRoot() { return geteuid() == 0; }

struct stat Lstat(const std::string& path) {
  struct stat info = {};
  lstat(path.c_str(), &info);
  return info;
}

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("a.log", kLog);
    ASSERT_EQ(0, Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), dir.Path("a.log")}).status);
  }

  ProgramResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", TARNWELL_MODULE_PATH});
    return RunProgram(TARNWELL_BIN, args, dir.path());
  }

  // Every regular file of the folder with its bytes, and the kind of the
  // others.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const std::string& name : dir.List()) {
      const struct stat info = Lstat(dir.Path(name));
      if (name[0] == '.' && name.find(".std") != std::string::npos) continue;  // the runner's own output
      files[name] = S_ISREG(info.st_mode) ? dir.Read(name) : S_ISLNK(info.st_mode) ? "(link)" : "(special)";
    }
    return files;
  }

  TempDir dir;
};

// A page path that is the same file as an input, the state, its backup or
// its lock is refused before anything is read; every file stays as it was.
TEST_F(PathTest, APageThatIsOneOfTheRunsOwnFilesIsRefused) {
  dir.Append("a.log", kLog);
  ASSERT_EQ(0, Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), dir.Path("a.log")}).status);
  ASSERT_TRUE(dir.Exists("state.bak"));
  ASSERT_EQ(0, symlink("a.log", dir.Path("log-link").c_str()));
  ASSERT_EQ(0, link(dir.Path("a.log").c_str(), dir.Path("hard-link.log").c_str()));
  const std::map<std::string, std::string> before = Files();
  const struct {
    std::string page;
    std::string other;
  } cases[] = {
      {dir.Path("a.log"), "input " + dir.Path("a.log")},
      {dir.Path("log-link"), "input " + dir.Path("a.log")},
      {dir.Path("hard-link.log"), "input " + dir.Path("a.log")},
      {dir.path() + "/./a.log", "input " + dir.Path("a.log")},
      {dir.Path("state"), "state file " + dir.Path("state")},
      {dir.Path("state.bak"), "state file's backup " + dir.Path("state.bak")},
      {dir.Path("state.lock"), "state file's lock " + dir.Path("state.lock")},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Run({"-s", dir.Path("state"), "-o", c.page, dir.Path("a.log")});
    EXPECT_EQ(2, r.status) << c.page << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("the report page " + c.page + " is the same file as the " + c.other))
        << r.err;
    EXPECT_EQ(before, Files()) << c.page;
  }
}

// The metrics file is replaced like the state: it must be a regular file
// or none yet, and none of the run's other files; unlike the page, never
// standard output or a FIFO (no file named "-" is made).
TEST_F(PathTest, AMetricsFileThatIsAnotherFileOfTheRunIsRefused) {
  ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(dir.Path("fifo").c_str(), 0600));
  const std::map<std::string, std::string> before = Files();
  const struct {
    std::string metrics;
    std::string message;
  } cases[] = {
      {dir.Path("a.log"), "is the same file as the input"},
      {dir.Path("state"), "is the same file as the state file"},
      {dir.Path("report.html"), "is the same file as the report page"},
      {dir.Path("folder"), "is a folder"},
      {"/dev/null", "is a character device"},
      {dir.Path("fifo"), "is a FIFO"},
      {"-", "is standard output"},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), "--metrics", c.metrics, dir.Path("a.log")});
    EXPECT_EQ(2, r.status) << c.metrics << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find("the metrics file " + c.metrics + " " + c.message)) << r.err;
    EXPECT_EQ(before, Files()) << c.metrics;
  }
}

// A FIFO or a character device is written to as it is, never replaced; a
// folder is refused at once, and so is a state that is not a regular file.
TEST_F(PathTest, SpecialFilesAreWrittenAsTheyAreOrRefused) {
  ASSERT_EQ(0, mkfifo(dir.Path("fifo").c_str(), 0600));
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([this, &received, &done] {
    const int fd = open(dir.Path("fifo").c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    done = true;
  });
  dir.Append("a.log", kLog);
  const ProgramResult toFifo = Run({"-s", dir.Path("state"), "-o", dir.Path("fifo"), dir.Path("a.log")});
  // A run that never opened the FIFO must not leave the reader waiting.
  while (!done) {
    const int unblock = open(dir.Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  ASSERT_EQ(0, toFifo.status) << toFifo.err;
  EXPECT_TRUE(S_ISFIFO(Lstat(dir.Path("fifo")).st_mode));
  EXPECT_NE(std::string::npos, received.find("/missing")) << received.substr(0, 200);
  EXPECT_NE(std::string::npos, received.find("</html>"));

  dir.Append("a.log", kLog);
  const ProgramResult toStdout = Run({"-s", dir.Path("state"), "-o", "-", dir.Path("a.log")});
  ASSERT_EQ(0, toStdout.status) << toStdout.err;
  EXPECT_EQ(0u, toStdout.out.find("<!DOCTYPE html>"));
  EXPECT_NE(std::string::npos, toStdout.out.find("</html>\n"));
  EXPECT_EQ(std::string::npos, toStdout.out.find("tarnwell:")) << "the summary goes to standard error";
  EXPECT_NE(std::string::npos, toStdout.err.find("report written to standard output")) << toStdout.err;
  EXPECT_FALSE(dir.Exists("-"));

  ASSERT_EQ(0, mkdir(dir.Path("folder").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(dir.Path("state-fifo").c_str(), 0600));
  const std::map<std::string, std::string> before = Files();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"-s", dir.Path("state"), "-o", dir.Path("folder")}, "the report page " + dir.Path("folder") + " is a folder"},
      {{"-s", dir.Path("state-fifo")}, "state file " + dir.Path("state-fifo") + " is a FIFO"},
      {{"-s", dir.Path("folder")}, "state file " + dir.Path("folder") + " is a folder"},
      {{"-s", "/dev/null"}, "state file /dev/null is a character device"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back(dir.Path("a.log"));
    const ProgramResult r = Run(args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(before, Files()) << c.message;
  }
}

// As root, -o on a character device once replaced the device with a file.
TEST_F(PathTest, ACharacterDeviceStaysADevice) {
  if (!IsRoot()) GTEST_SKIP() << "making a device needs root";
  ASSERT_EQ(0, mknod(dir.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)));
  dir.Append("a.log", kLog);
  const ProgramResult r = Run({"-s", dir.Path("state"), "-o", dir.Path("null"), dir.Path("a.log")});
  ASSERT_EQ(0, r.status) << r.err;
  const struct stat info = Lstat(dir.Path("null"));
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(makedev(1, 3), info.st_rdev);
}

// A symbolic link stands for its target: the target is replaced and the
// link stays, and both names share one lock.
TEST_F(PathTest, SymbolicLinksAreFollowedAndKept) {
  ASSERT_EQ(0, mkdir(dir.Path("real").c_str(), 0755));
  ASSERT_EQ(0, symlink("real/state", dir.Path("state-link").c_str()));
  ASSERT_EQ(0, symlink("real/page.html", dir.Path("page-link").c_str()));
  ASSERT_EQ(0, Run({"-s", dir.Path("state-link"), "-o", dir.Path("page-link"), dir.Path("a.log")}).status);
  EXPECT_TRUE(S_ISLNK(Lstat(dir.Path("state-link")).st_mode));
  EXPECT_TRUE(S_ISLNK(Lstat(dir.Path("page-link")).st_mode));
  EXPECT_EQ(0u, dir.Read("real/state").find("TARNWELL"));
  EXPECT_NE(std::string::npos, dir.Read("real/page.html").find("/missing"));
  EXPECT_TRUE(dir.Exists("real/state.lock"));
  EXPECT_FALSE(dir.Exists("state-link.lock"));

  const std::string state = dir.Read("real/state"), page = dir.Read("real/page.html");
  const int fd = open(dir.Path("real/state.lock").c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
  const ProgramResult locked = Run({"-s", dir.Path("state-link"), "-o", dir.Path("page-link"), dir.Path("a.log")});
  close(fd);
  EXPECT_EQ(1, locked.status);
  EXPECT_NE(std::string::npos, locked.err.find("in use by another tarnwell run")) << locked.err;
  EXPECT_EQ(state, dir.Read("real/state"));
  EXPECT_EQ(page, dir.Read("real/page.html"));
}

// A link planted where the lock goes is never followed.
TEST_F(PathTest, ALockThatIsALinkIsRefused) {
  ASSERT_EQ(0, unlink(dir.Path("state.lock").c_str()));
  ASSERT_EQ(0, symlink(dir.Path("elsewhere").c_str(), dir.Path("state.lock").c_str()));
  const std::map<std::string, std::string> before = Files();
  const ProgramResult r = Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), dir.Path("a.log")});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("is a symbolic link")) << r.err;
  EXPECT_FALSE(dir.Exists("elsewhere"));
  EXPECT_EQ(before, Files());
}

// The state holds log content: a new one is its owner's alone; a replaced
// one keeps its mode and, as far as the run may, its owner and group, and
// so does the lock.
TEST_F(PathTest, ANewStateIsPrivateAndAReplacedOneKeepsItsModeAndOwner) {
  EXPECT_EQ(0600u, Lstat(dir.Path("state")).st_mode & 07777);
  ASSERT_EQ(0, chmod(dir.Path("state").c_str(), 0640));
  ASSERT_EQ(0, chmod(dir.Path("report.html").c_str(), 0604));
  dir.Append("a.log", kLog);
  ASSERT_EQ(0, Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), dir.Path("a.log")}).status);
  EXPECT_EQ(0640u, Lstat(dir.Path("state")).st_mode & 07777);
  EXPECT_EQ(0604u, Lstat(dir.Path("report.html")).st_mode & 07777);
  if (!IsRoot()) return;
  // Root running on a user's state leaves it, and its lock, the user's.
  const uid_t user = 65534;
  const gid_t group = 65534;
  for (const char* name : {"state", "state.lock", "report.html"})
    ASSERT_EQ(0, chown(dir.Path(name).c_str(), user, group));
  dir.Append("a.log", kLog);
  ASSERT_EQ(0, Run({"-s", dir.Path("state"), "-o", dir.Path("report.html"), dir.Path("a.log")}).status);
  for (const char* name : {"state", "state.lock", "report.html"}) {
    EXPECT_EQ(user, Lstat(dir.Path(name)).st_uid) << name;
    EXPECT_EQ(group, Lstat(dir.Path(name)).st_gid) << name;
  }
}

// Temporary files that a killed run left are removed by the next run on
// the same files; one that a run is still writing (locked) stays.
TEST_F(PathTest, StaleTemporaryFilesAreRemoved) {
  for (const char* name : {".state.tarnwell-a1b2c3", ".report.html.tarnwell-d4e5f6", ".state.bak.tarnwell-link",
                           ".state.tarnwell-inuse0", ".m.prom.tarnwell-g7h8i9"}) {
    dir.Write(name, "left by a killed run");
  }
  dir.Write("state.XXXXXX-other", "not ours");
  const int inUse = open(dir.Path(".state.tarnwell-inuse0").c_str(), O_RDONLY);
  ASSERT_EQ(0, flock(inUse, LOCK_EX | LOCK_NB));
  const std::vector<std::string> args = {
      "-s", dir.Path("state"), "-o", dir.Path("report.html"), "--metrics", dir.Path("m.prom"), dir.Path("a.log")};
  ASSERT_EQ(0, Run(args).status);
  close(inUse);
  EXPECT_FALSE(dir.Exists(".m.prom.tarnwell-g7h8i9"));
  EXPECT_FALSE(dir.Exists(".state.tarnwell-a1b2c3"));
  EXPECT_FALSE(dir.Exists(".report.html.tarnwell-d4e5f6"));
  EXPECT_FALSE(dir.Exists(".state.bak.tarnwell-link"));
  EXPECT_TRUE(dir.Exists(".state.tarnwell-inuse0"));
  EXPECT_TRUE(dir.Exists("state.XXXXXX-other"));

  // A run that finds nothing new removes them too.
  dir.Write(".m.prom.tarnwell-j1k2l3", "left by a killed run");
  const ProgramResult again = Run(args);
  ASSERT_EQ(0, again.status) << again.err;
  EXPECT_NE(std::string::npos, again.out.find("nothing new")) << again.out;
  EXPECT_FALSE(dir.Exists(".m.prom.tarnwell-j1k2l3"));
}

}  // namespace
