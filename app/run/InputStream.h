#ifndef TARNWELL_APP_RUN_INPUTSTREAM_H_
#define TARNWELL_APP_RUN_INPUTSTREAM_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/input/LogInput.h"
#include "app/parse/ParsePipeline.h"

// One input being read: the thread that reads it in chunks and the
// pipeline they are parsed in, so that a run can read its next inputs while
// it still counts one. The batches come back in the input's order, to one
// consumer thread. With workers that are not threaded, or where the system
// gives no thread to read with, no reader runs on its own: each Next reads
// a chunk (and parses it, without workers).
//
// The stream owns the input from Start until Release, and its batches.
// One thread uses it; its reader thread touches only the input and the
// pipeline.
class InputStream {
 public:
  // REQUIRES: `workers` outlive the stream.
  InputStream(ParseWorkers& workers, std::size_t batches);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Starts reading `in` from where it is. With `lastLineMayWait`, the
  // unterminated last line of a log that may still grow is left for a
  // later run. A W3C log (`w3c`) is read by `fields`, the #Fields:
  // directive in effect where the input is (null: none). REQUIRES: the
  // last input was released.
  void Start(std::unique_ptr<LogInput> in, bool lastLineMayWait, bool w3c, std::shared_ptr<const W3cFields> fields);
  // The next parsed batch, in order, valid until the next call; null at
  // the input's end, and after. Rethrows what reading or parsing threw, in
  // order.
  const LineBatch* Next();
  // Stops the reader and drops what it read and no one took.
  void Stop();
  // The input, read to where the batches taken end. REQUIRES: Next
  // returned null, or Stop was called.
  std::unique_ptr<LogInput> Release();

  LogInput& input() { return *in_; }
  std::size_t Batches() const { return pipeline_.Batches(); }
  // The most batches read and not yet taken; see ParsePipeline::Limit.
  void Limit(std::size_t batches) { pipeline_.Limit(batches); }
  // Bytes read from the file so far; from any thread.
  std::uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }
  // After the end: whether a growing log's last line was left, and the
  // directive in effect at the end of a W3C log.
  bool LastLineWaits() const { return lastLineWaits_; }
  const std::shared_ptr<const W3cFields>& fields() const { return fields_; }

 private:
  // Fills a batch with the input's next chunk; false at its end.
  bool ReadInto(LineBatch& batch);
  // The reader thread: every chunk of the input into the pipeline.
  void Produce();

  ParsePipeline pipeline_;
  std::unique_ptr<LogInput> in_;
  bool lastLineMayWait_ = false;
  bool lastLineWaits_ = false;
  bool ended_ = false;      // Next returned null
  bool readsHere_ = false;  // no reader thread: Next reads
  // Of a W3C input: the #Fields: directive in effect where the reader is.
  // Only the reader changes it while it reads.
  bool w3c_ = false;
  std::shared_ptr<const W3cFields> fields_;
  std::atomic<std::uint64_t> bytesRead_{0};
  std::thread reader_;
};

#endif  // TARNWELL_APP_RUN_INPUTSTREAM_H_
