#ifndef TARNWELL_CONTAINERS_TABLE_H_
#define TARNWELL_CONTAINERS_TABLE_H_

#include <ostream>

#include "containers/ChainedHashTable.h"
#include "containers/DataPair.h"
#include "containers/Object.h"
#include "containers/TableIterator.h"

// The keyed table: each key at most once, with a default value that
// operator[] gives to keys it adds. It grows when it holds more than one and
// a half pairs per bucket and shrinks (never below 17 buckets that way) when
// a removal leaves fewer than one pair per three buckets.
//
// REQUIRES: SetDefault runs before the first operator[] that may add a key.
// A pointer or reference from Find or operator[] is valid only until the
// next Insert, Remove, Set, Clear, Resize or adding operator[]: a resize
// replaces every node.
//
// Not thread-safe.
template <class K, class V>
class Table : public Object {
 public:
  typedef typename ChainedHashTable<K, V>::HashFunction HashFunction;

  // REQUIRES: initialBuckets >= 1.
  Table(HashFunction hash, int initialBuckets) : hashTable(hash, initialBuckets), hasDefault(0), defaultValue() {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() override = default;

  // A pointer to the key's value, or null.
  V* Find(const K& key) {
    LLLink<DataPair<K, V>>* node = hashTable.BucketOf(key).SearchList(Probe(key));
    return node != nullptr ? &node->data.secondary : nullptr;
  }

  // Adds the pair when the key is absent (a present key keeps its value),
  // then grows the table when it is too full. The new pair is linked and
  // counted before the growth, so a failed growth keeps it.
  void Insert(const K& key, const V& value) {
    auto& bucket = hashTable.BucketOf(key);
    if (bucket.SearchList(DataPair<K, V>(key, value)) != nullptr) return;
    bucket.AddToHead(new LLLink<DataPair<K, V>>(DataPair<K, V>(key, value)));
    ++hashTable.entryCount;
    if (hashTable.entryCount > (hashTable.bucketCount * 3) / 2) {
      hashTable.Resize(2 * hashTable.entryCount + 1);
    }
  }

  // Removes the key's pair when present, then shrinks the table when it is
  // too empty.
  void Remove(const K& key) {
    LLLink<DataPair<K, V>> probe(Probe(key));
    if (hashTable.BucketOf(key).RemoveMatchingNodes(probe) != 0) return;
    const int entries = --hashTable.entryCount;
    if (entries < hashTable.bucketCount / 3 && entries > 15) {
      hashTable.Resize(entries % 2 == 1 ? entries : entries + 1);
    }
  }

  void Set(const K& key, const V& value) {
    Remove(key);
    Insert(key, value);
  }

  // The key's value, adding the pair (key, defaultValue) when absent.
  V& operator[](const K& key) {
    if (V* found = Find(key)) return *found;
    Insert(key, defaultValue);
    return *Find(key);
  }

  // Removes every pair; keeps the bucket array and the default.
  void Clear() {
    for (int i = 0; i < hashTable.bucketCount; ++i) hashTable.buckets[i].ClearList();
    hashTable.entryCount = 0;
  }

  void SetDefault(const V& value) {
    hasDefault = 1;
    defaultValue = value;
  }

  int Compare(const Object&) const override { return 0; }

  // Every pair on one line as "(key,value) ", then a line end.
  std::ostream& print(std::ostream& os) const override {
    for (TableIterator<K, V> it(hashTable); !it.AtEnd(); it.Advance()) {
      os << "(";
      PrintElement(os, it.Current().primary);
      os << ",";
      PrintValue(os, it.Current().secondary);
      os << ") ";
    }
    return os << std::endl;
  }

  ChainedHashTable<K, V> hashTable;
  int hasDefault;
  V defaultValue;

 private:
  static DataPair<K, V> Probe(const K& key) { return DataPair<K, V>(key, V()); }
};

#endif  // TARNWELL_CONTAINERS_TABLE_H_
