/*
 * Appends each phase's elapsed time to one line of text, and formats the kernel's peak memory
 * figure.
 */
#include "app/run/PhaseClock.h"

#include <sys/resource.h>

#include <cstdio>

void PhaseClock::Lap(const char* phase) {
  const Clock::time_point now = Clock::now();
  char text[64];
  std::snprintf(text, sizeof text, "%s%s %.3f s", laps_.empty() ? "" : ", ", phase,
                std::chrono::duration<double>(now - last_).count());
  laps_ += text;
  // The same reading starts the next phase, so no time falls between laps.
  last_ = now;
}

std::string PeakMemoryMiB() {
  struct rusage usage;
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return "unknown";
  char text[32];
  // The double divisor keeps the fraction: 55706 KiB gives 54.4.
  std::snprintf(text, sizeof text, "%.1f", usage.ru_maxrss / 1024.0);  // ru_maxrss is in KiB
  return text;
}
