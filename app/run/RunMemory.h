#ifndef TARNWELL_APP_RUN_RUNMEMORY_H_
#define TARNWELL_APP_RUN_RUNMEMORY_H_

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/state/StateFile.h"
#include "app/tally/InstanceSet.h"

// What a follow keeps of its last run for the next: the instances it
// counted with, and the entries it stored beside them (those of the
// instances kept with no payload), so that the next run goes on with them
// instead of reading back the state it wrote and restoring every instance
// from it, which costs more than counting a busy log's new lines.
//
// What is kept is taken only while the state file is still the one that
// run stored, as its device, inode, size and modification and change
// times tell: a state replaced or written by anyone else since, the lock
// ignored, is read again, and never overwritten with what memory holds.
// Which runs may keep their instances is the run's to decide
// (RunStages::KeepsInstances).
//
// Owned by the follow and handed to each of its runs, one at a time. Not
// thread-safe.
class RunMemory {
 public:
  // A file as stat tells it; a file that cannot be looked at has none.
  struct Stamp {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& o) const;
    static Stamp Of(const std::string& path);
  };

  // What a run stored, as the next takes it.
  struct Kept {
    Stamp stamp;  // of the state file once it was stored
    std::unique_ptr<InstanceSet> instances;
    std::vector<StateFile::Entry> entries;  // as stored, the instances' without their states
  };

  // What is kept, when the state file at `path` is the one it was stored
  // in, now; else none, and what was kept is forgotten. Leaves nothing
  // kept: a run that does not give it back (Keep) leaves the next to read
  // the state.
  std::unique_ptr<Kept> Take(const std::string& path);
  void Keep(std::unique_ptr<Kept> kept) { kept_ = std::move(kept); }
  // `entries` as a run that goes on with `instances` keeps them: those of
  // the instances without their states, which the instances hold.
  static std::vector<StateFile::Entry> WithoutTheirStates(const std::vector<StateFile::Entry>& entries,
                                                          const InstanceSet& instances);
  // Leaves what is kept to the end of the process, which gives its memory
  // back whole (as a batch run leaves its instances: EndInstances).
  void LeaveAtExit() { static_cast<void>(kept_.release()); }

 private:
  std::unique_ptr<Kept> kept_;
};

#endif  // TARNWELL_APP_RUN_RUNMEMORY_H_
