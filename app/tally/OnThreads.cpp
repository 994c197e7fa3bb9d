#include "app/tally/OnThreads.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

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
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads && t < count; ++t) {
    try {
      helpers.emplace_back(take);
    } catch (const std::system_error&) {
      break;  // the threads started, and this one, do it all
    }
  }
  take();
  for (std::thread& helper : helpers) helper.join();
  for (std::exception_ptr& error : errors) {
    if (error != nullptr) std::rethrow_exception(error);
  }
}
