#include "app/run/StateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/HostError.h"

namespace {

// The lock file is never a link: one planted in a shared folder would make
// a run create or open a file elsewhere, as whoever runs it.
const int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file, creating it when there is none. It is opened for
// writing where it may be (a lock over NFS needs that), else for reading,
// which is enough for flock.
int OpenLock(const std::string& lockPath, bool& created) {
  created = false;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = ::open(lockPath.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | kOpenFlags);
  return fd;
}

// The lock belongs to whoever owns the state, so that a run by root (or by
// another member of the state's group) never keeps the owner's next run
// out. Where the run may not give it away, it stays as it is.
void ShareWithTheState(int fd, const std::string& statePath, bool created) {
  struct stat state, lock;
  if (::stat(statePath.c_str(), &state) != 0 || ::fstat(fd, &lock) != 0) return;
  if (lock.st_uid != state.st_uid || lock.st_gid != state.st_gid) {
    if (::fchown(fd, state.st_uid, state.st_gid) != 0) return;
  }
  if (created) ::fchmod(fd, state.st_mode & 0666);
}

// Whether the open file `fd` is still the one at `path`.
bool StillAt(int fd, const std::string& path) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A run that loses the race to a removal this many times in a row gives up.
const int kLockAttempts = 5;

}  // namespace

StateLock::StateLock(const std::string& statePath) : fd_(-1), statePath_(statePath) {
  const std::string lockPath = LockPath(statePath);
  for (int attempt = 1; !TryLock(statePath, lockPath); ++attempt) {
    if (attempt == kLockAttempts) {
      throw HostError("state file " + statePath + " is in use by other tarnwell runs (" + lockPath +
                      " keeps being replaced); run again when they have finished");
    }
  }
}

bool StateLock::TryLock(const std::string& statePath, const std::string& lockPath) {
  bool created = false;
  fd_ = OpenLock(lockPath, created);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ELOOP) {
      throw HostError("cannot lock state file " + statePath + ": " + lockPath +
                      " is a symbolic link, which a lock file never is; remove it");
    }
    throw HostError("cannot lock state file " + statePath + ": cannot open " + lockPath + ": " + std::strerror(error));
  }
  struct stat info;
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw HostError("cannot lock state file " + statePath + ": " + lockPath + " is not a regular file; remove it");
  }
  ShareWithTheState(fd_, statePath, created);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw HostError("state file " + statePath + " is in use by another tarnwell run (" + lockPath +
                      " is locked); run again when it has finished");
    }
    throw HostError("cannot lock state file " + statePath + ": " + std::strerror(error));
  }
  if (!StillAt(fd_, lockPath)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  created_ = created;
  return true;
}

StateLock::~StateLock() {
  if (fd_ < 0) return;
  struct stat info;
  if (created_ && ::lstat(statePath_.c_str(), &info) != 0 && errno == ENOENT) {
    const std::string lockPath = LockPath(statePath_);
    if (StillAt(fd_, lockPath)) ::unlink(lockPath.c_str());
  }
  ::close(fd_);
}
