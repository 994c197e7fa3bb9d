/*
 * Checks the two helpers for work on threads: Caught turns what a callable throws into an
 * exception_ptr, and TryStart reports whether it could start a thread on a body.
 */
#include "app/common/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

// What the work threw comes back as it was thrown, for the waiting thread
// to rethrow; work that returns leaves nothing.
TEST(WorkerThreadTest, CaughtHandsOnWhatTheWorkThrewAsItWas) {
  int ran = 0;
  EXPECT_EQ(worker_thread::Caught([&] { ++ran; }), nullptr);
  EXPECT_EQ(ran, 1);

  const std::exception_ptr error = worker_thread::Caught([] { throw std::runtime_error("batch 3 failed"); });
  // Rethrowing a null exception_ptr is undefined, so the test stops here instead.
  ASSERT_NE(error, nullptr);
  try {
    std::rethrow_exception(error);
    FAIL() << "nothing rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "batch 3 failed");
  }
  EXPECT_THROW(std::rethrow_exception(worker_thread::Caught([] { throw std::bad_alloc(); })), std::bad_alloc);
}

TEST(WorkerThreadTest, TryStartRunsTheBodyOnAThreadOfItsOwn) {
  std::atomic<bool> ran{false};
  std::thread::id where;
  std::thread thread;
  // The body writes to locals by reference, so they must outlive the join.
  ASSERT_TRUE(worker_thread::TryStart(thread, [&] {
    where = std::this_thread::get_id();
    ran = true;
  }));
  ASSERT_TRUE(thread.joinable());
  // Read before join, after which the thread object no longer has this id.
  const std::thread::id started = thread.get_id();
  thread.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(where, started);
  EXPECT_NE(where, std::this_thread::get_id());
}
