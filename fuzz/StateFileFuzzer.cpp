// Feeds arbitrary bytes to the state-file reader as a whole file, once as
// they are and once with the checksum made to match, so that the structure
// behind the checksum is reached too. The reader either refuses the bytes
// with a HostError or gives entries that encode back to the very same
// bytes; the entries then go to the readers of the input ledger and the
// run totals, which refuse or accept them the same way.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/input/InputLedger.h"
#include "app/state/RunTotals.h"
#include "app/state/StateFile.h"
#include "host/HostError.h"

namespace {

void Decode(const std::vector<unsigned char>& bytes) {
  std::vector<StateFile::Entry> entries;
  std::uint32_t version = 0;
  try {
    entries = StateFile::Decode(bytes, "fuzzed.state", &version);
  } catch (const HostError&) {
    return;
  }
  if (StateFile::Encode(entries, version) != bytes) std::abort();
  try {
    InputLedger ledger;
    ledger.Load(entries, "fuzzed.state");
  } catch (const HostError&) {
  }
  try {
    RunTotals::FromEntries(entries, "fuzzed.state");
  } catch (const HostError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  Decode(bytes);
  if (bytes.size() >= 4) {
    const std::size_t body = bytes.size() - 4;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(body));
    for (int i = 0; i < 4; ++i) bytes[body + static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (8 * i));
    Decode(bytes);
  }
  return 0;
}
