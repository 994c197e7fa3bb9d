#ifndef TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_
#define TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_

#include <ostream>

#include "containers/DataPair.h"
#include "containers/LinkedList.h"
#include "containers/Object.h"

// A hash table with separate chaining: one LinkedList of pairs per bucket,
// the buckets allocated as one array. The hash function is given at
// construction and its result is used directly as the bucket index.
//
// The table owns its bucket array, each list its nodes, each node its pair;
// it never owns what a value points to.
//
// REQUIRES: hashFunction returns an index in 0..n-1 for a bucket count n and
// gives keys that compare equal the same index. Nothing checks it.
template <class K, class V>
class ChainedHashTable : public Object {
 public:
  typedef int (*HashFunction)(const K& key, int bucketCount);
  typedef LinkedList<DataPair<K, V>> Bucket;

  // REQUIRES: initialBuckets >= 1.
  ChainedHashTable(HashFunction hash, int initialBuckets)
      : hashFunction(hash), buckets(nullptr), bucketCount(0), entryCount(0) {
    Resize(initialBuckets);
  }
  ChainedHashTable(const ChainedHashTable&) = delete;
  ChainedHashTable& operator=(const ChainedHashTable&) = delete;

  // delete[] destroys the lists from the last to the first.
  ~ChainedHashTable() override { delete[] buckets; }

  // Moves every pair into a new array of n buckets. Pairs that share a new
  // bucket stand in it in the reverse of the order the walk met them. If an
  // allocation fails, the old array stays installed and unchanged.
  // REQUIRES: n >= 1.
  void Resize(int n) {
    Bucket* fresh = new Bucket[n];
    try {
      for (int i = 0; i < bucketCount; ++i) {
        for (LLLink<DataPair<K, V>>* node = buckets[i].head; node != nullptr;
             node = node->next) {
          fresh[hashFunction(node->data.primary, n)].AddToHead(
              new LLLink<DataPair<K, V>>(node->data));
        }
      }
    } catch (...) {
      delete[] fresh;
      throw;
    }
    delete[] buckets;
    buckets = fresh;
    bucketCount = n;
  }

  // The bucket that a key belongs to at the current bucket count.
  Bucket& BucketOf(const K& key) const {
    return buckets[hashFunction(key, bucketCount)];
  }

  int Compare(const Object&) const override { return 0; }

  // Prints each bucket list in turn.
  std::ostream& print(std::ostream& os) const override {
    for (int i = 0; i < bucketCount; ++i) buckets[i].print(os);
    return os;
  }

  HashFunction hashFunction;
  Bucket* buckets;
  int bucketCount;
  int entryCount;
};

#endif  // TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_
