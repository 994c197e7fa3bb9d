#include "app/parse/ParsePipeline.h"

#include <algorithm>

#include "app/parse/JsonLine.h"

static_assert(LogInput::Chunk::kReadAhead >= JsonFields::kReadAhead, "JSON lines are parsed where they lie");

const char kDirectiveLine[] = "a directive";

void LineBatch::Parse(const LineFormat& format, AgentCache* agents) {
  if (w3c) {
    ParseW3c();
  } else {
    lines.clear();
    SplitLines(chunk.data.get(), chunk.size, maxLine,
               [this, &format](const char* text, std::size_t length, bool tooLong) {
                 Line line;
                 line.reason = tooLong ? "the line is too long" : ParseLogLine(text, length, format, line.record);
                 line.crawler = false;
                 lines.push_back(line);
               });
  }
  if (agents != nullptr) Classify(*agents);
}

void LineBatch::Classify(AgentCache& agents) {
  for (Line& line : lines) {
    if (line.reason != nullptr) continue;
    const LogRecord& r = line.record;
    line.crawler = agents.IsCrawler(r.agent, static_cast<std::size_t>(r.agentLength), r.agentPlusBlanks);
  }
}

void LineBatch::ParseW3c() {
  lines.clear();
  std::shared_ptr<const W3cFields> current = fields;
  SplitLines(chunk.data.get(), chunk.size, maxLine, [this, &current](const char* text, std::size_t length, bool tooLong) {
    Line line;
    line.crawler = false;
    if (tooLong) {
      line.reason = "the line is too long";
    } else if (W3cFields::IsDirective(text, length)) {
      if (W3cFields::IsFieldsDirective(text, length)) current = std::make_shared<const W3cFields>(std::string(text, length));
      line.reason = kDirectiveLine;
    } else {
      line.reason = current == nullptr ? "no #Fields: line before it" : current->Parse(text, length, line.record);
    }
    lines.push_back(line);
  });
}

ParsePipeline::ParsePipeline(const LineFormat& format, int threads, const CrawlerClassifier* crawlers)
    : format_(format), crawlers_(crawlers) {
  const int workers = threads > 1 ? threads : 0;
  // Enough batches that every worker has one while one is being filled and
  // another drained.
  limit_ = workers == 0 ? 1 : static_cast<std::size_t>(workers + 2);
  for (std::size_t i = 0; i < limit_ + 1; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    Prepare(slots_.back()->batch);
  }
  if (crawlers_ != nullptr && workers == 0) ownAgents_ = std::make_unique<AgentCache>(*crawlers_);
  for (int i = 0; i < workers; ++i) workers_.emplace_back(&ParsePipeline::Work, this);
}

// The batches' room is taken here, on the thread that makes the pipeline,
// not where a batch is first filled or parsed: the reader and the workers
// each allocate from a heap of their own, which only they reuse, so memory
// that they took would lie idle once they end, and the pipeline's maker
// goes on to make the report, a run's largest need, out of what the
// pipeline leaves.
void ParsePipeline::Prepare(LineBatch& batch) {
  batch.chunk.Prepare();
  batch.lines.reserve(batch.chunk.capacity / kShortestUsualLine);
}

ParsePipeline::~ParsePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

LineBatch* ParsePipeline::Fresh() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A producer that found the ring full resumes once it has drained to
  // half, so that the consumer, the run's bound, wakes it once per few
  // batches instead of for every batch it takes.
  if (inFlight_ >= limit_) space_.wait(lock, [this] { return cancelled_ || inFlight_ <= ResumeAt(); });
  if (cancelled_) return nullptr;
  // The ring has one slot more than may be in flight, so the one after the
  // last in flight is never the batch that Next handed out last.
  Slot* slot = NextFree();
  slot->batch.lines.clear();
  slot->parsed = false;
  slot->error = nullptr;
  return &slot->batch;
}

void ParsePipeline::Submit() {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot* slot = NextFree();
  ++inFlight_;
  if (!Threaded()) {
    lock.unlock();
    slot->batch.Parse(format_, ownAgents_.get());
    slot->parsed = true;
    return;
  }
  queue_.push_back(slot);
  lock.unlock();
  work_.notify_one();
}

void ParsePipeline::Finish(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    error_ = error;
  }
  done_.notify_all();
}

LineBatch* ParsePipeline::Next() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return (inFlight_ > 0 && slots_[first_]->parsed) || (inFlight_ == 0 && finished_); });
  if (inFlight_ == 0) {
    if (error_) std::rethrow_exception(error_);
    return nullptr;
  }
  Slot* slot = slots_[first_].get();
  first_ = (first_ + 1) % slots_.size();
  --inFlight_;
  // Only a producer that waits for the ring to drain needs waking, and the
  // count passes this mark on its way down.
  const bool wake = inFlight_ == ResumeAt();
  lock.unlock();
  if (wake) space_.notify_one();
  if (slot->error) std::rethrow_exception(slot->error);
  return &slot->batch;
}

void ParsePipeline::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  space_.notify_all();
}

void ParsePipeline::Restart() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A cancelled input may leave batches in flight: those no worker has
  // taken are dropped, those being parsed are waited for.
  queue_.clear();
  done_.wait(lock, [this] { return busy_ == 0; });
  first_ = 0;
  inFlight_ = 0;
  finished_ = false;
  cancelled_ = false;
  error_ = nullptr;
}

void ParsePipeline::Work() {
  std::unique_ptr<AgentCache> agents;
  std::exception_ptr unready;  // no room for the cache: every batch fails with it
  try {
    if (crawlers_ != nullptr) agents = std::make_unique<AgentCache>(*crawlers_);
  } catch (...) {
    unready = std::current_exception();
  }
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      slot = queue_.front();
      queue_.pop_front();
      ++busy_;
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot->error = error;
      slot->parsed = true;
      --busy_;
    }
    done_.notify_all();
  }
}

int DefaultParseThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::min(4u, std::max(1u, cores)));
}
