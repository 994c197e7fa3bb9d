#ifndef TARNWELL_APP_INPUT_INPUTSUMMARY_H_
#define TARNWELL_APP_INPUT_INPUTSUMMARY_H_

#include <cstdint>
#include <string>

// What a run did with one input, as the summary and the page tell it.
struct InputSummary {
  std::string name;
  std::uint64_t lines = 0;    // lines read this run
  std::uint64_t skipped = 0;  // of those, malformed
  std::string note;           // "new", "resumed at line 41", "already read"
};

#endif  // TARNWELL_APP_INPUT_INPUTSUMMARY_H_
