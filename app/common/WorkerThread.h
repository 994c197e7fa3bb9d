#ifndef TARNWELL_APP_COMMON_WORKERTHREAD_H_
#define TARNWELL_APP_COMMON_WORKERTHREAD_H_

#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

// The two halves of a thread that works for another: starting it where the
// system has room for one, and catching what its work throws, so that the
// failure reaches the thread that waits for the work (which rethrows it
// there) instead of ending the process with no word.
namespace worker_thread {

// Runs `work` and returns what it threw, or null when it returned. The
// caller hands the error on to whoever waits for the work.
template <typename Work>
std::exception_ptr Caught(Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// Starts `thread` running `body`. Returns false, with `thread` as it was,
// where the system gives no thread (processes or memory at their limit):
// the caller then does the work on a thread it has. REQUIRES: `thread` is
// not joinable.
template <typename Body>
bool TryStart(std::thread& thread, Body&& body) {
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace worker_thread

#endif  // TARNWELL_APP_COMMON_WORKERTHREAD_H_
