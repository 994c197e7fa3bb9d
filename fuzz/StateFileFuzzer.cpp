// Feeds arbitrary bytes to the state-file reader as a whole file. It either
// refuses them with a HostError or gives entries that encode back to the
// very same bytes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/StateFile.h"
#include "host/HostError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  std::vector<StateFile::Entry> entries;
  try {
    entries = StateFile::Decode(bytes, "fuzzed.state");
  } catch (const HostError&) {
    return 0;
  }
  if (StateFile::Encode(entries) != bytes) std::abort();
  return 0;
}
