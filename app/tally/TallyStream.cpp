/*
 * Reads a saved tally back for a merge without building a table. One pass over the borrowed stream
 * takes the version, the table's header words, then each key and its count, and the keys stay
 * pointers into the caller's bytes. A HostError from the reading and the checks made here both
 * leave through RefuseTally, which adds the source's name.
 */
#include "app/tally/TallyStream.h"

#include <string_view>

#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"

void RefuseTally(const std::string& from, const std::string& why) {
  throw HostError(from + ": a table's state cannot be merged: " + why);
}

namespace {

// A key as String::SaveState writes it: a record of its length (4 bytes),
// then one of its bytes. Passed over, checked as a restore checks it; the
// bytes are where the second record's header ends.
TallyPair ReadKey(Serialize& in, const unsigned char* base) {
  const std::size_t at = in.Offset();
  String::SkipState(in);
  const std::size_t chars = at + 2 * Serialize::kRecordHeader + 4;
  TallyPair pair;
  pair.key = reinterpret_cast<const char*>(base + chars);
  pair.length = static_cast<std::uint32_t>(in.Offset() - chars);
  pair.hash = std::hash<std::string_view>()(std::string_view(pair.key, pair.length));
  return pair;
}

}  // namespace

TallyPairs ReadTallyPairs(const std::vector<unsigned char>& stream, const std::string& from) {
  TallyPairs read;
  bool negative = false;
  Serialize in = Serialize::Borrowing(stream);
  try {
    in.Read(0, &read.version, 4);
    // A first word other than 0 has one more word behind it, dropped here so that the count is
    // read next.
    if (table_stream::ReadWord<std::int32_t>(in) != 0) table_stream::ReadWord<std::int32_t>(in);
    const std::int32_t count = table_stream::ReadWord<std::int32_t>(in);
    // Each pair takes more than one byte, so a count above the bytes left is false; it reserves
    // nothing.
    if (count > 0) read.pairs.reserve(static_cast<std::size_t>(count) <= in.Remaining() ? count : 0);
    for (std::int32_t i = 0; i < count; ++i) {
      TallyPair pair = ReadKey(in, stream.data());
      const std::int32_t n = table_stream::ReadWord<std::int32_t>(in);
      if (n < 0) {
        // Only noted here: a RefuseTally inside the try would be caught below and its message
        // wrapped twice.
        negative = true;
        break;
      }
      pair.hits = static_cast<std::uint32_t>(n);
      read.pairs.push_back(pair);
    }
  } catch (const HostError& e) {
    RefuseTally(from, e.what());
  }
  if (negative) RefuseTally(from, "it holds a count below 0");
  if (!in.AtEnd()) RefuseTally(from, std::to_string(in.Remaining()) + " bytes more than it reads back");
  return read;
}
