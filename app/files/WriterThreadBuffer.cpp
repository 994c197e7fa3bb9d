/*
 * Makes a stream's output leave on a second thread: the maker fills a piece, HandOver queues it
 * and takes a free one, and the writing thread writes it out and gives it back. The two share
 * queue_, free_, closing_ and error_ under mutex_, and changed_ wakes either side. Flushing the
 * stream pushes nothing here, so Finish has to be called before the buffer is destroyed, or what
 * is still queued or half filled is dropped.
 */
#include "app/files/WriterThreadBuffer.h"

#include <unistd.h>

#include <cerrno>

#include "app/files/Env.h"

int WriteAllTo(int fd, const char* bytes, std::size_t n) {
  Env& env = Env::Get();
  while (n > 0) {
    // After a short write, say 60 of 100 bytes, the loop offers the other 40.
    const ssize_t written = env.Write(fd, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
  return 0;
}

WriterThreadBuffer::WriterThreadBuffer(int fd) : fd_(fd) {
  for (int i = 0; i < kPieces; ++i) {
    pieces_.push_back(std::make_unique<char[]>(kPieceBytes));
    free_.push_back(pieces_.back().get());
  }
  current_ = free_.back();
  free_.pop_back();
  setp(current_, current_ + kPieceBytes);
  // Started last, since the thread uses the members set up above.
  writer_ = std::thread([this] { Write(); });
}

WriterThreadBuffer::~WriterThreadBuffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unfinished write is waited for, but pieces still queued are then discarded.
    closing_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

int WriterThreadBuffer::Finish() {
  HandOver();
  std::unique_lock<std::mutex> lock(mutex_);
  // A piece stays queued until its write has ended, so an empty queue means nothing is in flight.
  changed_.wait(lock, [this] { return queue_.empty(); });
  return error_;
}

WriterThreadBuffer::int_type WriterThreadBuffer::overflow(int_type c) {
  if (!HandOver()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

bool WriterThreadBuffer::HandOver() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  std::unique_lock<std::mutex> lock(mutex_);
  if (n > 0) {
    queue_.emplace_back(current_, n);
  } else {
    // Given back so that the wait below ends at once.
    free_.push_back(current_);
  }
  changed_.notify_all();
  changed_.wait(lock, [this] { return !free_.empty(); });
  current_ = free_.back();
  free_.pop_back();
  setp(current_, current_ + kPieceBytes);
  return error_ == 0;
}

void WriterThreadBuffer::Write() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    const std::pair<char*, std::size_t> piece = queue_.front();
    // Once a write failed, or the buffer is given up unfinished, the rest
    // is of no use.
    const bool failed = error_ != 0 || closing_;
    // Unlocked so the maker can go on filling pieces during the write.
    lock.unlock();
    const int error = failed ? 0 : WriteAllTo(fd_, piece.first, piece.second);
    lock.lock();
    if (error != 0) error_ = error;
    queue_.pop_front();
    free_.push_back(piece.first);
    changed_.notify_all();
  }
}
