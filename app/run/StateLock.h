#ifndef TARNWELL_APP_RUN_STATELOCK_H_
#define TARNWELL_APP_RUN_STATELOCK_H_

#include <string>

// An exclusive lock that one run holds on its state file, as a lock on
// FILE.lock (the state file itself is replaced by rename, so it cannot
// carry the lock). A second run on the same state fails at once instead of
// waiting or interleaving. The lock goes with the process, also when it is
// killed.
class StateLock {
 public:
  // Takes the lock; throws HostError naming the state file when another
  // run holds it or the lock file cannot be made.
  explicit StateLock(const std::string& statePath);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  static std::string LockPath(const std::string& statePath) { return statePath + ".lock"; }

 private:
  int fd_;
};

#endif  // TARNWELL_APP_RUN_STATELOCK_H_
