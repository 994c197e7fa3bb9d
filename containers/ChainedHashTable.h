#ifndef TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_
#define TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_

#include <ostream>

#include "containers/DataPair.h"
#include "containers/KeyPrefetch.h"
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
      MoveInto(fresh, n);
    } catch (...) {
      delete[] fresh;
      throw;
    }
    Destroy(buckets, bucketCount);
    buckets = fresh;
    bucketCount = n;
  }

  // The bucket that a key belongs to at the current bucket count.
  Bucket& BucketOf(const K& key) const { return buckets[hashFunction(key, bucketCount)]; }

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

 private:
  typedef LLLink<DataPair<K, V>> Node;

  // A large table's nodes, their keys and the new buckets lie all over the
  // heap, and a walk that takes them one pair at a time waits for each in
  // turn. The pairs are therefore moved, and the old lists destroyed, a
  // batch at a time: each step is asked of the whole batch before the next
  // needs it, so that the waits overlap. Every pair is still copied, hashed
  // and linked in the walk's order, and every list destroyed in its turn.
  static const int kBatch = 16;
  // How many buckets ahead of a walk their first nodes are asked for.
  static const int kBucketsAhead = 2 * kBatch;

  // Copies every pair, in walk order, to the head of its bucket in `fresh`.
  void MoveInto(Bucket* fresh, int n) const {
    Node* batch[kBatch];
    int target[kBatch];
    Node* node = nullptr;
    int next = 0;  // the next old bucket to walk
    for (;;) {
      int got = 0;
      while (got < kBatch) {
        if (node == nullptr) {
          if (next == bucketCount) break;
          if (next + kBucketsAhead < bucketCount) __builtin_prefetch(buckets[next + kBucketsAhead].head);
          node = buckets[next++].head;
          continue;
        }
        batch[got++] = node;
        node = node->next;
      }
      if (got == 0) return;
      for (int k = 0; k < got; ++k) table_prefetch::Key(batch[k]->data.primary, 0);
      for (int k = 0; k < got; ++k) {
        target[k] = hashFunction(batch[k]->data.primary, n);
        __builtin_prefetch(&fresh[target[k]], 1);
      }
      for (int k = 0; k < got; ++k) __builtin_prefetch(fresh[target[k]].head, 1);
      for (int k = 0; k < got; ++k) fresh[target[k]].AddToHead(new Node(batch[k]->data));
    }
  }

  // Destroys the lists from the last to the first, each with its pairs,
  // then frees the array, as delete[] does.
  static void Destroy(Bucket* array, int count) {
    for (int end = count; end > 0; end -= kBatch) {
      const int first = end > kBatch ? end - kBatch : 0;
      for (int i = first - kBucketsAhead; i < first; ++i) {
        if (i >= 0) __builtin_prefetch(array[i].head);
      }
      for (int i = end - 1; i >= first; --i) {
        for (const Node* node = array[i].head; node != nullptr; node = node->next) {
          table_prefetch::Key(node->data.primary, 0);
        }
      }
      for (int i = end - 1; i >= first; --i) array[i].ClearList();
    }
    delete[] array;
  }
};

#endif  // TARNWELL_CONTAINERS_CHAINEDHASHTABLE_H_
