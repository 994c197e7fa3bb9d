#ifndef TARNWELL_APP_TALLY_TALLYFIGURES_H_
#define TARNWELL_APP_TALLY_TALLYFIGURES_H_

#include <vector>

#include "app/state/TableFigures.h"

// The rows and hits of one table, read from its instance's state stream
// (the Tarnwell plug-in's: a version word, then its tally in the keyed
// table's stream form): the pair count, and the sum of the pairs' counts.
// Reading the stream the plug-in saves keeps the host from holding a
// second tally of the URLs.
//
// Fills `figures`' rows and hits and sets it known; false, with nothing
// filled, when the stream is not of that shape.
bool ReadTallyFigures(const std::vector<unsigned char>& stream, TableFigures& figures);

// Whether a stream of that shape holds a pair whose count is below 0,
// which no run counts down to: a damaged state.
bool HoldsANegativeCount(const std::vector<unsigned char>& stream);

#endif  // TARNWELL_APP_TALLY_TALLYFIGURES_H_
