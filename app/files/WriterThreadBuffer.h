#ifndef TARNWELL_APP_FILES_WRITERTHREADBUFFER_H_
#define TARNWELL_APP_FILES_WRITERTHREADBUFFER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <streambuf>
#include <thread>
#include <utility>
#include <vector>

// Writes all n bytes to fd, going on after EINTR and short writes. Returns
// 0, or the errno of the write that failed.
int WriteAllTo(int fd, const char* bytes, std::size_t n);

// A stream buffer whose full pieces a thread of its own writes to a
// descriptor, so that the thread making the content never waits for the
// kernel to copy it into the page cache, which for a large page is a good
// share of the time it takes to make it (docs/performance.md, "The page's
// own writing thread").
//
// At most kPieces pieces are in memory; the maker waits when all are full.
// The first failed write is remembered and the rest of the content
// dropped; the stream then reports a failure, and Finish the error. The
// descriptor stays the caller's. The buffer's user is one thread; the
// writing thread is its own.
class WriterThreadBuffer : public std::streambuf {
 public:
  // Starts the writing thread; throws std::system_error where none can be.
  explicit WriterThreadBuffer(int fd);
  ~WriterThreadBuffer() override;
  WriterThreadBuffer(const WriterThreadBuffer&) = delete;
  WriterThreadBuffer& operator=(const WriterThreadBuffer&) = delete;

  // Hands over what is left and waits until everything was written.
  // Returns 0, or the errno of the first write that failed.
  int Finish();

 protected:
  int_type overflow(int_type c) override;

 private:
  static const std::size_t kPieceBytes = 64 * 1024;
  static const int kPieces = 4;

  // Queues the piece being filled (when it holds anything) and takes a
  // free one, waiting for it. False once a write has failed.
  bool HandOver();
  void Write();  // the writing thread

  const int fd_;
  std::vector<std::unique_ptr<char[]>> pieces_;
  char* current_ = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<char*, std::size_t>> queue_;  // full pieces, in order
  std::vector<char*> free_;
  bool closing_ = false;
  int error_ = 0;
  std::thread writer_;
};

#endif  // TARNWELL_APP_FILES_WRITERTHREADBUFFER_H_
