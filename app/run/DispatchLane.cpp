/*
 * Runs one pass at a time over a batch on a thread that lives as long as the lane. Start leaves
 * pointers to the batch and wakes the thread, Work runs Pass without the lock, and Wait blocks
 * until busy_ falls, then passes on any failure.
 */
#include "app/run/DispatchLane.h"

#include "app/common/WorkerThread.h"

DispatchLane::DispatchLane(InstanceSet& instances, int lane)
    : instances_(instances), lane_(lane), thread_(&DispatchLane::Work, this) {}

DispatchLane::~DispatchLane() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  thread_.join();
  // From here on the records go to every instance from one thread again.
  if (lane_ != 0) instances_.EnableLanes(false);
}

void DispatchLane::Start(const LineBatch& batch, const std::vector<std::uint32_t>& selected) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch_ = &batch;
    selected_ = &selected;
    busy_ = true;
    error_ = nullptr;
  }
  work_.notify_one();
}

void DispatchLane::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !busy_; });
  // Cleared before the rethrow, so a second Wait returns quietly.
  if (error_) {
    std::exception_ptr error = error_;
    error_ = nullptr;
    std::rethrow_exception(error);
  }
}

void DispatchLane::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || batch_ != nullptr; });
    if (stop_) return;
    const LineBatch& batch = *batch_;
    const std::vector<std::uint32_t>& selected = *selected_;
    lock.unlock();
    // A failure here would end the process with no word: it goes to the
    // thread that waits for the pass instead.
    const std::exception_ptr error = worker_thread::Caught([&] { Pass(batch, selected); });
    lock.lock();
    error_ = error;
    // Work sleeps on this pointer: left set, the same batch would be passed again.
    batch_ = nullptr;
    selected_ = nullptr;
    busy_ = false;
    done_.notify_all();
  }
}

void DispatchLane::Pass(const LineBatch& batch, const std::vector<std::uint32_t>& selected) {
  for (const std::uint32_t i : selected) {
    FillRecord(record_, batch.lines[i].record);
    instances_.DispatchInLane(lane_, record_);
  }
}

void LaneWait::Now() {
  const std::vector<std::unique_ptr<DispatchLane>>* lanes = lanes_;
  // Cleared first, so the destructor does not wait again when this throws.
  lanes_ = nullptr;
  if (lanes == nullptr) return;
  std::exception_ptr first;
  // A failure does not end the loop, since the remaining lanes may still be reading the batch; the
  // failure kept is the first in lane order, not in time.
  for (const auto& lane : *lanes) {
    try {
      lane->Wait();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
