#ifndef TARNWELL_TESTS_FAULTYENV_H_
#define TARNWELL_TESTS_FAULTYENV_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/files/Env.h"

// An Env that does what the system's own does, except for the calls a test
// chose to fail: those fail with the errno it chose and do nothing, but a
// close that fails still closes, as the system's does. A call on a
// descriptor is matched by the path it was opened (or made) at. Safe for
// many threads at once. Install it with ScopedEnv.
class FaultyEnv : public Env {
 public:
  enum Op {
    kOpen,
    kMkstemp,
    kDup,
    kClose,
    kRead,
    kPread,
    kWrite,
    kLseek,
    kFsync,
    kFlock,
    kFstat,
    kFchmod,
    kFchown,
    kStat,
    kLstat,
    kAccess,
    kRename,
    kLink,
    kUnlink,
    kRealpath,
    kReadlink,
    kListFolder,
  };

  // Fails calls of `op` with `error`: those whose path (for a rename or a
  // link, its first one) contains `pathPart` ("" for any path), and of
  // them the `nth` from now on (1 for the next one), or every one when
  // `nth` is 0.
  void Fail(Op op, int error, const std::string& pathPart = std::string(), int nth = 0);
  // How many of the faults chosen have failed a call.
  int Failed() const;

  int Open(const std::string& path, int flags, mode_t mode) override;
  int Mkstemp(std::string& pattern) override;
  int Dup(int fd) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* to, std::size_t n) override;
  ssize_t Pread(int fd, void* to, std::size_t n, off_t offset) override;
  ssize_t Write(int fd, const void* from, std::size_t n) override;
  off_t Lseek(int fd, off_t offset, int whence) override;
  int Fsync(int fd) override;
  int Flock(int fd, int operation) override;
  int Fstat(int fd, struct stat* info) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int Stat(const std::string& path, struct stat* info) override;
  int Lstat(const std::string& path, struct stat* info) override;
  int Access(const std::string& path, int mode) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Realpath(const std::string& path, std::string& resolved) override;
  ssize_t Readlink(const std::string& path, char* to, std::size_t n) override;
  int ListFolder(const std::string& path, std::vector<std::string>& names) override;

 private:
  struct Fault {
    Op op;
    int error;
    std::string pathPart;
    int nth;       // 0: every matching call
    int seen = 0;  // matching calls so far
    bool hit = false;
  };

  // Whether the call of `op` on `path` is to fail; if so, sets errno.
  bool Fails(Op op, const std::string& path);
  bool FailsOn(Op op, int fd);
  void Opened(int fd, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::map<int, std::string> paths_;  // open descriptors and where they were opened
  Env& system_ = Env::System();
};

#endif  // TARNWELL_TESTS_FAULTYENV_H_
