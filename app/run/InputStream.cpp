#include "app/run/InputStream.h"

#include <new>
#include <system_error>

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
  try {
    reader_ = std::thread([this] { Produce(); });
  } catch (const std::system_error&) {
    readsHere_ = true;  // no thread to be had: each Next reads its chunk
  } catch (const std::bad_alloc&) {
    readsHere_ = true;
  }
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
  try {
    while (LineBatch* batch = pipeline_.Fresh()) {
      if (!ReadInto(*batch)) break;
      pipeline_.Submit();
      bytesRead_.store(in_->RawBytesRead(), std::memory_order_relaxed);
    }
    pipeline_.Finish();
  } catch (...) {
    pipeline_.Finish(std::current_exception());
  }
}
