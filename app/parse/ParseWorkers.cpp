#include "app/parse/ParseWorkers.h"

#include <algorithm>

#include "app/common/WorkerThread.h"
#include "app/parse/ParsePipeline.h"

ParseWorkers::ParseWorkers(const LineFormat& format, int threads, const CrawlerClassifier* crawlers)
    : format_(format), crawlers_(crawlers), known_(crawlers != nullptr ? std::make_unique<KnownAgents>() : nullptr) {
  const int workers = threads > 1 ? threads : 0;
  threads_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) {
    // Fewer threads than asked for, where the system has no room for more:
    // the run parses on those it gave, or on the thread that submits.
    std::thread worker;
    if (!worker_thread::TryStart(worker, [this] { Work(); })) break;
    threads_.push_back(std::move(worker));
  }
  if (crawlers_ != nullptr && threads_.empty()) ownAgents_ = std::make_unique<AgentCache>(*crawlers_, *known_);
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
  // No room for the cache: every batch fails with it.
  const std::exception_ptr unready = worker_thread::Caught([&] {
    if (crawlers_ != nullptr) agents = std::make_unique<AgentCache>(*crawlers_, *known_);
  });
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
    const std::exception_ptr error = worker_thread::Caught([&] {
      if (unready) std::rethrow_exception(unready);
      slot->batch.Parse(format_, agents.get());
    });
    // Told under the lock: once the count is down, the pipeline may end.
    std::lock_guard<std::mutex> lock(mutex_);
    slot->error = error;
    slot->parsed = true;
    --slot->owner.busy_;
    slot->owner.done_.notify_all();
  }
}
