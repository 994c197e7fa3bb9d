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

bool ReadTallyFigures(const std::vector<unsigned char>& bytes, TableFigures& figures) {
  Serialize stream = Serialize::Borrowing(bytes);
  std::uint64_t hits = 0;
  std::uint32_t pairs = 0;
  try {
    stream.Skip(kVersionTag, 4);
    if (Word(stream) != 0) Word(stream);  // the default flag, and the default value
    pairs = Word(stream);
    for (std::uint32_t i = 0; i < pairs; ++i) hits += Word(String::SkipState(stream));
  } catch (const HostError&) {
    return false;
  }
  if (!stream.AtEnd()) return false;
  figures.known = true;
  figures.rows = pairs;
  figures.hits = hits;
  return true;
}
