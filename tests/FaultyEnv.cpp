/*
 * Sits between the code under test and the real system calls, failing chosen calls and passing the
 * rest on to system_. Calls that take a path ask Fails directly; calls on a descriptor go through
 * FailsOn, which first looks up the path that Open, Mkstemp or Dup recorded for it. The mutex
 * guards the fault list and the path map, and is not held during the real call.
 */
#include "tests/FaultyEnv.h"

#include <cerrno>

void FaultyEnv::Fail(Op op, int error, const std::string& pathPart, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(Fault{op, error, pathPart, nth});
}

// Counts faults, not failed calls: one fault with nth 0 that failed five calls adds 1.
int FaultyEnv::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const Fault& f : faults_) n += f.hit ? 1 : 0;
  return n;
}

bool FaultyEnv::Fails(Op op, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Faults are tried in the order they were added, and the first to fire ends the search, so later
  // ones do not count that call. With nth 2, the first match makes seen 1 and passes, the second
  // fails, and the third makes seen 3 and passes again.
  for (Fault& f : faults_) {
    if (f.op != op || path.find(f.pathPart) == std::string::npos) continue;
    ++f.seen;
    if (f.nth == 0 || f.seen == f.nth) {
      f.hit = true;
      errno = f.error;
      return true;
    }
  }
  return false;
}

bool FaultyEnv::FailsOn(Op op, int fd) {
  std::string path;
  {
    // The lock must end before Fails, which takes the same non-recursive mutex. An unrecorded
    // descriptor leaves the path empty, which matches only faults with an empty pathPart.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = paths_.find(fd);
    if (it != paths_.end()) path = it->second;
  }
  return Fails(op, path);
}

void FaultyEnv::Opened(int fd, const std::string& path) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  paths_[fd] = path;
}

int FaultyEnv::Open(const std::string& path, int flags, mode_t mode) {
  if (Fails(kOpen, path)) return -1;
  const int fd = system_.Open(path, flags, mode);
  Opened(fd, path);
  return fd;
}

int FaultyEnv::Mkstemp(std::string& pattern) {
  if (Fails(kMkstemp, pattern)) return -1;
  const int fd = system_.Mkstemp(pattern);
  // Records pattern as it stands after the call, while the fault check above saw it as the caller
  // passed it.
  Opened(fd, pattern);
  return fd;
}

int FaultyEnv::Dup(int fd) {
  if (FailsOn(kDup, fd)) return -1;
  const int copy = system_.Dup(fd);
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = paths_.find(fd);
    if (it != paths_.end()) path = it->second;
  }
  Opened(copy, path);
  return copy;
}

int FaultyEnv::Close(int fd) {
  const bool fails = FailsOn(kClose, fd);
  const int error = errno;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Erased before the real close: once closed, the number may be given to another thread's Open,
    // whose new entry would then be lost.
    paths_.erase(fd);
  }
  const int rc = system_.Close(fd);
  if (!fails) return rc;
  // Puts back the chosen errno, which the real close may have overwritten.
  errno = error;
  return -1;
}

ssize_t FaultyEnv::Read(int fd, void* to, std::size_t n) { return FailsOn(kRead, fd) ? -1 : system_.Read(fd, to, n); }
ssize_t FaultyEnv::Pread(int fd, void* to, std::size_t n, off_t offset) {
  return FailsOn(kPread, fd) ? -1 : system_.Pread(fd, to, n, offset);
}
ssize_t FaultyEnv::Write(int fd, const void* from, std::size_t n) {
  return FailsOn(kWrite, fd) ? -1 : system_.Write(fd, from, n);
}
off_t FaultyEnv::Lseek(int fd, off_t offset, int whence) {
  return FailsOn(kLseek, fd) ? -1 : system_.Lseek(fd, offset, whence);
}
int FaultyEnv::Fsync(int fd) { return FailsOn(kFsync, fd) ? -1 : system_.Fsync(fd); }
int FaultyEnv::Flock(int fd, int operation) { return FailsOn(kFlock, fd) ? -1 : system_.Flock(fd, operation); }
int FaultyEnv::Fstat(int fd, struct stat* info) { return FailsOn(kFstat, fd) ? -1 : system_.Fstat(fd, info); }
int FaultyEnv::Fchmod(int fd, mode_t mode) { return FailsOn(kFchmod, fd) ? -1 : system_.Fchmod(fd, mode); }
int FaultyEnv::Fchown(int fd, uid_t owner, gid_t group) {
  return FailsOn(kFchown, fd) ? -1 : system_.Fchown(fd, owner, group);
}

int FaultyEnv::Stat(const std::string& path, struct stat* info) {
  return Fails(kStat, path) ? -1 : system_.Stat(path, info);
}
int FaultyEnv::Lstat(const std::string& path, struct stat* info) {
  return Fails(kLstat, path) ? -1 : system_.Lstat(path, info);
}
int FaultyEnv::Access(const std::string& path, int mode) {
  return Fails(kAccess, path) ? -1 : system_.Access(path, mode);
}
// Recorded paths do not follow a rename: a descriptor already open still matches by its old path.
int FaultyEnv::Rename(const std::string& from, const std::string& to) {
  return Fails(kRename, from) ? -1 : system_.Rename(from, to);
}
int FaultyEnv::Link(const std::string& from, const std::string& to) {
  return Fails(kLink, from) ? -1 : system_.Link(from, to);
}
int FaultyEnv::Unlink(const std::string& path) { return Fails(kUnlink, path) ? -1 : system_.Unlink(path); }
int FaultyEnv::Realpath(const std::string& path, std::string& resolved) {
  return Fails(kRealpath, path) ? -1 : system_.Realpath(path, resolved);
}
ssize_t FaultyEnv::Readlink(const std::string& path, char* to, std::size_t n) {
  return Fails(kReadlink, path) ? -1 : system_.Readlink(path, to, n);
}
int FaultyEnv::ListFolder(const std::string& path, std::vector<std::string>& names) {
  return Fails(kListFolder, path) ? -1 : system_.ListFolder(path, names);
}
