/*
 * Holds an exclusive flock on a state's lock file from construction to destruction, or throws
 * HostError at once when it cannot have it.
 */
#include "app/StateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/HostError.h"

StateLock::StateLock(const std::string& statePath) : fd_(-1) {
  const std::string lockPath = LockPath(statePath);
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw HostError("cannot lock state file " + statePath + ": cannot open " + lockPath + ": " +
                    std::strerror(errno));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as close may change errno. The destructor does not run after a throwing
    // constructor, so the descriptor is closed here.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (error == EWOULDBLOCK) {
      throw HostError("state file " + statePath + " is in use by another tarnwell run (" + lockPath +
                      " is locked); run again when it has finished");
    }
    throw HostError("cannot lock state file " + statePath + ": " + std::strerror(error));
  }
}

StateLock::~StateLock() {
  // Closing the descriptor releases the lock; the lock file itself stays.
  if (fd_ >= 0) ::close(fd_);
}
