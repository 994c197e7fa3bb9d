#include "app/run/InputStream.h"

#include "app/common/WorkerThread.h"

InputStream::InputStream(ParseWorkers& workers, std::size_t batches) : pipeline_(workers, batches) {}

InputStream::~InputStream() { Stop(); }

void InputStream::Start(std::unique_ptr<LogInput> in, bool lastLineMayWait, bool w3c,
                        std::shared_ptr<const W3cFields> fields) {
  pipeline_.Restart();
  in_ = std::move(in);
  lastLineMayWait_ = lastLineMayWait;
  lastLineWaits_ = false;
  ended_ = false;
  w3c_ = w3c;
  fields_ = std::move(fields);
  bytesRead_.store(in_->RawBytesRead(), std::memory_order_relaxed);
  readsHere_ = !pipeline_.Threaded();
  if (readsHere_) return;
  // No thread to be had: each Next reads its chunk.
  readsHere_ = !worker_thread::TryStart(reader_, [this] { Produce(); });
}

const LineBatch* InputStream::Next() {
  if (ended_) return nullptr;
  if (readsHere_) {
    LineBatch* batch = pipeline_.Fresh();
    ended_ = !ReadInto(*batch);
    if (ended_) return nullptr;
    pipeline_.Submit();
    bytesRead_.store(in_->RawBytesRead(), std::memory_order_relaxed);
    return pipeline_.Next();
  }
  const LineBatch* batch = pipeline_.Next();
  ended_ = batch == nullptr;
  if (ended_ && reader_.joinable()) reader_.join();
  return batch;
}

void InputStream::Stop() {
  if (!reader_.joinable()) return;
  pipeline_.Cancel();
  reader_.join();
}

std::unique_ptr<LogInput> InputStream::Release() {
  Stop();
  return std::move(in_);
}

bool InputStream::ReadInto(LineBatch& batch) {
  LogInput& in = *in_;
  if (!in.ReadChunk(batch.chunk)) return false;
  if (batch.chunk.unterminated) {
    // A growing log's last line may still be being written: it waits for
    // the next run. A compressed file or a pipe is complete, and a run
    // without a state has no next run to wait for.
    if (in.MayGrow() && lastLineMayWait_) {
      lastLineWaits_ = true;
      batch.chunk.DropLastLine();
    } else {
      in.TakeLastLine();
    }
  }
  batch.maxLine = in.maxLine();
  batch.w3c = w3c_;
  if (w3c_) {
    // The chunk's lines are read by the directive in effect where it
    // starts; the next chunk's by the last one inside it.
    batch.fields = fields_;
    const std::string last = W3cFields::LastFieldsDirective(batch.chunk.data.get(), batch.chunk.size);
    if (!last.empty()) fields_ = std::make_shared<const W3cFields>(last);
  }
  return true;
}

void InputStream::Produce() {
  // What reading threw goes to the consumer, after the batches read before.
  const std::exception_ptr error = worker_thread::Caught([this] {
    while (LineBatch* batch = pipeline_.Fresh()) {
      if (!ReadInto(*batch)) break;
      pipeline_.Submit();
      bytesRead_.store(in_->RawBytesRead(), std::memory_order_relaxed);
    }
    pipeline_.Finish();
  });
  if (error) pipeline_.Finish(error);
}
