#ifndef TARNWELL_APP_TALLY_TALLYFIGURES_H_
#define TARNWELL_APP_TALLY_TALLYFIGURES_H_

#include <cstdint>
#include <vector>

// The rows and hits of one table, read from its instance's state stream
// (the Tarnwell plug-in's, as docs/state-file.md describes it): the pair
// count, and the sum of the pairs' counts. Reading the stream the plug-in
// saves keeps the host from holding a second tally of the URLs.
struct TallyFigures {
  std::uint64_t rows = 0;
  std::uint64_t hits = 0;

  // False, with nothing filled, when the stream is not of that shape.
  static bool Read(const std::vector<unsigned char>& stream, TallyFigures& figures);
};

#endif  // TARNWELL_APP_TALLY_TALLYFIGURES_H_
