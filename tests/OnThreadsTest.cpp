// The thread pool of the merge where the system gives memory for some of
// its threads and not the next: the work must still all be done, on the
// threads that started, and the process must not end.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "app/tally/OnThreads.h"

namespace {

// From the count of allocations below on, every allocation fails, until it
// is set back to -1.
std::atomic<long> allocationsLeft{-1};

}  // namespace

void* operator new(std::size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) <= 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The pair of the operator new above: malloc and free, as gcc cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(OnThreadsTest, AThreadWithNoMemoryToStartLeavesItsShareToTheOthers) {
  // The first three allocations are the pool's own (its errors, its
  // threads, the first thread's start) in one way of making it, or part of
  // them in another; any later one fails, also in the threads' work, which
  // makes none.
  for (long left = 0; left <= 4; ++left) {
    std::atomic<int> done{0};
    const std::function<void(std::size_t)> work = [&done](std::size_t) { ++done; };
    bool threw = false;
    allocationsLeft = left;
    try {
      OnThreads(64, 4, work);
    } catch (const std::bad_alloc&) {
      threw = true;  // the pool's own bookkeeping had no memory: nothing ran
    }
    allocationsLeft = -1;
    if (threw) {
      EXPECT_EQ(done.load(), 0) << left;
    } else {
      EXPECT_EQ(done.load(), 64) << left;
    }
  }
}
