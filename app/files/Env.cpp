/*
 * Carries out the Env operations with the matching system calls and holds the process's current
 * Env. Callers get the current one through Get and call it; Install swaps in another and hands
 * back the old one, which ScopedEnv uses to restore it. The current pointer is atomic, so that
 * threads may read it while it is replaced.
 */
#include "app/files/Env.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

namespace {

// The system calls themselves.
class SystemEnv : public Env {
 public:
  int Open(const std::string& path, int flags, mode_t mode) override { return ::open(path.c_str(), flags, mode); }
  // mkstemp writes the name it made over the string's own bytes, so the length stays the same.
  int Mkstemp(std::string& pattern) override { return ::mkstemp(&pattern[0]); }
  int Dup(int fd) override { return ::dup(fd); }
  int Close(int fd) override { return ::close(fd); }
  ssize_t Read(int fd, void* to, std::size_t n) override { return ::read(fd, to, n); }
  ssize_t Pread(int fd, void* to, std::size_t n, off_t offset) override { return ::pread(fd, to, n, offset); }
  ssize_t Write(int fd, const void* from, std::size_t n) override { return ::write(fd, from, n); }
  off_t Lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int Fsync(int fd) override { return ::fsync(fd); }
  int Flock(int fd, int operation) override { return ::flock(fd, operation); }
  int Fstat(int fd, struct stat* info) override { return ::fstat(fd, info); }
  int Fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }

  int Stat(const std::string& path, struct stat* info) override { return ::stat(path.c_str(), info); }
  int Lstat(const std::string& path, struct stat* info) override { return ::lstat(path.c_str(), info); }
  int Access(const std::string& path, int mode) override { return ::access(path.c_str(), mode); }
  int Rename(const std::string& from, const std::string& to) override { return ::rename(from.c_str(), to.c_str()); }
  int Link(const std::string& from, const std::string& to) override { return ::link(from.c_str(), to.c_str()); }
  int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
  int Realpath(const std::string& path, std::string& resolved) override {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr) return -1;
    // Reached only on success: a failure leaves `resolved` as it was.
    resolved = buffer;
    return 0;
  }
  // As with readlink itself, no terminating zero is written; the count returned is the only mark
  // of the end.
  ssize_t Readlink(const std::string& path, char* to, std::size_t n) override {
    return ::readlink(path.c_str(), to, n);
  }
  int ListFolder(const std::string& path, std::vector<std::string>& names) override {
    // Emptied first, so a folder that cannot be opened leaves no old names behind.
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return -1;
    while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return 0;
  }
};

// A local static is set up on first use, so code that runs before main can already ask for the
// current Env.
std::atomic<Env*>& Current() {
  static std::atomic<Env*> current{&Env::System()};
  return current;
}

}  // namespace

Env& Env::System() {
  static SystemEnv* const env = new SystemEnv;  // never destroyed: static destructors may still use it
  return *env;
}

// The acquire pairs with the release in Install: a thread that sees a new Env also sees it fully
// constructed.
Env& Env::Get() { return *Current().load(std::memory_order_acquire); }

Env& Env::Install(Env& env) { return *Current().exchange(&env, std::memory_order_acq_rel); }
