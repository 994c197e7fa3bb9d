/*
 * Draws the progress line over itself with a carriage return and blanks it on request. Update and
 * Clear share shown_, the length last drawn, which tells how much there is to cover.
 */
#include "app/input/ProgressLine.h"

#include <cstdio>

#include "app/common/Wording.h"

void ProgressLine::Update(const std::string& input, std::uint64_t read, std::uint64_t size, std::uint64_t totalRead,
                          std::uint64_t lines) {
  if (!on_) return;
  const Clock::time_point now = now_();
  // last_ starts at the construction time, so a run shorter than 250 ms draws nothing.
  if (now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char figures[96];
  if (size > 0) {
    // A log that grows while it is read can pass its opening size; the figure stays at 100.
    std::snprintf(figures, sizeof figures, " %3.0f%%", read >= size ? 100.0 : 100.0 * read / size);
  } else {
    std::snprintf(figures, sizeof figures, " %.1f MB", read / 1e6);
  }
  std::string line = "\rtarnwell: " + input + figures + ", " + Grouped(lines) + " lines, ";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f MB/s", seconds > 0 ? totalRead / 1e6 / seconds : 0.0);
  line += rate;
  const std::size_t length = line.size();
  if (length < shown_) line += std::string(shown_ - length, ' ');  // over what a longer line left
  err_ << line << std::flush;
  shown_ = length;
}

void ProgressLine::Clear() {
  if (shown_ > 0) err_ << "\r" << std::string(shown_, ' ') << "\r" << std::flush;
  shown_ = 0;
}
