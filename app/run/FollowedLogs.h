#ifndef TARNWELL_APP_RUN_FOLLOWEDLOGS_H_
#define TARNWELL_APP_RUN_FOLLOWEDLOGS_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The logs a follow reads, by the names it was given, and the files it
// keeps open for them: each file it has found at one of the names, until
// what was written to it is read. A server writes on into a log that was
// renamed or deleted until it opens the name again, so the file that was
// at a name stays open after a rotation: one renamed within its folder is
// read under its new name until it stops growing; one deleted, or moved
// out of the folder, is read once more through its open descriptor, then
// closed.
//
// Owns the descriptors it opens, and closes them when it goes. Not
// thread-safe.
class FollowedLogs {
 public:
  // The inputs of the next runs: those no name reaches any more, read
  // first through their descriptors (/proc/self/fd/N), in the order they
  // were found, and then every file still in a folder: renamed ones first,
  // then the names, in their order, that have a regular file.
  struct Inputs {
    std::vector<std::string> gone;
    std::map<std::string, std::string> goneNames;  // by path: the name each was followed under
    std::vector<std::string> present;
  };

  // `own`: the program's own files (its outputs, its state), never held
  // as a log, whatever a name leads to: a link to one put at a log's
  // name is refused by the runs while it is there, and nothing of it is
  // read once it is gone.
  FollowedLogs(std::vector<std::string> names, std::vector<std::string> own);
  ~FollowedLogs();
  FollowedLogs(const FollowedLogs&) = delete;
  FollowedLogs& operator=(const FollowedLogs&) = delete;

  // Opens the file now at each name that is not open yet.
  void Look();
  // What the names point to and how large each open file is: it changes
  // when a log is written, renamed, made or deleted, and not otherwise.
  std::string Signature() const;
  // REQUIRES: Look called since the last AfterRuns.
  Inputs Next();
  // After the runs of Next's inputs: closes the files read through their
  // descriptors, and the renamed ones that did not grow since the runs
  // before.
  void AfterRuns();

  const std::vector<std::string>& names() const { return names_; }

 private:
  struct Held {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;    // it was found at
    std::string folder;  // of that name
    std::string path;    // where Next found it; empty: at one of the names
    bool gone = false;   // read through its descriptor
    std::uint64_t sizeAtRuns = 0;
  };

  // Whether a name now reaches the file.
  bool AtAName(const Held& held) const;
  // Where the file is now: a name in its folder, or empty.
  static std::string FindInFolder(const Held& held);
  void Close(Held& held);
  // Whether the file open on `fd` is one of `own_`.
  bool Own(const struct stat& opened) const;

  std::vector<std::string> names_;
  std::vector<std::string> own_;
  std::vector<Held> held_;
};

#endif  // TARNWELL_APP_RUN_FOLLOWEDLOGS_H_
