#include "app/parse/ParsePipeline.h"

#include <algorithm>

// The batches' room is taken here, on the thread that makes the pipeline,
// not where a batch is first filled or parsed: a reader or a worker that
// allocated would take a heap of its own. The room is pages of its own,
// handed back to the system when the pipeline ends, so the report, a
// run's largest need, is made without it.
ParsePipeline::ParsePipeline(ParseWorkers& workers, std::size_t batches)
    : workers_(workers), limit_(std::max<std::size_t>(batches, 2) - 1) {
  free_.reserve(limit_ + 1);
  for (std::size_t i = 0; i < limit_ + 1; ++i) {
    slots_.push_back(std::make_unique<ParseSlot>(*this));
    slots_.back()->batch.Prepare();
    free_.push_back(slots_.back().get());
  }
}

ParsePipeline::~ParsePipeline() {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  Settle(lock);
}

void ParsePipeline::Settle(std::unique_lock<std::mutex>& lock) {
  workers_.queue_.RemoveIf([this](ParseSlot* s) { return &s->owner == this; });
  done_.wait(lock, [this] { return busy_ == 0; });
}

LineBatch* ParsePipeline::Fresh() {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  // A producer that found no room resumes once the pipeline has drained
  // to half, so that the consumer, the run's bound, wakes it once per few
  // batches instead of for every batch it takes.
  if (!Room()) {
    waitsForRoom_ = true;
    space_.wait(lock, [this] { return cancelled_ || (Room() && inFlight_.size() <= ResumeAt()); });
    waitsForRoom_ = false;
  }
  if (cancelled_) return nullptr;
  filling_ = free_.back();
  free_.pop_back();
  filling_->batch.lines.clear();
  filling_->parsed = false;
  filling_->error = nullptr;
  return &filling_->batch;
}

void ParsePipeline::Submit() {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  ParseSlot* slot = filling_;
  filling_ = nullptr;
  inFlight_.push_back(slot);
  if (!Threaded()) {
    lock.unlock();
    workers_.ParseHere(slot->batch);
    slot->parsed = true;
    return;
  }
  workers_.queue_.push_back(slot);
  lock.unlock();
  workers_.work_.notify_one();
}

void ParsePipeline::Finish(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(workers_.mutex_);
  finished_ = true;
  error_ = error;
  done_.notify_all();
}

LineBatch* ParsePipeline::Next() {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  if (handedOut_ != nullptr) {
    free_.push_back(handedOut_);
    handedOut_ = nullptr;
  }
  done_.wait(lock,
             [this] { return (!inFlight_.empty() && inFlight_.front()->parsed) || (inFlight_.empty() && finished_); });
  if (inFlight_.empty()) {
    if (error_) std::rethrow_exception(error_);
    return nullptr;
  }
  handedOut_ = inFlight_.pop_front();
  // Only a producer that waits for room needs waking, and the count
  // passes this mark on its way down.
  const bool wake = waitsForRoom_ && Room() && inFlight_.size() <= ResumeAt();
  lock.unlock();
  if (wake) space_.notify_one();
  if (handedOut_->error) std::rethrow_exception(handedOut_->error);
  return &handedOut_->batch;
}

void ParsePipeline::Limit(std::size_t inFlight) {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  limit_ = std::max<std::size_t>(1, std::min(inFlight, slots_.size() - 1));
  const bool wake = waitsForRoom_ && Room() && inFlight_.size() <= ResumeAt();
  lock.unlock();
  if (wake) space_.notify_one();
}

void ParsePipeline::Cancel() {
  {
    std::lock_guard<std::mutex> lock(workers_.mutex_);
    cancelled_ = true;
  }
  space_.notify_all();
}

void ParsePipeline::Restart() {
  std::unique_lock<std::mutex> lock(workers_.mutex_);
  // A cancelled input may leave batches in flight: those no worker has
  // taken are dropped, those being parsed are waited for.
  Settle(lock);
  while (!inFlight_.empty()) free_.push_back(inFlight_.pop_front());
  if (handedOut_ != nullptr) free_.push_back(handedOut_);
  handedOut_ = nullptr;
  if (filling_ != nullptr) free_.push_back(filling_);
  filling_ = nullptr;
  finished_ = false;
  cancelled_ = false;
  error_ = nullptr;
}

int DefaultParseThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(4u, std::max(1u, cores)));
}
