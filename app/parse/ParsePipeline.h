#ifndef TARNWELL_APP_PARSE_PARSEPIPELINE_H_
#define TARNWELL_APP_PARSE_PARSEPIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/crawlers/AgentCache.h"
#include "app/input/LogInput.h"
#include "app/parse/LogParser.h"

// The reason of a W3C directive line ("#Fields: ..."): a line read that is
// neither a record nor a skipped line.
extern const char kDirectiveLine[];

// A chunk of an input's lines, read straight into its memory, and the
// parse of each line, made away from the reader.
struct LineBatch {
  struct Line {
    const char* reason;  // null for a record
    LogRecord record;    // when reason is null; url points into the chunk
    bool crawler;        // the record's user agent is a crawler's (when classified)
  };

  LogInput::Chunk chunk;
  std::size_t maxLine = LogInput::kDefaultMaxLine;
  std::vector<Line> lines;  // filled by Parse, in order
  // A W3C log's chunk: its lines are read by `fields`, the #Fields:
  // directive in effect where it starts (null: none yet), and by those
  // inside it after them.
  bool w3c = false;
  std::shared_ptr<const W3cFields> fields;

  // Splits the chunk into lines and parses each; with `agents`, tells
  // each record's user agent a crawler's or a person's.
  void Parse(const LineFormat& format, AgentCache* agents = nullptr);

 private:
  void ParseW3c();
  void Classify(AgentCache& agents);
};

// Parses batches of log lines on worker threads and gives them back in the
// order they were submitted, so that the records reach the plug-in exactly
// as a single thread would pass them.
//
// Two sides use it. The producer fills batches (Fresh, Submit) and says
// when its input has ended (Finish); the consumer takes the parsed batches
// back in order (Next) and passes their records on. With more than one
// thread, workers parse and the two sides may run on two threads; with one
// thread no worker is started, each batch is parsed when it is submitted and
// one thread must alternate between the sides, one batch at a time.
//
// At most a bounded number of batches is in flight, so memory stays bounded
// however long the input is. The pipeline owns every batch.
class ParsePipeline {
 public:
  // With `crawlers` (which must outlive it), each record's user agent is
  // classified where the record is parsed.
  ParsePipeline(const LineFormat& format, int threads, const CrawlerClassifier* crawlers = nullptr);
  ~ParsePipeline();
  ParsePipeline(const ParsePipeline&) = delete;
  ParsePipeline& operator=(const ParsePipeline&) = delete;

  // Whether batches are parsed on worker threads.
  bool Threaded() const { return !workers_.empty(); }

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
  struct Slot {
    LineBatch batch;
    bool parsed = false;
    std::exception_ptr error;  // what its parse threw (out of memory): rethrown by Next, in order
  };

  // Lines shorter than this, on average, make a batch's list of lines grow
  // on the thread that parses them.
  static const std::size_t kShortestUsualLine = 128;

  static void Prepare(LineBatch& batch);
  void Work();
  Slot* NextFree() { return slots_[(first_ + inFlight_) % slots_.size()].get(); }
  // A producer that waits for room resumes at this many batches in flight.
  std::size_t ResumeAt() const { return limit_ / 2; }

  const LineFormat format_;
  const CrawlerClassifier* crawlers_;
  std::unique_ptr<AgentCache> ownAgents_;  // with no workers: the submitting thread's
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Slot>> slots_;  // a ring in submission order
  std::size_t limit_;

  std::mutex mutex_;
  std::condition_variable work_;   // a batch to parse, or stop
  std::condition_variable done_;   // a batch was parsed, or the producer finished
  std::condition_variable space_;  // a batch was taken back, or cancelled
  std::deque<Slot*> queue_;        // submitted, not yet taken by a worker
  int busy_ = 0;                   // batches workers are parsing
  std::size_t first_ = 0;          // oldest slot in flight
  std::size_t inFlight_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  bool stop_ = false;
};

// The number of parsing threads to use by default: one per core, up to 4.
// The thread that passes the records to the plug-in is the bound once the
// plug-in counts anything; four keep even a plug-in that counts nothing fed
// as fast as the input can be read, and more would only add memory.
int DefaultParseThreads();

#endif  // TARNWELL_APP_PARSE_PARSEPIPELINE_H_
