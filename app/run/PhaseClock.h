#ifndef TARNWELL_APP_RUN_PHASECLOCK_H_
#define TARNWELL_APP_RUN_PHASECLOCK_H_

#include <chrono>
#include <string>

// The wall time of a run's phases, one after another, for --timings:
// "loading 0.016 s, reading and counting 0.355 s, ...".
class PhaseClock {
 public:
  // Ends the phase that began at the last lap (or at the clock's making).
  void Lap(const char* phase);
  const std::string& laps() const { return laps_; }

 private:
  typedef std::chrono::steady_clock Clock;
  Clock::time_point last_ = Clock::now();
  std::string laps_;
};

// The process's peak resident memory in MiB ("54.4"), or "unknown".
std::string PeakMemoryMiB();

#endif  // TARNWELL_APP_RUN_PHASECLOCK_H_
