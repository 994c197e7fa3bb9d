#ifndef TARNWELL_APP_PARSEPIPELINE_H_
#define TARNWELL_APP_PARSEPIPELINE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/LogInput.h"
#include "app/LogParser.h"

// A chunk of an input's lines, read straight into its memory, and the
// parse of each line, made away from the reader.
struct LineBatch {
  struct Line {
    const char* reason;  // null for a record
    LogRecord record;    // when reason is null; url points into the chunk
  };

  LogInput::Chunk chunk;
  std::size_t maxLine = LogInput::kDefaultMaxLine;
  std::vector<Line> lines;  // filled by Parse, in order

  // Splits the chunk into lines and parses each.
  void Parse(LogFormat format);
};

// Parses batches of log lines on worker threads and gives them back in the
// order they were submitted, so that the records reach the plug-in exactly
// as a single thread would pass them. With one thread no worker is started
// and each batch is parsed when it is submitted.
//
// One thread (the reader) submits and takes back; workers only parse. At
// most a bounded number of batches is in flight, so memory stays bounded
// however long the input is. The pipeline owns every batch.
class ParsePipeline {
 public:
  ParsePipeline(LogFormat format, int threads);
  ~ParsePipeline();
  ParsePipeline(const ParsePipeline&) = delete;
  ParsePipeline& operator=(const ParsePipeline&) = delete;

  // An empty batch to fill. REQUIRES: Full() is false.
  LineBatch* Fresh();
  // Hands the batch that Fresh gave over for parsing.
  void Submit();
  // True when no more batch may be submitted before one is taken back.
  bool Full() const { return inFlight_ >= limit_; }
  bool Empty() const { return inFlight_ == 0; }
  // The oldest submitted batch, parsed; waits for it. REQUIRES: !Empty().
  // The batch stays valid until the next call to Oldest.
  LineBatch* Oldest();

 private:
  struct Slot {
    LineBatch batch;
    bool parsed = false;
  };

  void Work();

  const LogFormat format_;
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Slot>> slots_;  // a ring in submission order
  std::size_t limit_;
  std::size_t first_ = 0;     // oldest slot in flight
  std::size_t inFlight_ = 0;  // changed by the reader only

  std::mutex mutex_;
  std::condition_variable work_;  // a batch to parse, or stop
  std::condition_variable done_;  // a batch was parsed
  std::deque<Slot*> queue_;       // submitted, not yet taken by a worker
  bool stop_ = false;
};

// The number of parsing threads to use by default: the free cores.
int DefaultParseThreads();

#endif  // TARNWELL_APP_PARSEPIPELINE_H_
