#ifndef TARNWELL_APP_RUN_LOGWATCH_H_
#define TARNWELL_APP_RUN_LOGWATCH_H_

#include <string>
#include <vector>

// What a follow waits for: a signal (SIGTERM, SIGINT, SIGHUP), and a
// change in the folders of its logs, told by inotify; where inotify cannot
// watch a folder (none there yet, no inotify, or TARNWELL_FOLLOW_POLL=1 in
// the environment), and from when a folder watched is moved or deleted,
// the follow looks at the logs every second instead.
//
// Made before the process starts any thread: it blocks the three signals
// in the calling thread, whose threads take that mask, so that they come
// only through Wait. They stay blocked after it goes: the process ends
// once its follow has, and a second SIGTERM that came during the last
// store must not end it before that store is made. Owns its descriptors.
// Not thread-safe.
class LogWatch {
 public:
  enum Event {
    kTimeout,    // the time given passed (or, polling, the second)
    kLogs,       // something happened in a folder to a file like a log's
    kLookAgain,  // SIGHUP
    kStop,       // SIGTERM or SIGINT
  };

  explicit LogWatch(const std::vector<std::string>& names);
  ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Waits up to `milliseconds` (negative: as long as it takes) for a
  // signal, and for a change in the folders where `logs` is true. Polling,
  // it waits a second at most.
  Event Wait(int milliseconds, bool logs);
  bool polling() const { return inotify_ < 0; }

 private:
  // Whether the inotify events waiting name a file that a log's name
  // begins (its rotated copies too); reads them all.
  bool EventsNameALog();

  int signals_ = -1;
  int inotify_ = -1;
  bool lost_ = false;               // a folder's watch, with the folder gone from its name
  std::vector<std::string> bases_;  // the logs' names without their folders
};

#endif  // TARNWELL_APP_RUN_LOGWATCH_H_
