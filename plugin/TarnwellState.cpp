#include <cstdint>
#include <iostream>

#include "containers/TableStream.h"
#include "host/Serialize.h"
#include "plugin/Tarnwell.h"

void Tarnwell::SaveState(Serialize& stream) {
  const std::int32_t version = kStateVersion;
  stream.Write(0, &version, 4);
  stream << errorCounts;
}

void Tarnwell::LoadState(Serialize& stream) {
  // 0 before the read: a read that fills nothing counts as another version.
  std::int32_t version = 0;
  ResetState();
  stream.Read(0, &version, 4);
  if (version == kStateVersion) {
    stream >> errorCounts;
    return;
  }
  std::cout << "Serialized ";
  name.print(std::cout) << " Page plugin is of a version that cannot "
                        << "be deserialized\nwith this version of the plugin.  Reseting state.\n";
}
