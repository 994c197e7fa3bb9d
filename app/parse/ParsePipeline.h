#ifndef TARNWELL_APP_PARSE_PARSEPIPELINE_H_
#define TARNWELL_APP_PARSE_PARSEPIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "app/parse/LineBatch.h"
#include "app/parse/ParseWorkers.h"

// One input's batches of log lines, parsed by the workers and given back
// in the order they were submitted, so that the records reach the plug-in
// exactly as a single thread would pass them.
//
// Two sides use it. The producer fills batches (Fresh, Submit) and says
// when its input has ended (Finish); the consumer takes the parsed batches
// back in order (Next) and passes their records on. With threaded workers
// the two sides may run on two threads; without, each batch is parsed when
// it is submitted and one thread must alternate between the sides, one
// batch at a time.
//
// Its batches are a fixed number, made with it, so memory stays bounded
// however long the input is. The pipeline owns every batch.
class ParsePipeline {
 public:
  // The batches that keep every worker busy while one is filled and
  // another drained.
  static std::size_t BatchesFor(const ParseWorkers& workers) { return workers.Threaded() ? workers.Count() + 3 : 2; }

  // A pipeline of `batches` batches (at least 2), whose room is taken on
  // the calling thread, parsed by `workers`, which must outlive it.
  ParsePipeline(ParseWorkers& workers, std::size_t batches);
  // REQUIRES: its producer has stopped.
  ~ParsePipeline();
  ParsePipeline(const ParsePipeline&) = delete;
  ParsePipeline& operator=(const ParsePipeline&) = delete;

  bool Threaded() const { return workers_.Threaded(); }
  std::size_t Batches() const { return slots_.size(); }
  // The most batches the producer keeps in flight (at least 1, at most all
  // but one, which they are at first). Fewer leave the other batches'
  // memory untouched.
  void Limit(std::size_t inFlight);

  // Producer: an empty batch to fill, once there is room; null when the
  // consumer has cancelled.
  LineBatch* Fresh();
  // Producer: hands the batch that Fresh gave over for parsing.
  void Submit();
  // Producer: no more batches for this input; `error`, when set, is
  // rethrown to the consumer after the batches submitted before it.
  void Finish(std::exception_ptr error = nullptr);

  // Consumer: the oldest submitted batch, parsed, waiting for it; null once
  // the producer has finished and every batch was taken. The batch stays
  // valid until the next call to Next. Throws what parsing the batch threw
  // on a worker (memory running out), so that it reaches the run's error
  // path instead of ending the process.
  LineBatch* Next();
  // Consumer: stops the producer at its next Fresh, when the consumer gives
  // up before the input's end.
  void Cancel();
  // Ready for the next input. REQUIRES: the last input was finished and
  // taken, or cancelled, and its producer has stopped.
  void Restart();

 private:
  friend class ParseWorkers;

  // A producer that waits for room resumes at this many batches in flight.
  std::size_t ResumeAt() const { return limit_ / 2; }
  bool Room() const { return !free_.empty() && inFlight_.size() < limit_; }
  // Drops the batches no worker has taken and waits for those being
  // parsed. REQUIRES: the workers' lock is held by `lock`.
  void Settle(std::unique_lock<std::mutex>& lock);

  ParseWorkers& workers_;
  std::vector<std::unique_ptr<ParseSlot>> slots_;
  // Guarded by the workers' lock:
  std::vector<ParseSlot*> free_;                 // neither filled, in flight nor handed out; room for all
  ParseSlot* filling_ = nullptr;                 // given by Fresh, not yet submitted
  SlotList<&ParseSlot::nextInFlight> inFlight_;  // submitted, not yet taken back, in order
  ParseSlot* handedOut_ = nullptr;               // given by Next, valid until the next Next
  int busy_ = 0;                                 // batches workers are parsing
  std::size_t limit_;
  bool finished_ = false;
  bool cancelled_ = false;
  bool waitsForRoom_ = false;  // the producer found no free batch
  std::exception_ptr error_;
  std::condition_variable done_;   // a batch was parsed, or the producer finished
  std::condition_variable space_;  // a batch was taken back, or cancelled
};

// The number of parsing threads to use by default: one per core, up to 4.
// The thread that passes the records to the plug-in is the bound once the
// plug-in counts anything; four keep even a plug-in that counts nothing fed
// as fast as the input can be read, and more would only add memory.
int DefaultParseThreads();

#endif  // TARNWELL_APP_PARSE_PARSEPIPELINE_H_
