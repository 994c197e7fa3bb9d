#include "app/tally/OnThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "app/common/WorkerThread.h"

void OnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(count);
  const auto take = [&]() {
    // An i taken is always run: every i below a failed one then has run.
    while (!failed) {
      const std::size_t i = next++;
      if (i >= count) return;
      try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
        failed = true;
      }
    }
  };
  // Made whole before any thread starts: a thread left joinable by a
  // throw here would end the process.
  std::vector<std::thread> helpers(threads > 1 && count > 1 ? std::min<std::size_t>(threads, count) - 1 : 0);
  for (std::thread& helper : helpers) {
    if (!worker_thread::TryStart(helper, take)) break;  // the threads started, and this one, do it all
  }
  take();
  for (std::thread& helper : helpers) {
    if (helper.joinable()) helper.join();
  }
  for (std::exception_ptr& error : errors) {
    if (error != nullptr) std::rethrow_exception(error);
  }
}
