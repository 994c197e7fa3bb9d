#include "app/tally/TallyFigures.h"

#include <cstdint>

#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

namespace {

// The tag of the plug-in's version word, which comes before its tally.
const unsigned char kVersionTag = 0;

// A word of the stream, taken as the unsigned count it holds.
std::uint32_t Word(Serialize& stream) {
  return static_cast<std::uint32_t>(table_stream::ReadWord<std::int32_t>(stream));
}

}  // namespace

namespace {

// The pair count and the sum of the counts of a stream of the plug-in's
// shape, and whether a count is below 0; false when it is of another shape.
bool ReadTally(const std::vector<unsigned char>& bytes, std::uint32_t& pairs, std::uint64_t& hits, bool& negative) {
  Serialize stream = Serialize::Borrowing(bytes);
  hits = 0;
  negative = false;
  try {
    stream.Skip(kVersionTag, 4);
    if (Word(stream) != 0) Word(stream);  // the default flag, and the default value
    pairs = Word(stream);
    for (std::uint32_t i = 0; i < pairs; ++i) {
      const std::uint32_t count = Word(String::SkipState(stream));
      negative = negative || static_cast<std::int32_t>(count) < 0;
      hits += count;
    }
  } catch (const HostError&) {
    return false;
  }
  return stream.AtEnd();
}

}  // namespace

bool ReadTallyFigures(const std::vector<unsigned char>& bytes, TableFigures& figures) {
  std::uint32_t pairs = 0;
  std::uint64_t hits = 0;
  bool negative = false;
  if (!ReadTally(bytes, pairs, hits, negative)) return false;
  figures.known = true;
  figures.rows = pairs;
  figures.hits = hits;
  return true;
}

bool HoldsANegativeCount(const std::vector<unsigned char>& bytes) {
  std::uint32_t pairs = 0;
  std::uint64_t hits = 0;
  bool negative = false;
  return ReadTally(bytes, pairs, hits, negative) && negative;
}
