#ifndef TARNWELL_TESTS_FOLLOWRUNNER_H_
#define TARNWELL_TESTS_FOLLOWRUNNER_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ProgramRunner.h"

// The program started with --follow in the background, and what a test
// waits for of it: the lines "tarnwell: follow: stored ... (why)" it says
// after each store. Killed (SIGKILL) when it goes, if still running.
class Following {
 public:
  Following(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const std::string& tag = "follow")
      : started_(StartProgram(program, args, folder, tag)) {}
  ~Following() {
    if (running_) Kill();
  }
  Following(const Following&) = delete;
  Following& operator=(const Following&) = delete;

  pid_t pid() const { return started_.pid; }
  std::string Said() const { return Slurp(started_.errPath); }

  // The stores it told of so far, all of them or those that end with `why`.
  int Stores(const std::string& why = "") const {
    const std::string said = Said();
    int count = 0;
    for (std::size_t at = said.find(kStored); at != std::string::npos; at = said.find(kStored, at + 1)) {
      const std::size_t end = said.find('\n', at);
      if (end == std::string::npos) break;  // not yet whole
      count += why.empty() || said.compare(end - why.size(), why.size(), why) == 0;
    }
    return count;
  }

  // Waits until it told of `count` stores (ending with `why`), for up to
  // `seconds`; false if it did not, or ended.
  bool WaitForStores(int count, const std::string& why = "", double seconds = 30) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Stores(why) < count) {
      if (std::chrono::steady_clock::now() > end || Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Sends SIGHUP and waits for the store it makes.
  bool LookAgain() {
    const int before = Stores(kAfterHup);
    kill(started_.pid, SIGHUP);
    return WaitForStores(before + 1, kAfterHup);
  }

  // Sends `signal` and waits for it to end.
  ProgramResult Stop(int signal = SIGTERM) {
    kill(started_.pid, signal);
    running_ = false;
    return Finish(started_);
  }
  ProgramResult Kill() { return Stop(SIGKILL); }

  // Whether it ended, leaving it to be waited for.
  bool Ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(started_.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }

  static constexpr const char* kStored = "tarnwell: follow: stored";
  static constexpr const char* kAfterHup = "(after SIGHUP)";

 private:
  StartedProgram started_;
  bool running_ = true;
};

#endif  // TARNWELL_TESTS_FOLLOWRUNNER_H_
