#ifndef TARNWELL_CONTAINERS_TABLEITERATOR_H_
#define TARNWELL_CONTAINERS_TABLEITERATOR_H_

#include "containers/ChainedHashTable.h"
#include "containers/KeyPrefetch.h"

// The cursor of every walk over a table: bucket by bucket from index 0
// upward and, within a bucket, from its head (the newest pair, unless a
// resize came between).
//
// Does not own the table. REQUIRES: the table outlives the cursor and no
// pair is added, removed or cleared while the cursor is in use.
template <class K, class V>
class TableIterator {
 public:
  static const int kBeforeStart = -1;
  static const int kAtEnd = -2;

  explicit TableIterator(const ChainedHashTable<K, V>& walked)
      : bucketIndex(kBeforeStart), node(nullptr), table(&walked) {
    ScanFrom(0);
  }

  bool AtEnd() const { return bucketIndex < 0; }
  DataPair<K, V>& Current() const { return node->data; }

  // Moves to the next pair; does nothing at the end.
  void Advance() {
    if (AtEnd()) return;
    if (node->next != nullptr) {
      node = node->next;
    } else if (bucketIndex < table->bucketCount - 1) {
      ScanFrom(bucketIndex + 1);
    } else {
      bucketIndex = kAtEnd;
      node = nullptr;
    }
  }

  int bucketIndex;
  LLLink<DataPair<K, V>>* node;
  const ChainedHashTable<K, V>* table;

 private:
  // Stands on the head of the first non-empty bucket at or after `first`.
  void ScanFrom(int first) {
    for (int i = first; i < table->bucketCount; ++i) {
      if (table->buckets[i].head != nullptr) {
        bucketIndex = i;
        node = table->buckets[i].head;
        return;
      }
    }
    bucketIndex = kAtEnd;
    node = nullptr;
  }
};

// A second cursor kept a few pairs ahead of a walk, which asks the
// processor for each pair's key before the walk reaches it, and for the
// first node of each bucket further ahead still, before the cursor itself
// reads it. The pairs of a large table lie all over the heap, so a walk
// would otherwise wait for each node and key in turn; this way the waits
// overlap. Call Step once per pair of the walk. Reads the table only; the
// same requirements as TableIterator.
template <class K, class V>
class TableLookAhead {
 public:
  TableLookAhead(const ChainedHashTable<K, V>& table, int distance) : ahead_(table) {
    for (int i = 0; i < distance; ++i) Step();
  }

  void Step() {
    if (ahead_.AtEnd()) return;
    const int reach = ahead_.bucketIndex + kBucketsAhead;
    const ChainedHashTable<K, V>& table = *ahead_.table;
    for (; next_ <= reach && next_ < table.bucketCount; ++next_) __builtin_prefetch(table.buckets[next_].head);
    table_prefetch::Key(ahead_.Current().primary, 0);
    ahead_.Advance();
  }

 private:
  // How many buckets beyond the cursor their first nodes are asked for.
  static const int kBucketsAhead = 32;

  TableIterator<K, V> ahead_;
  int next_ = 0;  // the first bucket whose first node was not asked for
};

#endif  // TARNWELL_CONTAINERS_TABLEITERATOR_H_
