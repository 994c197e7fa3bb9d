#include "app/parse/ParseWorkers.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "app/parse/ParsePipeline.h"

ParseWorkers::ParseWorkers(const LineFormat& format, int threads, const CrawlerClassifier* crawlers)
    : format_(format), crawlers_(crawlers) {
  const int workers = threads > 1 ? threads : 0;
  threads_.reserve(static_cast<std::size_t>(workers));
  try {
    for (int i = 0; i < workers; ++i) threads_.emplace_back(&ParseWorkers::Work, this);
  } catch (const std::system_error&) {
    // Fewer threads than asked for, where the system has no room for more
    // (memory or processes at their limit): the run parses on those it
    // gave, or on the thread that submits.
  } catch (const std::bad_alloc&) {
  }
  if (crawlers_ != nullptr && threads_.empty()) ownAgents_ = std::make_unique<AgentCache>(*crawlers_);
}

ParseWorkers::~ParseWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ParseWorkers::ParseHere(LineBatch& batch) { batch.Parse(format_, ownAgents_.get()); }

void ParseWorkers::Work() {
  std::unique_ptr<AgentCache> agents;
  std::exception_ptr unready;  // no room for the cache: every batch fails with it
  try {
    if (crawlers_ != nullptr) agents = std::make_unique<AgentCache>(*crawlers_);
  } catch (...) {
    unready = std::current_exception();
  }
  for (;;) {
    ParseSlot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      slot = queue_.pop_front();
      ++slot->owner.busy_;
    }
    // A failure here would end the process with no word: it goes to the
    // consumer with the batch instead.
    std::exception_ptr error;
    try {
      if (unready) std::rethrow_exception(unready);
      slot->batch.Parse(format_, agents.get());
    } catch (...) {
      error = std::current_exception();
    }
    // Told under the lock: once the count is down, the pipeline may end.
    std::lock_guard<std::mutex> lock(mutex_);
    slot->error = error;
    slot->parsed = true;
    --slot->owner.busy_;
    slot->owner.done_.notify_all();
  }
}
