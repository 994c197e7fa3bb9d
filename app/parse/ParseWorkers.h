#ifndef TARNWELL_APP_PARSE_PARSEWORKERS_H_
#define TARNWELL_APP_PARSE_PARSEWORKERS_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/crawlers/AgentCache.h"
#include "app/parse/LineBatch.h"
#include "app/parse/LogParser.h"

class ParsePipeline;

// A batch and where it is on its way through a pipeline.
struct ParseSlot {
  explicit ParseSlot(ParsePipeline& pipeline) : owner(pipeline) {}
  LineBatch batch;
  ParsePipeline& owner;
  bool parsed = false;
  std::exception_ptr error;  // what its parse threw (out of memory): rethrown by Next, in order
  ParseSlot* nextInFlight = nullptr;
  ParseSlot* nextQueued = nullptr;
};

// Slots in the order they were put in, linked through their `Link`: the
// lists take no memory of their own, so the reader and the workers, which
// move slots between them, never allocate. A thread's first allocation
// costs it a heap of its own, which only it would reuse.
template <ParseSlot* ParseSlot::*Link>
class SlotList {
 public:
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return size_; }
  ParseSlot* front() const { return head_; }
  void push_back(ParseSlot* slot) {
    slot->*Link = nullptr;
    (tail_ == nullptr ? head_ : tail_->*Link) = slot;
    tail_ = slot;
    ++size_;
  }
  ParseSlot* pop_front() {
    ParseSlot* slot = head_;
    head_ = slot->*Link;
    if (head_ == nullptr) tail_ = nullptr;
    --size_;
    return slot;
  }
  // Takes out the slots for which `drop` is true, keeping the others' order.
  template <typename Drop>
  void RemoveIf(Drop drop) {
    SlotList kept;
    while (!empty()) {
      ParseSlot* slot = pop_front();
      if (!drop(slot)) kept.push_back(slot);
    }
    *this = kept;
  }

 private:
  ParseSlot* head_ = nullptr;
  ParseSlot* tail_ = nullptr;
  std::size_t size_ = 0;
};

// The threads that parse the batches of every pipeline made on them: the
// inputs that a run reads at once share them. With one thread or none, no
// worker is started and each batch is parsed on the thread that submits
// it, which is then the only producer. Where the system gives fewer
// threads than asked for, the workers are those it gave.
//
// The workers and their pipelines move batches under one lock, theirs.
// REQUIRES: every pipeline made on the workers ends before them.
class ParseWorkers {
 public:
  // With `crawlers` (which must outlive the workers), each record's user
  // agent is classified where the record is parsed.
  ParseWorkers(const LineFormat& format, int threads, const CrawlerClassifier* crawlers = nullptr);
  ~ParseWorkers();
  ParseWorkers(const ParseWorkers&) = delete;
  ParseWorkers& operator=(const ParseWorkers&) = delete;

  bool Threaded() const { return !threads_.empty(); }
  std::size_t Count() const { return threads_.size(); }

 private:
  friend class ParsePipeline;

  void Work();
  // With no workers: parses on the calling thread.
  void ParseHere(LineBatch& batch);

  const LineFormat format_;
  const CrawlerClassifier* crawlers_;
  std::unique_ptr<KnownAgents> known_;     // with crawlers_: the classes the threads share
  std::unique_ptr<AgentCache> ownAgents_;  // with no workers: the submitting thread's
  std::mutex mutex_;
  std::condition_variable work_;            // a batch to parse, or stop
  SlotList<&ParseSlot::nextQueued> queue_;  // submitted, not yet taken by a worker
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

#endif  // TARNWELL_APP_PARSE_PARSEWORKERS_H_
