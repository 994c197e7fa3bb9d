#ifndef TARNWELL_CONTAINERS_TABLESTREAM_H_
#define TARNWELL_CONTAINERS_TABLESTREAM_H_

#include <cstdint>

#include "containers/Table.h"
#include "containers/TableIterator.h"
#include "host/LittleEndian.h"
#include "host/Serialize.h"

// The stream form of a keyed table, every word a 4-byte int with tag 1,
// little-endian (the bytes of the int in memory on the machines the
// plug-in runs on, and the same bytes on every other):
// the default flag, the default value (only when the flag is not 0), the
// pair count, then each pair in iteration order as the key's SaveState and
// a value word.
//
// REQUIRES: K has SaveState(Serialize&) const and RestoreState(Serialize&),
// each returning the stream; V is a 4-byte integer type.

namespace table_stream {
const unsigned char kWordTag = 1;
// How many pairs ahead of the writer their keys are fetched.
const int kLookAhead = 8;

template <class V>
void WriteWord(Serialize& stream, const V& word) {
  static_assert(sizeof(V) == 4, "table words are 4 bytes");
  unsigned char bytes[4];
  little_endian::Store32(bytes, static_cast<std::uint32_t>(word));
  stream.Write(kWordTag, bytes, 4);
}

template <class V>
V ReadWord(Serialize& stream) {
  static_assert(sizeof(V) == 4, "table words are 4 bytes");
  unsigned char bytes[4] = {0, 0, 0, 0};
  stream.Read(kWordTag, bytes, 4);
  return static_cast<V>(little_endian::Load32(bytes));
}
}  // namespace table_stream

template <class K, class V>
Serialize& operator<<(Serialize& stream, const Table<K, V>& table) {
  table_stream::WriteWord(stream, table.hasDefault);
  if (table.hasDefault != 0) table_stream::WriteWord(stream, table.defaultValue);
  table_stream::WriteWord(stream, table.hashTable.entryCount);
  TableLookAhead<K, V> ahead(table.hashTable, table_stream::kLookAhead);
  for (TableIterator<K, V> it(table.hashTable); !it.AtEnd(); it.Advance()) {
    ahead.Step();
    table_stream::WriteWord(it.Current().primary.SaveState(stream), it.Current().secondary);
  }
  return stream;
}

// Replaces the table's pairs by those of the stream; a key stored twice
// keeps its last value. A default flag of 0 keeps the table's default, and
// a negative pair count reads no pairs. Throws what the stream throws; the
// pairs read by then stay in the table.
template <class K, class V>
Serialize& operator>>(Serialize& stream, Table<K, V>& table) {
  table.Clear();
  if (table_stream::ReadWord<std::int32_t>(stream) != 0) {
    table.SetDefault(table_stream::ReadWord<V>(stream));
  }
  const std::int32_t pairs = table_stream::ReadWord<std::int32_t>(stream);
  for (std::int32_t i = 0; i < pairs; ++i) {
    K key;
    const V value = table_stream::ReadWord<V>(key.RestoreState(stream));
    table.Set(key, value);
  }
  return stream;
}

#endif  // TARNWELL_CONTAINERS_TABLESTREAM_H_
