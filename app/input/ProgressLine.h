#ifndef TARNWELL_APP_INPUT_PROGRESSLINE_H_
#define TARNWELL_APP_INPUT_PROGRESSLINE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

// A progress line on a terminal: the input being read, how much of its file
// (of its compressed size for a gzip file) has been read, the lines so far
// and the rate. It is redrawn at most four times a second, and cleared
// before anything else is written to the terminal. Off, it does nothing.
class ProgressLine {
 public:
  typedef std::chrono::steady_clock Clock;
  // What the line takes the time from: the steady clock, or a test's.
  typedef std::function<Clock::time_point()> Now;

  ProgressLine(std::ostream& err, bool on, Now now = Clock::now)
      : err_(err), on_(on), now_(std::move(now)), start_(now_()), last_(start_) {}

  // `size` 0: the input's size is not known (a pipe).
  void Update(const std::string& input, std::uint64_t read, std::uint64_t size, std::uint64_t totalRead,
              std::uint64_t lines);
  void Clear();

 private:
  std::ostream& err_;
  bool on_;
  Now now_;
  std::size_t shown_ = 0;  // length of the line on the terminal
  Clock::time_point start_;
  Clock::time_point last_;
};

#endif  // TARNWELL_APP_INPUT_PROGRESSLINE_H_
