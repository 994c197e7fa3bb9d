// Feeds arbitrary bytes to the keyed table's stream reader through the
// state stream, as a damaged plug-in state would reach it, and to the
// plug-in's LoadState. Either is refused with a HostError or reads a table
// that saves and reads back the same.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "containers/TableIterator.h"
#include "containers/TableStream.h"
#include "host/HostError.h"
#include "host/Serialize.h"
#include "host/String.h"
#include "plugin/Tarnwell.h"

namespace {

bool SameTables(const Table<String, int>& a, Table<String, int>& b) {
  if (a.hashTable.entryCount != b.hashTable.entryCount || a.hasDefault != b.hasDefault) return false;
  if (a.hasDefault && a.defaultValue != b.defaultValue) return false;
  for (TableIterator<String, int> it(a.hashTable); !it.AtEnd(); it.Advance()) {
    const int* other = b.Find(it.Current().primary);
    if (other == nullptr || *other != it.Current().secondary) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  Table<String, int> table(&String::Hash, 17);
  try {
    Serialize in(bytes);
    in >> table;
    Serialize out;
    out << table;
    Serialize back(out.Bytes());
    Table<String, int> again(&String::Hash, 17);
    back >> again;
    if (!SameTables(table, again)) std::abort();
  } catch (const HostError&) {
  }
  Tarnwell plugin;
  try {
    Serialize in(bytes);
    plugin.LoadState(in);
  } catch (const HostError&) {
  }
  return 0;
}
