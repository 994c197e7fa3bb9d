#ifndef TARNWELL_APP_RUN_DISPATCHLANE_H_
#define TARNWELL_APP_RUN_DISPATCHLANE_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/parse/ParsePipeline.h"
#include "app/state/DayFigures.h"
#include "app/tally/InstanceSet.h"
#include "host/AccessFormatPlugin.h"

// Fills the host's record from a parsed one.
inline void FillRecord(AccessFormatPlugin& record, const LogRecord& r) {
  record.Set(r.status, r.url, r.urlLength, r.query, r.queryLength);
  record.SetReferrer(r.referrer != nullptr ? r.referrer : "", r.referrerLength);
  record.SetVhost(r.vhost != nullptr ? r.vhost : "", r.vhostLength);
  record.SetDay(r.hasTime, r.hasTime ? DayFigures::DayOf(r.time, r.zone) : 0);
}

// A thread of its own for the instances of one of the set's lanes (the
// referrer table, the failures' tables, the history), so that the tables
// count at once. The reading stage hands each lane each batch with the
// lines of the records its instances count (the failures, 4xx and 5xx;
// every record passed on, for the history), passes the lines to the other
// instances itself, and waits for the lanes before the next batch: every
// instance still sees every record in the log's order, from one thread at
// a time, and no two threads reach one instance. The referrers of the
// failures are the only ones the format reads when no other table needs
// them (LineFormat::ReadCombinedFields).
//
// The lane owns its thread and its record; the instances and each batch
// are its user's.
class DispatchLane {
 public:
  // REQUIRES: `instances` outlives the lane and has its states restored;
  // 0 < `lane` < InstanceSet::kLanes, or 0 for a lane of another kind,
  // whose Pass reaches no lane of the set.
  DispatchLane(InstanceSet& instances, int lane);
  virtual ~DispatchLane();
  DispatchLane(const DispatchLane&) = delete;
  DispatchLane& operator=(const DispatchLane&) = delete;

  // Starts passing the records of `batch` at the line numbers `selected`
  // to the lane's instances. REQUIRES: no pass is running; both stay as
  // they are until Wait returns.
  void Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected);
  // Waits for the pass, if one was started; rethrows what it threw (memory
  // running out).
  void Wait();
  int lane() const { return lane_; }

 protected:
  // One pass, on the lane's thread: the records at the lines `selected`
  // to the lane's instances. A lane of another kind (TallyShards) passes
  // them its own way.
  virtual void Pass(const LineBatch& batch, const std::vector<std::uint32_t>& selected);

 private:
  void Work();

  InstanceSet& instances_;
  const int lane_;
  AccessFormatPlugin record_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  const LineBatch* batch_ = nullptr;  // set while a pass is asked for or running
  const std::vector<std::uint32_t>* selected_ = nullptr;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once the rest is made
};

// Waits for the lanes' passes when it leaves its scope, also when the pass
// of the other instances throws: the batch must outlive the lanes' reading.
class LaneWait {
 public:
  // `lanes` is null when no pass was started.
  explicit LaneWait(const std::vector<std::unique_ptr<DispatchLane>>* lanes) : lanes_(lanes) {}
  ~LaneWait() {
    if (lanes_ == nullptr) return;
    for (const auto& lane : *lanes_) {
      try {
        lane->Wait();
      } catch (...) {
        // The other pass's failure is already on its way; this one adds nothing.
      }
    }
  }
  // Waits now for every lane, then rethrows the first lane's failure.
  void Now();
  LaneWait(const LaneWait&) = delete;
  LaneWait& operator=(const LaneWait&) = delete;

 private:
  const std::vector<std::unique_ptr<DispatchLane>>* lanes_;
};

#endif  // TARNWELL_APP_RUN_DISPATCHLANE_H_
