#ifndef TARNWELL_APP_RUN_STATELOCK_H_
#define TARNWELL_APP_RUN_STATELOCK_H_

#include <string>

// An exclusive lock that one run holds on its state file, as a lock on
// FILE.lock (the state file itself is replaced by rename, so it cannot
// carry the lock). A second run on the same state fails at once instead of
// waiting or interleaving. The lock goes with the process, also when it is
// killed.
//
// A run that made the lock file and ends with no state file beside it (a
// first run that failed) removes the lock file again, still holding the
// lock; a run that opened the same file meanwhile sees that its lock is no
// longer the path's and takes the lock again on the path's new file.
class StateLock {
 public:
  // Takes the lock; throws HostError naming the state file when another
  // run holds it or the lock file cannot be made.
  explicit StateLock(const std::string& statePath);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  static std::string LockPath(const std::string& statePath) { return statePath + ".lock"; }

  // Writes `note` in the lock file: what a run refused by this lock is
  // told of who holds it and how to end that (a follow, which holds it for
  // long). It empties it when it goes, as the next holder does after a
  // holder killed. Nothing where the file may not be written.
  void Announce(const std::string& note);

 private:
  // Opens and locks the lock file; false when the locked file is no
  // longer the one at the path (removed by the run that held it).
  bool TryLock(const std::string& statePath, const std::string& lockPath);

  int fd_;
  bool created_ = false;
  bool announced_ = false;
  std::string statePath_;
};

#endif  // TARNWELL_APP_RUN_STATELOCK_H_
