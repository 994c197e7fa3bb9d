// Every error path of the files the program writes, locks and reads,
// driven in-process by an Env that fails one chosen call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/UsageError.h"
#include "app/files/FileIO.h"
#include "app/input/LogInput.h"
#include "app/run/RunPaths.h"
#include "app/run/StateLock.h"
#include "host/HostError.h"
#include "tests/FaultyEnv.h"
#include "tests/TempDir.h"

namespace {

using Op = FaultyEnv::Op;

// The message `run` throws as HostError, or "" when it throws nothing.
template <typename F>
std::string ErrorOf(F run) {
  // Only HostError and types derived from it are turned into text. Any other exception passes
  // through and fails the test, so a wrong exception type cannot be mistaken for a wrong message.
  try {
    run();
  } catch (const HostError& e) {
    return e.what();
  }
  return std::string();
}

// Expected messages are built with the same strerror the program's reasons come from, so they
// follow the wording of the host's C library. The lock cases further down spell two of these
// reasons out instead.
std::string Why(int error) { return std::strerror(error); }

// A failure of one call of a replacement with a backup, and what it says.
struct ReplaceCase {
  const char* what;
  Op op;
  const char* pathPart;  // of the path the failing call is on
  int nth;
  int error;
  const char* message;  // after the state file's path: STATE and BACKUP stand for the paths
};

// Fills in an expected message: "in FOLDER: " becomes "in ", the temporary folder's own path and
// ": ". The text is taken by value, so the table of cases keeps its placeholders for the next use.
std::string Expand(std::string text, const TempDir& dir) {
  // make_pair turns the literals into plain pointers, which gives all three pairs one type
  // although their lengths differ; the list would not compile otherwise.
  for (const auto& [word, name] :
       {std::make_pair("STATE", "state"), std::make_pair("BACKUP", "state.bak"), std::make_pair("FOLDER", "")}) {
    // An empty name stands for the folder itself.
    const std::string path = name[0] ? dir.Path(name) : dir.path();
    // The search starts again from the front after each replacement and ends when the word is
    // gone, so a path put in must not contain that word in capitals itself.
    for (std::size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, std::strlen(word), path);
  }
  return text;
}

TEST(EnvFaultTest, AFailedStepOfAReplacementKeepsTheOldFileWholeAndSaysWhy) {
  // The path part tells calls of one kind apart. Two cases fail a rename:
  // ".state.bak.tarnwell-link" picks the one that puts the backup in place, ".state.tarnwell-" the
  // one that puts the new state in place. Neither text occurs in the other's path.
  const ReplaceCase cases[] = {
      {"the backup's link", FaultyEnv::kLink, "/state", 0, EPERM,
       "cannot keep a backup of state file STATE at BACKUP: "},
      {"the backup's rename", FaultyEnv::kRename, ".state.bak.tarnwell-link", 0, EXDEV,
       "cannot keep a backup of state file STATE at BACKUP: "},
      {"the temporary file", FaultyEnv::kMkstemp, ".state.tarnwell-", 0, ENOSPC,
       "cannot write state file STATE: cannot create a temporary file in FOLDER: "},
      {"a write", FaultyEnv::kWrite, ".state.tarnwell-", 1, EFBIG, "cannot write state file STATE: "},
      {"the sync", FaultyEnv::kFsync, ".state.tarnwell-", 1, EIO, "cannot write state file STATE: "},
      {"the close", FaultyEnv::kClose, ".state.tarnwell-", 1, EIO, "cannot write state file STATE: "},
      {"the rename into place", FaultyEnv::kRename, ".state.tarnwell-", 0, EACCES, "cannot replace state file STATE: "},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("state", "old content");
    dir.Write("state.bak", "older content");
    FaultyEnv env;
    env.Fail(c.op, c.error, c.pathPart, c.nth);
    std::string message;
    {
      // The faults apply only inside this block; what follows it looks at the folder as the failed
      // replacement left it.
      ScopedEnv scoped(env);
      message = ErrorOf([&] {
        ReplaceFileAtomically(dir.Path("state"), std::vector<unsigned char>{'n', 'e', 'w'}, "state file",
                              dir.Path("state.bak"));
      });
    }
    // Shows that the chosen call was reached, and that the message is not due to some other
    // failure.
    EXPECT_EQ(1, env.Failed());
    EXPECT_EQ(Expand(c.message, dir) + Why(c.error), message);
    EXPECT_EQ("old content", dir.Read("state"));
    // The backup is the older file or the old one, never the new content.
    EXPECT_NE("new", dir.Read("state.bak"));
    // An exact listing: neither the temporary file nor the backup's intermediate link may stay
    // behind after a failure.
    EXPECT_EQ((std::vector<std::string>{"state", "state.bak"}), dir.List());
  }
}

TEST(EnvFaultTest, AFileThatCannotBeOpenedOrReadWholeIsAnErrorNamingIt) {
  const struct {
    Op op;
    int error;
    const char* message;
  } cases[] = {
      {FaultyEnv::kOpen, EACCES, "cannot open state file "},
      {FaultyEnv::kRead, EIO, "cannot read state file "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("state", "content");
    FaultyEnv env;
    env.Fail(c.op, c.error, "/state");
    ScopedEnv scoped(env);
    std::vector<unsigned char> bytes;
    EXPECT_EQ(c.message + dir.Path("state") + ": " + Why(c.error),
              ErrorOf([&] { ReadWholeFile(dir.Path("state"), bytes, "state file"); }));
  }
  // A folder gets a fixed reason instead of the system's text, and needs no fault to bring it
  // about.
  TempDir dir;
  std::vector<unsigned char> bytes;
  EXPECT_EQ("cannot read state file " + dir.path() + ": it is a folder",
            ErrorOf([&] { ReadWholeFile(dir.path(), bytes, "state file"); }));
}

TEST(EnvFaultTest, ATemporaryFileIsRemovedOnlyWhenItIsSurelyOneNoRunWrites) {
  // A call that fails leaves the file, as one a run may still be writing.
  const struct {
    Op op;
    // EWOULDBLOCK from flock is what a file still locked by a running program gives; ENOENT from
    // lstat is a name that vanished after the file was opened.
    int error;
  } cases[] = {
      {FaultyEnv::kOpen, EACCES},
      {FaultyEnv::kFstat, EIO},
      {FaultyEnv::kFlock, EWOULDBLOCK},
      {FaultyEnv::kLstat, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    TempDir dir;
    dir.Write(".state.tarnwell-left01", "half a state");
    FaultyEnv env;
    env.Fail(c.op, c.error, ".state.tarnwell-");
    {
      ScopedEnv scoped(env);
      EXPECT_EQ(0, RemoveStaleTemporaries(dir.Path("state")));
    }
    EXPECT_EQ(1, env.Failed());
    EXPECT_TRUE(dir.Exists(".state.tarnwell-left01"));
    // The same call without the fault removes the file. The 0 before therefore came from the
    // failed call, not from a name that the search passes over.
    EXPECT_EQ(1, RemoveStaleTemporaries(dir.Path("state")));
    EXPECT_FALSE(dir.Exists(".state.tarnwell-left01"));
  }
  // A folder that cannot be listed counts as nothing removed and throws nothing. As the listing
  // itself fails, it does not matter what /tmp holds.
  FaultyEnv env;
  env.Fail(FaultyEnv::kListFolder, EACCES);
  ScopedEnv scoped(env);
  EXPECT_EQ(0, RemoveStaleTemporaries("/tmp/state"));
  EXPECT_EQ(1, env.Failed());
}

TEST(EnvFaultTest, ContentWrittenStraightToADescriptorArrivesWholeOrTheFailureIsTold) {
  // Pieces small and large, past the buffer's size, as a page makes them.
  const std::string small(100, 's'), large(100 << 10, 'L');
  const auto write = [&](std::ostream& os) {
    for (int i = 0; i < 1000; ++i) os << small << '\n';
    os << large;
    os.put('.');
  };
  // 0 is the run without a fault; 1 and 2 fail the first and the second write, so an error is told
  // both before anything has arrived and after a part has.
  for (int failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    dir.Write("page", "");
    FaultyEnv env;
    if (failing > 0) env.Fail(FaultyEnv::kWrite, ENOSPC, "page", failing);
    ScopedEnv scoped(env);
    const int fd = env.Open(dir.Path("page"), O_WRONLY, 0);
    ASSERT_GE(fd, 0);
    const std::string message = ErrorOf([&] { WriteToDescriptor(fd, "the page", write, "report"); });
    env.Close(fd);
    if (failing == 0) {
      EXPECT_EQ("", message);
      // 1000 lines of 101 bytes, 102400 bytes in one piece and the final dot make 203401 bytes. A
      // piece lost or written twice at a buffer's edge would change the size.
      EXPECT_EQ(1000 * (small.size() + 1) + large.size() + 1, dir.Read("page").size());
    } else {
      EXPECT_EQ("cannot write report to the page: " + Why(ENOSPC), message);
      EXPECT_EQ(1, env.Failed());
    }
  }
}

// The stream is put into a failed state by the writer itself, so no errno explains it. The message
// then ends after the target's name, with no colon and no reason that an earlier, unrelated call
// might have left.
TEST(EnvFaultTest, AStreamThatFailsWithNoSystemErrorIsStillAFailure) {
  const auto write = [](std::ostream& os) {
    os << "half";
    os.setstate(std::ios::failbit);
  };
  TempDir dir;
  dir.Write("page", "old page");
  EXPECT_EQ("cannot write report " + dir.Path("page"),
            ErrorOf([&] { ReplaceFileAtomically(dir.Path("page"), write, "report", Durability::kRenamedOnly); }));
  EXPECT_EQ("old page", dir.Read("page"));
  // The page had already begun to be written as "half", so this also shows that the unfinished
  // temporary file is removed.
  EXPECT_EQ(std::vector<std::string>{"page"}, dir.List());
  const int fd = ::open(dir.Path("page").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ("cannot write report to the page", ErrorOf([&] { WriteToDescriptor(fd, "the page", write, "report"); }));
  ::close(fd);
}

TEST(EnvFaultTest, AnInterruptedReadOfAWholeFileIsMadeAgain) {
  TempDir dir;
  dir.Write("state", "all of the state");
  FaultyEnv env;
  env.Fail(FaultyEnv::kRead, EINTR, "/state", 1);
  ScopedEnv scoped(env);
  std::vector<unsigned char> bytes;
  // EINTR means that a signal came before any byte was read; it is neither an error nor the end of
  // the file. Taking it for the end would give an empty state here.
  ASSERT_TRUE(ReadWholeFile(dir.Path("state"), bytes, "state file"));
  EXPECT_EQ("all of the state", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(1, env.Failed());
}

// A lock refused by one failing call, and the reason it gives.
struct LockCase {
  const char* what;
  Op op;
  int error;
  const char* message;  // STATE and LOCK stand for the paths
};

TEST(EnvFaultTest, ALockThatCannotBeTakenIsRefusedWithTheReason) {
  // One failing call can have several meanings, which these cases hold apart: open gives ELOOP for
  // a link it was told not to follow, and flock gives EWOULDBLOCK when another holds the lock but
  // ENOLCK when locking itself does not work. A failed fstat is told as a file that is not
  // regular.
  const LockCase cases[] = {
      {"the lock file cannot be made", FaultyEnv::kOpen, EACCES,
       "cannot lock state file STATE: cannot open LOCK: Permission denied"},
      {"the lock file is a link", FaultyEnv::kOpen, ELOOP,
       "cannot lock state file STATE: LOCK is a symbolic link, which a lock file never is; remove it"},
      {"the lock file cannot be looked at", FaultyEnv::kFstat, EIO,
       "cannot lock state file STATE: LOCK is not a regular file; remove it"},
      {"another run holds the lock", FaultyEnv::kFlock, EWOULDBLOCK,
       "state file STATE is in use by another tarnwell run (LOCK is locked); run again when it has finished"},
      {"the file system has no locks", FaultyEnv::kFlock, ENOLCK, "cannot lock state file STATE: No locks available"},
      {"the lock file keeps being replaced", FaultyEnv::kLstat, ENOENT,
       "state file STATE is in use by other tarnwell runs (LOCK keeps being replaced); run again when they have "
       "finished"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string state = dir.Path("state");
    std::string expected = c.message;
    expected.replace(expected.find("STATE"), 5, state);
    // The case without locks names no lock file, and replacing at npos would throw
    // std::out_of_range. STATE and LOCK each occur at most once in a message, so one replacement
    // is enough.
    if (expected.find("LOCK") != std::string::npos) expected.replace(expected.find("LOCK"), 4, state + ".lock");
    FaultyEnv env;
    env.Fail(c.op, c.error, ".lock");
    {
      ScopedEnv scoped(env);
      EXPECT_EQ(expected, ErrorOf([&] { StateLock lock(state); }));
    }
    EXPECT_EQ(1, env.Failed());
    // Refused, it holds nothing: the next run takes the lock.
    EXPECT_EQ("", ErrorOf([&] { StateLock lock(state); }));
  }
}

TEST(EnvFaultTest, ALockThatCannotBeGivenToTheStatesOwnerIsStillTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a state owned by another user";
  // When the lock file can be given away, it takes the state's owner and its mode, 65534 and 0640.
  // When fchown fails, it stays root's with mode 0600, and the wider mode is not given either.
  for (bool givenAway : {false, true}) {
    SCOPED_TRACE(givenAway);
    TempDir dir;
    const std::string state = dir.Path("state");
    dir.Write("state", "counts");
    ASSERT_EQ(0, ::chmod(state.c_str(), 0640));
    ASSERT_EQ(0, ::chown(state.c_str(), 65534, 65534));
    FaultyEnv env;
    if (!givenAway) env.Fail(FaultyEnv::kFchown, EPERM, ".lock");
    ScopedEnv scoped(env);
    EXPECT_EQ("", ErrorOf([&] {
                StateLock lock(state);
                struct stat info;
                // A failed ASSERT leaves only the lambda, not the test; ErrorOf would still return
                // "" and the count of faults below would still be checked.
                ASSERT_EQ(0, ::stat((state + ".lock").c_str(), &info));
                EXPECT_EQ(givenAway ? 65534u : 0u, info.st_uid);
                EXPECT_EQ(givenAway ? 0640u : 0600u, info.st_mode & 0777);
              }));
    EXPECT_EQ(givenAway ? 0 : 1, env.Failed());
  }
}

std::string Lines(int n) {
  std::string content;
  for (int i = 0; i < n; ++i) content += "line " + std::to_string(i * 7919 % 100003) + " of the log\n";
  return content;
}

void WriteGzip(const std::string& path, const std::string& content) {
  // Level 1 is the fastest compression and leaves the file larger, which suits tests that need
  // several reads of it.
  gzFile gz = gzopen(path.c_str(), "wb1");
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
}

// Reads the whole input; returns how many bytes of content it gave.
std::uint64_t ReadAll(LogInput& in) {
  LogInput::Chunk chunk;
  std::uint64_t bytes = 0;
  while (in.ReadChunk(chunk)) bytes += chunk.size;
  return bytes;
}

// A failure of one call of reading an input, plain or gzip.
struct InputCase {
  const char* what;
  const char* file;
  Op op;
  // Counted from 1. The first fstat belongs to opening the input and the second to reading it, so
  // the same error gives two different messages.
  int nth;
  int error;
  const char* message;  // before the input's name
};

TEST(EnvFaultTest, AnInputThatFailsToOpenOrMidFileIsAnErrorNamingIt) {
  const InputCase cases[] = {
      {"open fails", "log", FaultyEnv::kOpen, 0, EACCES, "cannot open input "},
      {"its kind cannot be looked at", "log", FaultyEnv::kFstat, 1, EIO, "cannot open input "},
      {"its size cannot be looked at", "log", FaultyEnv::kFstat, 2, EIO, "cannot read input "},
      {"a read fails mid-file", "log", FaultyEnv::kRead, 3, EIO, "cannot read input "},
      {"a gzip read fails mid-file", "log.gz", FaultyEnv::kRead, 3, EIO, "cannot read input "},
  };
  const std::string content = Lines(60000);  // several reads, also compressed
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Path(c.file);
    if (std::string(c.file) == "log.gz") {
      WriteGzip(path, content);
      // The third read must exist for the fault to be met. 132 << 10 is 135168 bytes; a smaller
      // compressed file could be finished before it.
      ASSERT_GT(dir.Read(c.file).size(), std::size_t{132} << 10);  // more than two refills
    } else {
      dir.Write(c.file, content);
    }
    FaultyEnv env;
    env.Fail(c.op, c.error, c.file, c.nth);
    ScopedEnv scoped(env);
    // Stays 0 when ReadAll throws, as the assignment is then not reached. It equals the content's
    // size only if the whole input was read with no failure.
    std::uint64_t read = 0;
    const std::string message = ErrorOf([&] {
      LogInput in(path);
      read = ReadAll(in);
    });
    EXPECT_EQ(c.message + path + ": " + Why(c.error), message);
    EXPECT_EQ(1, env.Failed());
    EXPECT_LT(read, content.size());
  }
}

TEST(EnvFaultTest, AnInterruptedReadIsMadeAgainAndLosesNothing) {
  const std::string content = Lines(60000);
  for (const char* file : {"log", "log.gz"}) {
    SCOPED_TRACE(file);
    TempDir dir;
    if (std::string(file) == "log.gz") {
      WriteGzip(dir.Path(file), content);
    } else {
      dir.Write(file, content);
    }
    FaultyEnv env;
    env.Fail(FaultyEnv::kRead, EINTR, file, 3);
    ScopedEnv scoped(env);
    LogInput in(dir.Path(file));
    // For log.gz this is the size after decompression, so a retry that skipped or repeated
    // compressed bytes would show here or as an error.
    EXPECT_EQ(content.size(), ReadAll(in));
    EXPECT_EQ(1, env.Failed());
  }
}

TEST(EnvFaultTest, AResumedInputWhoseSeekFailsIsAnErrorNamingIt) {
  TempDir dir;
  dir.Write("log", Lines(30000));  // more than the first read holds
  FaultyEnv env;
  env.Fail(FaultyEnv::kLseek, EIO, "log");
  ScopedEnv scoped(env);
  EXPECT_EQ("cannot read input " + dir.Path("log") + ": " + Why(EIO), ErrorOf([&] {
              LogInput in(dir.Path("log"));
              // At about 22 bytes a line the log holds some 650000 bytes, so this offset lies
              // inside it, yet past what was read at first, and has to be reached by a seek.
              in.Skip(600000);
            }));
}

// How an input that the run cannot look at is taken.
struct OpenableCase {
  const char* what;
  Op op;
  int error;
  const char* reason;  // what the run says and goes on with; "" when it can be opened
};

TEST(EnvFaultTest, AnInputThatCannotBeReachedIsNamedWithTheSystemsReason) {
  // Three errors of access give a reason the run can go on with. Any other leaves the question
  // open, and opening the file decides it: the last case fails access with EIO, yet the file opens
  // and the answer is "".
  const OpenableCase cases[] = {
      {"not there", FaultyEnv::kAccess, ENOENT, "No such file or directory"},
      {"a folder on its path is a file", FaultyEnv::kAccess, ENOTDIR, "Not a directory"},
      {"not readable", FaultyEnv::kAccess, EACCES, "Permission denied"},
      {"readable, its kind unknown", FaultyEnv::kStat, EIO, ""},
      {"not known to be readable, yet it opens", FaultyEnv::kAccess, EIO, ""},
  };
  for (const OpenableCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("log", "a line\n");
    FaultyEnv env;
    env.Fail(c.op, c.error, "log");
    ScopedEnv scoped(env);
    EXPECT_EQ(c.reason, WhyInputCannotBeOpened(dir.Path("log")));
    EXPECT_EQ(1, env.Failed());
  }
}

TEST(EnvFaultTest, AnyOtherFailureToReachAnInputStopsTheRunNamingIt) {
  TempDir dir;
  dir.Write("log", "a line\n");
  FaultyEnv env;
  env.Fail(FaultyEnv::kAccess, EIO, "log");
  // With access undecided, the open is the last word. Failing it as well turns the answer from a
  // returned reason into an exception, and both faults must have been met.
  env.Fail(FaultyEnv::kOpen, EIO, "log");
  ScopedEnv scoped(env);
  EXPECT_EQ("cannot open input " + dir.Path("log") + ": " + Why(EIO),
            ErrorOf([&] { WhyInputCannotBeOpened(dir.Path("log")); }));
  EXPECT_EQ(2, env.Failed());
}

TEST(EnvFaultTest, PathsThatCannotBeLookedAtAreTakenAsTheyAreSpelt) {
  TempDir dir;
  ASSERT_EQ(0, ::symlink("target", dir.Path("link").c_str()));
  for (Op op : {FaultyEnv::kLstat, FaultyEnv::kReadlink}) {
    FaultyEnv env;
    env.Fail(op, EIO, "link");
    ScopedEnv scoped(env);
    EXPECT_EQ(dir.Path("link"), FollowLinks(dir.Path("link")));
    EXPECT_EQ(1, env.Failed());
  }
  // Without a fault the link is followed. Its relative target is taken from the link's own folder
  // and need not exist.
  EXPECT_EQ(dir.Path("target"), FollowLinks(dir.Path("link")));
}

TEST(EnvFaultTest, ALoopOfLinksAndAPageThatIsASocketOrABlockDeviceAreRefused) {
  TempDir dir;
  ASSERT_EQ(0, ::symlink("b", dir.Path("a").c_str()));
  ASSERT_EQ(0, ::symlink("a", dir.Path("b").c_str()));
  try {
    // a leads to b and b back to a, so only the limit on the number of links ends the walk. The
    // message names the path as it was given, not the link where the walk stopped.
    FollowLinks(dir.Path("a"));
    ADD_FAILURE() << "a loop followed";
  } catch (const UsageError& e) {
    EXPECT_EQ(dir.Path("a") + " leads through more than 40 symbolic links (a loop?); name the file itself",
              std::string(e.what()));
  }
  const std::string socketPath = dir.Path("socket");
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array; the strict comparison leaves room for the terminating zero
  // that the copy below includes.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(0, ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  EXPECT_EQ("the report page " + socketPath +
                " is a socket; name a regular file, a FIFO, a character device or - for standard output",
            ErrorOf([&] { RunPaths::Check(socketPath, "", {}); }));
  ::close(s);
  struct stat device;
  // Runs only on a host that has this block device; elsewhere the check is passed over without a
  // failure.
  if (::stat("/dev/loop0", &device) == 0 && S_ISBLK(device.st_mode)) {
    EXPECT_EQ(
        "the report page /dev/loop0 is a block device; name a regular file, a FIFO, a character device or - for "
        "standard output",
        ErrorOf([&] { RunPaths::Check("/dev/loop0", "", {}); }));
  }
}

TEST(EnvFaultTest, APageThatCannotBeLookedAtIsStillNoInputOfTheRun) {
  TempDir dir;
  dir.Write("log", "a line\n");
  // The folder must exist, because realpath looks up each part of "sub/../log" even though the
  // next part leads out again.
  ASSERT_EQ(0, ::mkdir(dir.Path("sub").c_str(), 0700));
  // Without the files' identities, their resolved paths still tell that
  // the page is the input; without those too, a page elsewhere is taken.
  const std::string page = dir.Path("sub/../log");
  for (bool resolvable : {true, false}) {
    FaultyEnv env;
    // No path is given, so the page and the input are equally hard to identify. With realpath left
    // working, both still resolve to the same log.
    env.Fail(FaultyEnv::kStat, EIO);
    if (!resolvable) env.Fail(FaultyEnv::kRealpath, EIO);
    ScopedEnv scoped(env);
    const std::string message = ErrorOf([&] { RunPaths::Check(page, "", {dir.Path("log")}); });
    if (resolvable) {
      EXPECT_NE(std::string::npos, message.find("is the same file as the input")) << message;
    } else {
      EXPECT_EQ("", message);
    }
  }
  // The state, its kind not known, is taken as a new one.
  FaultyEnv env;
  env.Fail(FaultyEnv::kStat, EIO);
  ScopedEnv scoped(env);
  EXPECT_EQ(dir.Path("state"), RunPaths::Check(dir.Path("page"), dir.Path("state"), {}).state);
}

}  // namespace
