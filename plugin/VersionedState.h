#ifndef TARNWELL_PLUGIN_VERSIONEDSTATE_H_
#define TARNWELL_PLUGIN_VERSIONEDSTATE_H_

#include <cstdint>
#include <iostream>

#include "containers/TableStream.h"
#include "host/Serialize.h"
#include "host/String.h"

// A page plug-in's state: its state version (the bytes of an int), then
// its tally in the keyed table's stream format. Shared by the plug-ins,
// each with its own version.

template <class TableType>
void SaveVersionedState(Serialize& stream, std::int32_t version, TableType& table) {
  stream.Write(0, &version, 4);
  stream << table;
}

// The version word at the head of a state stream; 0 when the stream
// holds none (a read that fills nothing counts as another version).
inline std::int32_t ReadStateVersion(Serialize& stream) {
  std::int32_t found = 0;
  stream.Read(0, &found, 4);
  return found;
}

// Says on standard output, naming the plug-in, that its stored state is of
// a version it cannot read and is dropped.
inline void SayStateDiscarded(const String& pluginName) {
  std::cout << "Serialized ";
  pluginName.print(std::cout) << " Page plugin is of a version that cannot "
                              << "be deserialized\nwith this version of the plugin.  Reseting state.\n";
}

// Reads the tally when the stream is of `version`; otherwise says so on
// standard output, naming the plug-in, and leaves `table` as it was (the
// caller has reset it).
template <class TableType>
void LoadVersionedState(Serialize& stream, std::int32_t version, TableType& table, const String& pluginName) {
  if (ReadStateVersion(stream) == version) {
    stream >> table;
    return;
  }
  SayStateDiscarded(pluginName);
}

#endif  // TARNWELL_PLUGIN_VERSIONEDSTATE_H_
