/*
 * Parses batches of log lines on worker threads while one reader hands them in and takes them back
 * in order. The slots form a ring: Fresh and Submit work just past its stretch in flight, Oldest
 * at its start. Workers may finish in any order; the `parsed` flag, set under the mutex, tells the
 * reader when a slot is done.
 */
#include "app/ParsePipeline.h"

#include <algorithm>

void LineBatch::Parse(LogFormat format) {
  lines.clear();
  SplitLines(chunk.data.get(), chunk.size, maxLine, [this, format](const char* text, std::size_t length, bool tooLong) {
    Line line;
    line.reason = tooLong ? "the line is too long" : ParseLogLine(text, length, format, line.record);
    lines.push_back(line);
  });
}

ParsePipeline::ParsePipeline(LogFormat format, int threads) : format_(format) {
  const int workers = threads > 1 ? threads : 0;
  // Enough batches that every worker has one while the reader fills and
  // drains others.
  limit_ = workers == 0 ? 1 : static_cast<std::size_t>(workers + 2);
  // Four threads give a limit of 6 and 7 slots; one thread gives a limit of 1 and 2 slots.
  for (std::size_t i = 0; i < limit_ + 1; ++i) slots_.push_back(std::make_unique<Slot>());
  for (int i = 0; i < workers; ++i) workers_.emplace_back(&ParsePipeline::Work, this);
}

ParsePipeline::~ParsePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker about to sleep cannot miss it. Batches still queued are
    // not parsed.
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

LineBatch* ParsePipeline::Fresh() {
  // The ring has one slot more than may be in flight, so the one after the
  // last in flight is never the batch that Oldest handed out last.
  Slot* slot = slots_[(first_ + inFlight_) % slots_.size()].get();
  slot->batch.lines.clear();
  slot->parsed = false;
  return &slot->batch;
}

void ParsePipeline::Submit() {
  // The slot that Fresh gave out, as inFlight_ has not changed since.
  Slot* slot = slots_[(first_ + inFlight_) % slots_.size()].get();
  ++inFlight_;
  if (workers_.empty()) {
    slot->batch.Parse(format_);
    slot->parsed = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(slot);
  }
  work_.notify_one();
}

LineBatch* ParsePipeline::Oldest() {
  Slot* slot = slots_[first_].get();
  if (!workers_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [slot] { return slot->parsed; });
  }
  first_ = (first_ + 1) % slots_.size();
  --inFlight_;
  return &slot->batch;
}

void ParsePipeline::Work() {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    // Runs without the lock: from the queue until `parsed` is set, the slot is this worker's
    // alone.
    slot->batch.Parse(format_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->parsed = true;
    }
    done_.notify_all();
  }
}

int DefaultParseThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // The core count may be 0 when it is unknown, which gives 1 thread; 64 cores give 8.
  return static_cast<int>(std::min(8u, std::max(1u, cores)));
}
