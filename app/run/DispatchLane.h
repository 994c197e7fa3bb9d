#ifndef TARNWELL_APP_RUN_DISPATCHLANE_H_
#define TARNWELL_APP_RUN_DISPATCHLANE_H_

#include <condition_variable>
#include <cstdint>
#include <exception>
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

// A thread of its own for the instances of the set's second lane (those
// of another plug-in than the error table's: the referrer table), so that
// a run with two plug-ins counts with both at once. The reading stage
// hands it each batch with the lines it passes on, passes them to the
// other instances itself, and waits for the lane before the next batch:
// every instance still sees every record in the log's order, from one
// thread at a time, and the two plug-ins share no object. The referrer
// table counts broken links only, so the reading stage hands the lane the
// failures (4xx, 5xx) alone, whose referrers are the only ones the format
// reads when no other table needs them (LineFormat::ReadCombinedFields).
//
// The lane owns its thread and its record; the instances and each batch
// are its user's.
class DispatchLane {
 public:
  // REQUIRES: `instances` outlives the lane and has its states restored.
  explicit DispatchLane(InstanceSet& instances);
  ~DispatchLane();
  DispatchLane(const DispatchLane&) = delete;
  DispatchLane& operator=(const DispatchLane&) = delete;

  // Starts passing the records of `batch` at the line numbers `selected`
  // to the lane's instances. REQUIRES: no pass is running; both stay as
  // they are until Wait returns.
  void Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected);
  // Waits for the pass; rethrows what it threw (memory running out).
  void Wait();

 private:
  void Work();

  InstanceSet& instances_;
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

// Waits for a lane's pass when it leaves its scope, also when the pass of
// the other instances throws: the batch must outlive the lane's reading.
class LaneWait {
 public:
  explicit LaneWait(DispatchLane* lane) : lane_(lane) {}
  ~LaneWait() {
    if (lane_ == nullptr) return;
    try {
      lane_->Wait();
    } catch (...) {
      // The other pass's failure is already on its way; this one adds nothing.
    }
  }
  // Waits now, rethrowing the lane's failure.
  void Now() {
    DispatchLane* lane = lane_;
    lane_ = nullptr;
    if (lane != nullptr) lane->Wait();
  }
  LaneWait(const LaneWait&) = delete;
  LaneWait& operator=(const LaneWait&) = delete;

 private:
  DispatchLane* lane_;
};

#endif  // TARNWELL_APP_RUN_DISPATCHLANE_H_
