#include "app/run/StateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/files/Env.h"
#include "host/HostError.h"

namespace {

// The lock file is never a link: one planted in a shared folder would make
// a run create or open a file elsewhere, as whoever runs it.
const int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file, creating it when there is none. It is opened for
// writing where it may be (a lock over NFS needs that), else for reading,
// which is enough for flock.
int OpenLock(const std::string& lockPath, bool& created) {
  Env& env = Env::Get();
  created = false;
  int fd = env.Open(lockPath, O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
  if (fd >= 0) {
    created = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = env.Open(lockPath, O_RDWR | kOpenFlags);
  if (fd < 0 && errno == EACCES) fd = env.Open(lockPath, O_RDONLY | kOpenFlags);
  return fd;
}

// The lock belongs to whoever owns the state, so that a run by root (or by
// another member of the state's group) never keeps the owner's next run
// out. Where the run may not give it away, it stays as it is.
void ShareWithTheState(int fd, const std::string& statePath, bool created) {
  Env& env = Env::Get();
  struct stat state, lock;
  if (env.Stat(statePath, &state) != 0 || env.Fstat(fd, &lock) != 0) return;
  if (lock.st_uid != state.st_uid || lock.st_gid != state.st_gid) {
    if (env.Fchown(fd, state.st_uid, state.st_gid) != 0) return;
  }
  if (created) env.Fchmod(fd, state.st_mode & 0666);
}

// Whether the open file `fd` is still the one at `path`.
bool StillAt(int fd, const std::string& path) {
  struct stat open, named;
  Env& env = Env::Get();
  return env.Fstat(fd, &open) == 0 && env.Lstat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// What the run that holds the lock on `fd` wrote in it of itself, as the
// end of a message; empty where it wrote nothing.
std::string HoldersNote(int fd) {
  char note[512];
  const ssize_t got = Env::Get().Pread(fd, note, sizeof note, 0);
  return got > 0 ? "; " + std::string(note, static_cast<std::size_t>(got)) : std::string();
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
  Env& env = Env::Get();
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
  if (env.Fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    env.Close(fd_);
    fd_ = -1;
    throw HostError("cannot lock state file " + statePath + ": " + lockPath + " is not a regular file; remove it");
  }
  ShareWithTheState(fd_, statePath, created);
  if (env.Flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string note = error == EWOULDBLOCK ? HoldersNote(fd_) : std::string();
    env.Close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw HostError("state file " + statePath + " is in use by another tarnwell run (" + lockPath +
                      " is locked); run again when it has finished" + note);
    }
    throw HostError("cannot lock state file " + statePath + ": " + std::strerror(error));
  }
  if (!StillAt(fd_, lockPath)) {
    env.Close(fd_);
    fd_ = -1;
    return false;
  }
  created_ = created;
  // What a holder that was killed said of itself is no longer true.
  struct stat held;
  if (env.Fstat(fd_, &held) == 0 && held.st_size > 0) static_cast<void>(::ftruncate(fd_, 0));
  return true;
}

void StateLock::Announce(const std::string& note) {
  if (::ftruncate(fd_, 0) != 0) return;
  announced_ = ::pwrite(fd_, note.data(), note.size(), 0) > 0;
}

StateLock::~StateLock() {
  if (fd_ < 0) return;
  Env& env = Env::Get();
  // Emptied while still held: the next holder may not be able to, and a
  // run it refuses must not be sent to a process that has ended.
  if (announced_) static_cast<void>(::ftruncate(fd_, 0));
  struct stat info;
  if (created_ && env.Lstat(statePath_, &info) != 0 && errno == ENOENT) {
    const std::string lockPath = LockPath(statePath_);
    if (StillAt(fd_, lockPath)) env.Unlink(lockPath);
  }
  env.Close(fd_);
}
